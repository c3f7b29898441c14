// The operating-system seam: everything the program needs from the OS that differs
// between Linux and Windows. One header, one implementation folder per system.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// A failure of an OS facility that the caller asked for explicitly (notification, opener).
class PlatformError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// UTF-8 text <-> filesystem path. The only place where that conversion happens, so that
// non-ASCII names behave the same on both systems.
std::filesystem::path u8path(std::string_view utf8);
std::string path_text(const std::filesystem::path& p);

// Value of an environment variable; absent when unset.
std::optional<std::string> env(const char* name);

// Sets an environment variable of this process (and of the children it starts).
void set_env(const char* name, const std::string& value);

// The program's arguments (argv[1..]) as UTF-8. Windows: read again from the wide command
// line, since the C runtime's argv holds them in the ANSI code page, which cannot hold every
// folder name; other systems: argv as it is.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// One argument quoted so that the Windows C runtime (and CommandLineToArgvW) reads it back
// unchanged; left as it is when it needs no quotes. Pure text: the same on every system.
std::string windows_quote_arg(std::string_view arg);

// Per-user folder under which the data folder "Quintvale" is made. Linux: LOCALAPPDATA
// when set and non-empty (tests and portable installs use it), else $XDG_DATA_HOME, else
// $HOME/.local/share. Empty when none of them is known.
std::filesystem::path user_data_root();

// Takes every right of other users (group and others) off a file or folder of the data
// folder, so that only this user can read it: a folder becomes 0700, a file 0600 (Linux).
// Does nothing when the entry is missing or already private, and on Windows, where the
// per-user application-data folder is the user's own. Errors are ignored.
void make_private(const std::filesystem::path& p);

// Folder holding the running executable.
std::filesystem::path executable_dir();

// A stable identifier of this computer: a hash of the OS machine id, never the raw value.
// Absent when it cannot be computed.
std::optional<std::string> machine_id();

// Logical processors; absent when unknown.
std::optional<unsigned> cpu_count();
// Total physical memory in bytes; absent when unknown.
std::optional<std::uint64_t> physical_memory_bytes();

// The local calendar time of `t` (thread-safe, unlike std::localtime).
std::tm local_tm(std::time_t t);

// Appends `bytes` to `file` (made when missing) in one write, so lines of concurrent
// writers never interleave. False when the file cannot be opened or written.
bool append_to_file(const std::filesystem::path& file, std::string_view bytes);

// Appends `bytes` to `file` (made private when missing) in one write; when the write cannot
// be done whole (a full disk), the file is cut back to its length before it, so no part of
// the bytes stays. Empty on success, else why ("no space left on device", ...).
std::string append_whole(const std::filesystem::path& file, std::string_view bytes);

// Replaces `file` with `bytes` so that it is either the old file or the new one whole, and
// on the disk when this returns: a private file beside it (its name with ".tmp" appended)
// is written, flushed to the device and renamed over it. On failure the temporary file is
// removed and `file` is left as it was. Empty on success, else why ("no space left on
// device", ...).
std::string write_file_through(const std::filesystem::path& file, std::string_view bytes);

// Writes `bytes` into a file that this call creates: one already there under that name (a
// file, a link, anything) makes it fail, so no planted link is ever followed. False with
// the reason in `why` when the file cannot be created or written; a file it created is
// removed again then.
bool write_new_file(const std::filesystem::path& file, std::string_view bytes, std::string& why);

// The calling thread's stack, one frame a line (most recent call first, `skip` frames of
// the callers left out): mangled symbol names on Linux, module+offset on Windows.
std::vector<std::string> stack_frames(int skip);

// Hands the memory the allocator holds free back to the system: after a burst of
// temporary allocations on a thread that then idles (the start-up update check), the
// freed blocks would otherwise stay resident for the life of the process.
void release_free_memory();

// True when the process runs with administrator/root rights.
bool running_as_root();

// True inside a Remote Desktop session (Windows: the SM_REMOTESESSION metric); false on
// other systems and when the query fails.
bool is_remote_session();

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

// The user's locale name as the system gives it ("ur_PK.UTF-8" on Linux from LC_ALL,
// LC_MESSAGES or LANG, the first one set; "ur-PK" on Windows); empty when none is known.
std::string system_locale();

// Native pickers. Empty text when nothing was chosen or no picker is available.
std::string pick_folder();
// Filters are (label, pattern) pairs such as ("Text (*.txt)", "*.txt").
std::string pick_file(const std::vector<std::pair<std::string, std::string>>& filters);

// The bytes of a whole file, mapped read-only rather than copied into fresh memory (a
// config.json of several MiB is read once per start; copying it costs a page fault per
// 4 KiB of buffer). Throws PlatformError when the file cannot be opened or mapped.
class FileView {
  public:
    explicit FileView(const std::filesystem::path& file);
    ~FileView();
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    std::string_view text() const { return {static_cast<const char*>(data_), size_}; }
    // Lets the system take the pages of the first `offset` bytes out of this process's
    // memory (a reader done with them); looked at again, they are read from the file.
    void release_before(std::size_t offset) const noexcept;

  private:
    const void* data_ = nullptr;
    std::size_t size_ = 0;
};

// Per-user protection of secrets kept in the configuration (page access tokens).
// protect() gives text starting with PROTECTED_PREFIX; unprotect() gives the plain value,
// or absent when the value cannot be recovered (other user, lost key, damaged text).
inline constexpr std::string_view PROTECTED_PREFIX = "qvprot1:";
std::string protect(std::string_view plain);
std::optional<std::string> unprotect(std::string_view protected_text);
bool is_protected(std::string_view value);

// The same protection for many values with one read of this user's key: one per load or
// save of the configuration, where protect() and unprotect() read it once per value.
class TokenKey {
  public:
    // Reads the key, creating it on first use; throws PlatformError when it cannot.
    TokenKey();
    ~TokenKey();
    TokenKey(const TokenKey&) = delete;
    TokenKey& operator=(const TokenKey&) = delete;

    std::string protect(std::string_view plain) const;
    std::optional<std::string> unprotect(std::string_view protected_text) const;

  private:
    std::string key_;  // the key's bytes where the platform keeps one
};

// True when `signature` is an ECDSA signature of `message` (hashed with SHA-256) by the
// P-256 key `public_key`. The key is the 65-byte uncompressed point (0x04, X, Y); the
// signature is in the DER form that OpenSSL writes (`openssl dgst -sha256 -sign`). False
// for a wrong signature and for any key or signature that is not well formed. Linux:
// OpenSSL; Windows: BCrypt.
bool verify_p256_signature(std::string_view public_key, std::string_view message,
                           std::string_view signature);

// A shared library loaded at run time (libraries the program can do without until a
// feature first needs them). Stays loaded until the process ends: the addresses it gives
// out never dangle.
class SharedLibrary {
  public:
    // Loads the library by file name through the system's search path. Throws
    // PlatformError naming the library and the loader's reason when it cannot be loaded.
    explicit SharedLibrary(const std::string& file_name);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    // The address of an exported function or variable. Throws PlatformError naming the
    // symbol and the library when it has no such export.
    void* symbol(const char* name) const;
    const std::string& file_name() const { return file_name_; }
    // Lets go of the library (the system unloads it once no other load holds it); nothing
    // found through symbol() may be used after. Without it the library stays loaded.
    void close() noexcept;

  private:
    std::string file_name_;
    void* handle_ = nullptr;
};

// A SHA-256 digest fed piece by piece (the OS's own: BCrypt on Windows, libcrypto
// elsewhere). Throws PlatformError when the system offers no SHA-256.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // The digest of everything fed so far as 64 lower-case hex digits; ends the hash.
    std::string hex_digest();

  private:
    void* state_ = nullptr;
};

// The SHA-256 of `bytes` as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// The file name of a library with a major version on this system:
// ("avformat", 59) -> "libavformat.so.59" on Linux, "avformat-59.dll" on Windows.
std::string shared_library_name(std::string_view base, int major);

}  // namespace platform
