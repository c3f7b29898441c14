#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/desktop.hpp"
#include "platform/error.hpp"
#include "platform/system.hpp"

extern char** environ;

namespace platform {

namespace {

// Tests PATH one folder at a time: "/usr/bin::/bin" checks /usr/bin, skips the empty entry, then
// checks /bin.
bool on_path(const std::string& program) {
    auto path = env("PATH");
    if (!path) return false;
    std::string_view rest = *path;
    while (!rest.empty()) {
        auto colon = rest.find(':');
        // For the last folder `colon` is npos and substr takes all that remains, so the loop may
        // stop only after that folder was tested.
        std::string dir(rest.substr(0, colon));
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

// The pointers lead into the strings of `args`, which must stay alive and unchanged until the
// spawn call returns. The closing null marks the end of the list for exec.
std::vector<char*> argv_of(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Starts a program with its arguments (no shell), output discarded, and reaps it in the
// background so it never lingers as a zombie.
void spawn_detached(std::vector<std::string> args) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    auto argv = argv_of(args);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawnp returns its error number instead of setting errno.
    if (rc != 0) throw PlatformError("cannot start " + args[0] + ": " + std::strerror(rc));
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

// Runs a program and returns its standard output with the trailing line end removed;
// empty when it fails or exits with a non-zero status (a cancelled dialog).
std::string run_capture(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    auto argv = argv_of(args);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's write end has to go before the read loop: read reports end of file only when no
    // writer is left, so keeping it open would block forever.
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (rc != 0) return "";
    // Waiting comes after the output is drained, because a child facing a full pipe cannot exit
    // until someone reads.
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal counts as failure too, and whatever was printed before it is dropped.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace

// There is no PATH check here, so a failed start reaches the caller as PlatformError.
void open_in_desktop(const std::string& target) {
    spawn_detached({"xdg-open", target});
}

// Waits for the notification's click in a shell of its own, which outlives this process:
// notify-send prints the action the user chose ("default" is a click on the notification
// itself) and the shell then starts the command. A notify-send without actions (before
// libnotify 0.7.10) shows the notification alone. The title, the text and the command are
// the shell's positional parameters, never parsed by it.
constexpr const char* CLICK_WAITER =
    "if notify-send --help 2>/dev/null | grep -q -e --action; then "
    "a=$(notify-send --app-name=Quintvale -A \"default=$1\" -A \"open=$1\" -- \"$2\" \"$3\") "
    "|| exit 0; "
    "case $a in default|open) shift 3; exec \"$@\";; esac; "
    "else exec notify-send --app-name=Quintvale -- \"$2\" \"$3\"; fi";

bool desktop_notify(const std::string& title, const std::string& text, const NotifyClick& click) {
    if (!on_path("notify-send")) return false;
    if (click.command.empty()) {
        // "--" ends the options, so a title starting with "-" is still just a title.
        spawn_detached({"notify-send", "--app-name=Quintvale", "--", title, text});
        return true;
    }
    std::vector<std::string> args;
    // A run started by a systemd timer is a service whose processes all end with it: the
    // waiter goes into a scope of its own, so that the click still works after the run.
    if (!env("INVOCATION_ID").value_or("").empty() && on_path("systemd-run"))
        args = {"systemd-run", "--user", "--scope", "--quiet", "--collect", "--"};
    args.insert(args.end(), {"sh", "-c", CLICK_WAITER, "sh", click.label, title, text});
    args.insert(args.end(), click.command.begin(), click.command.end());
    spawn_detached(std::move(args));
    return true;
}

bool end_stale_chrome(const std::filesystem::path&) {
    return false;
}

void let_others_take_foreground() {}

void remove_internet_mark(const std::filesystem::path&) {}

// A cancelled dialog and a system without either helper both give an empty string.
std::string pick_folder() {
    if (on_path("zenity"))
        return run_capture(
            {"zenity", "--file-selection", "--directory", "--title=Choose a folder"});
    if (on_path("kdialog")) return run_capture({"kdialog", "--getexistingdirectory", "."});
    return "";
}

std::string pick_file(const std::vector<std::pair<std::string, std::string>>& filters) {
    if (on_path("zenity")) {
        std::vector<std::string> args{"zenity", "--file-selection", "--title=Choose a file"};
        // {"Video", "*.mp4"} becomes "--file-filter=Video | *.mp4". "*.*" turns into "*", since as
        // a glob it would hide names without a dot.
        for (const auto& [label, pattern] : filters)
            args.push_back("--file-filter=" + label + " | " + (pattern == "*.*" ? "*" : pattern));
        return run_capture(std::move(args));
    }
    if (on_path("kdialog")) {
        std::string filter;
        for (const auto& [label, pattern] : filters) {
            // kdialog gets all filters in one string, one per line with the pattern first, as in
            // "*.mp4|Video", then "*|All".
            if (!filter.empty()) filter += "\n";
            filter += (pattern == "*.*" ? std::string("*") : pattern) + "|" + label;
        }
        return run_capture({"kdialog", "--getopenfilename", ".", filter});
    }
    return "";
}

void show_error_box(const std::string& title, const std::string& text) {
    // Often called when something has already failed, so a box that cannot be shown is given up
    // without a new error.
    if (!has_desktop_session() || !on_path("zenity")) return;
    try {
        // --no-markup: the text is shown as it is, never read as Pango markup.
        spawn_detached({"zenity", "--error", "--no-markup", "--no-wrap", "--title=" + title,
                        "--text=" + text});
    } catch (const PlatformError&) {
    }
}

bool has_desktop_session() {
    return !env("DISPLAY").value_or("").empty() || !env("WAYLAND_DISPLAY").value_or("").empty();
}

void leave_own_console() {}

void use_utf8_console_output() {}

void restore_console_output() {}

}  // namespace platform
