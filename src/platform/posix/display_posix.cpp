/*
 * Gives callers a display to run windowed programs on: the session's own when there is one, else a
 * private Xvfb shared by all current holders. Making the virtual one goes in order: find the
 * program, write its key file, start it, read back the display number. The claim then carries the
 * environment variables that clients need, and destroying it ends the server and deletes the key
 * folder.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>

#include "platform/display.hpp"
#include "platform/error.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"

namespace platform {

namespace {

using namespace std::chrono_literals;

// How long Xvfb gets to announce its display number.
constexpr auto XVFB_START = 10s;
constexpr const char* XVFB_SCREEN = "1920x1080x24";
constexpr const char* NO_XVFB =
    "no display (DISPLAY and WAYLAND_DISPLAY are unset) and no Xvfb to make one: install it "
    "with `sudo apt-get install xvfb`, or run from a desktop session";

bool non_empty(const char* name) {
    auto v = env(name);
    return v && !v->empty();
}

class SessionDisplay : public DisplayClaim {
  public:
    // Stays empty: the session's display is already named in this process's environment, so there
    // is nothing to add.
    const std::vector<std::string>& env() const override { return env_; }

  private:
    std::vector<std::string> env_;
};

// One Xvfb with its own authority file in a folder only this user can enter.
class VirtualDisplay : public DisplayClaim {
  public:
    VirtualDisplay() {
        auto xvfb = find_on_path("Xvfb");
        if (!xvfb) throw PlatformError(NO_XVFB);
        make_key_folder();
        // A constructor that throws gets no destructor call, so a failed start must clean up the
        // child, its pipes and the key folder here.
        try {
            start(*xvfb);
        } catch (...) {
            stop();
            throw;
        }
    }
    ~VirtualDisplay() override { stop(); }
    const std::vector<std::string>& env() const override { return env_; }

  private:
    void make_key_folder() {
        // Qualified because the member env() hides the function of the same name.
        auto base = platform::env("XDG_RUNTIME_DIR").value_or("");
        if (base.empty() || !std::filesystem::is_directory(u8path(base)))
            base = platform::env("TMPDIR").value_or("/tmp");
        std::string tmpl = base + "/quintvale-display-XXXXXX";
        // mkdtemp replaces the X's inside tmpl itself, so tmpl holds the real folder name
        // afterwards.
        if (!::mkdtemp(tmpl.data()))  // mode 0700
            throw PlatformError("cannot make a folder for the virtual display in " + base);
        dir_ = tmpl;
        auth_ = dir_ + "/Xauthority";
        // One MIT-MAGIC-COOKIE-1 entry for any host and display (family FamilyWild, empty
        // address and number): 16 random bytes.
        std::random_device rd;
        std::string cookie;
        for (int i = 0; i < 16; ++i) cookie.push_back(static_cast<char>(rd() & 0xFF));
        // Each field is a two-byte length, high byte first, then its bytes: "MIT-MAGIC-COOKIE-1"
        // has 18 characters and is written as 00 12 (hex) and the text. The whole entry comes to
        // 44 bytes.
        auto field = [](std::string& out, std::string_view v) {
            out.push_back(static_cast<char>(v.size() >> 8));
            out.push_back(static_cast<char>(v.size() & 0xFF));
            out.append(v);
        };
        std::string entry = "\xFF\xFF";
        field(entry, "");
        field(entry, "");
        field(entry, "MIT-MAGIC-COOKIE-1");
        field(entry, cookie);
        // The key must be complete before start() hands its path to Xvfb. O_EXCL refuses a name
        // that already exists.
        int fd = ::open(auth_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        bool ok = fd >= 0 && write_all(fd, entry);
        if (fd >= 0) ::close(fd);
        if (!ok) throw PlatformError("cannot write the virtual display's key in " + dir_);
    }

    void start(const std::filesystem::path& xvfb) {
        // Xvfb picks a free display number and writes it to fd 4 (the child's end of our
        // reply pipe) once it accepts clients.
        child_ = spawn_with_pipes(xvfb, {"-displayfd", "4", "-auth", auth_, "-nolisten", "tcp",
                                         "-screen", "0", XVFB_SCREEN});
        std::string number;
        // One deadline covers the whole wait: each round gets only the time left, so a number
        // arriving in pieces cannot stretch it.
        auto deadline = std::chrono::steady_clock::now() + XVFB_START;
        // The newline tells that the number is complete: "9" followed by "9\n" gives "99" and
        // DISPLAY=:99, where stopping at the first piece would name display 9.
        while (number.find('\n') == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms || !wait_readable(child_.reply_fd, left))
                throw PlatformError("the virtual display (Xvfb) did not start within 10 s");
            std::array<char, 32> buf{};
            long n = read_some(child_.reply_fd, buf.data(), buf.size());
            if (n <= 0) throw PlatformError("the virtual display (Xvfb) exited during start-up");
            number.append(buf.data(), static_cast<std::size_t>(n));
        }
        number.erase(number.find('\n'));
        env_ = {"DISPLAY=:" + number, "XAUTHORITY=" + auth_};
    }

    // Copes with a half-finished start, and resets the pid and descriptors so that a repeated call
    // does not kill or close them again. The server is ended before the folder with its key is
    // removed.
    void stop() noexcept {
        if (child_.pid > 0) {
            kill_group(child_.pid);
            reap(child_.pid);
            child_.pid = -1;
        }
        for (int* fd : {&child_.command_fd, &child_.reply_fd, &child_.output_fd})
            if (*fd >= 0) {
                close_fd(*fd);
                *fd = -1;
            }
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(u8path(dir_), ec);
    }

    PipedChild child_;
    std::string dir_, auth_;
    std::vector<std::string> env_;
};

}  // namespace

// The virtual display lives as long as someone holds the returned pointer; when the last holder
// lets go, Xvfb ends, and a later claim starts a new one. Throws PlatformError when none can be
// made.
std::shared_ptr<DisplayClaim> claim_display() {
    if (non_empty("DISPLAY") || non_empty("WAYLAND_DISPLAY"))
        return std::make_shared<SessionDisplay>();
    static std::mutex mu;
    // Weak, so that this variable does not itself keep the server running until the process ends.
    static std::weak_ptr<DisplayClaim> shared;  // guarded by mu
    // Held through the start of Xvfb as well, so that simultaneous first callers wait and share
    // one server instead of starting several. If the start throws, shared is left as it was and
    // the next call tries again.
    std::lock_guard lock(mu);
    if (auto live = shared.lock()) return live;
    auto made = std::make_shared<VirtualDisplay>();
    shared = made;
    return made;
}

}  // namespace platform
