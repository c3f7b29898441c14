// The user's desktop: openers, message boxes, notifications, the console, the native
// pickers (desktop_posix.cpp, desktop_windows.cpp).
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace platform {

// Opens a folder or a URL with the desktop's default handler; does not wait.
// Throws PlatformError when the opener cannot be started.
void open_in_desktop(const std::string& target);

// Shows an error to a user who may have no console: Windows a message box (waits until it
// is closed); Linux a zenity dialog when a desktop session and zenity are there (does not
// wait). Never throws; the caller also writes the text on standard error.
void show_error_box(const std::string& title, const std::string& text);

// True when this session has a desktop to show windows on (Linux: DISPLAY or
// WAYLAND_DISPLAY is set; Windows: always).
bool has_desktop_session();

// The program is one executable for the window and the command line. Windows: when the
// console it runs in was made for it alone (started from Explorer or a shortcut, not from
// a shell), it lets that console go, so that no empty console window stays beside the
// program's window. Nothing to do on other systems.
void leave_own_console();

// The program writes UTF-8. Windows: std::cout and std::cerr, when they are a console,
// write through the console's UTF-16 interface, and the console's output code page is set
// to UTF-8 (65001) for every other writer, so that "▶", "—", "✓" and Urdu names show as
// they are, not as their bytes read in the console's own code page (437 and the like). The
// code page it found is put back by restore_console_output(), at a normal exit and on
// Ctrl+C or a closed console. Nothing to do without a console, and on other systems.
void use_utf8_console_output();
void restore_console_output();

// What a click on a desktop notification does: `command` (a program and its arguments,
// never read by a shell) is started, detached, when the user clicks the notification or
// its button `label`. A process of its own waits for the click, so the click works after
// the process that showed the notification has ended. An empty command: no click.
struct NotifyClick {
    std::string label;
    std::vector<std::string> command;
};

// Shows a desktop notification; does not wait. Returns false when this system has no
// notifier (nothing shown, nothing to report); throws PlatformError when starting it failed.
// Linux: notify-send (libnotify), with the click as its actions where it takes them;
// Windows: a tray balloon, clicked through BalloonTipClicked.
bool desktop_notify(const std::string& title, const std::string& text,
                    const NotifyClick& click = {});

// Windows: lets any process bring its window to the front, as this process may do right
// after the user's click (the window to come forward is another process's). Nothing to do
// on other systems.
void let_others_take_foreground();

// How long the tray icon of a clickable balloon waits for its click, in seconds: after
// the balloon itself has gone, the click comes from the notification list or the icon.
inline constexpr int BALLOON_CLICK_WAIT_S = 600;

// The one-line PowerShell script that shows a tray balloon on Windows for 8 s and removes
// the icon after 9 s; with a click command, the icon stays until the balloon or the icon
// is clicked (which starts the command) or BALLOON_CLICK_WAIT_S have passed. Title, text
// and the command's words are PowerShell single-quoted strings with every single quote
// doubled, so no character of them can change the script.
std::string balloon_script(const std::string& title, const std::string& text,
                           const std::vector<std::string>& click = {});

// Windows: forcibly ends every process whose command line names `profile_dir` as its
// browser profile (its --user-data-dir, read back with CommandLineToArgvW whatever the
// quoting, compared as Windows compares paths); returns true. Other systems: does nothing
// and returns false (the caller searches list_processes() itself).
bool end_stale_chrome(const std::filesystem::path& profile_dir);

// Removes the "downloaded from the internet" mark of a file (Windows: its Zone.Identifier
// stream); errors are ignored. Nothing to do on other systems.
void remove_internet_mark(const std::filesystem::path& file);

// Native pickers. Empty text when nothing was chosen or no picker is available.
std::string pick_folder();
// Filters are (label, pattern) pairs such as ("Text (*.txt)", "*.txt").
std::string pick_file(const std::vector<std::pair<std::string, std::string>>& filters);

}  // namespace platform
