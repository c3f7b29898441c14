// The loopback SMTP server of tests/support/smtp_standin.py, started for one test: it takes
// the messages sent with its user and password and keeps them in a folder.
#pragma once

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace testing_support {

class SmtpStandIn {
  public:
    SmtpStandIn(std::filesystem::path out, std::string user, std::string password)
        : out_(std::move(out)) {
        std::filesystem::create_directories(out_);
#ifdef _WIN32
        // The stand-in is a Python program started through fork and exec: under Wine the
        // e-mail cases skip as if aiosmtpd were missing.
        (void)user;
        (void)password;
        missing_ = true;
#else
        int in[2], up[2];
        if (pipe(in) != 0 || pipe(up) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(up[1], 1);
            close(in[1]);
            close(up[0]);
            const std::string script =
                std::string(QUINT_SOURCE_DIR) + "/tests/support/smtp_standin.py";
            // Debian's interpreter: the one python3-aiosmtpd is installed for.
            const char* py = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
            execlp(py, py, script.c_str(), out_.c_str(), user.c_str(), password.c_str(), nullptr);
            _exit(127);
        }
        close(in[0]);
        close(up[1]);
        stdin_ = in[1];
        FILE* f = fdopen(up[0], "r");
        char line[64] = {};
        if (f && fgets(line, sizeof line, f)) port_ = std::atoi(line);
        if (f) fclose(f);
        if (port_ <= 0) {
            int st = 0;
            waitpid(pid_, &st, 0);
            pid_ = -1;
            missing_ = WIFEXITED(st) && WEXITSTATUS(st) == 77;
        }
#endif
    }
    ~SmtpStandIn() {
#ifndef _WIN32
        if (stdin_ >= 0) close(stdin_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
#endif
    }
    SmtpStandIn(const SmtpStandIn&) = delete;
    SmtpStandIn& operator=(const SmtpStandIn&) = delete;

    bool running() const {
        return port_ > 0;
    }
    // aiosmtpd is not installed (scripts/setup installs python3-aiosmtpd).
    bool missing() const {
        return missing_;
    }
    int port() const {
        return port_;
    }
    // The messages taken so far, oldest first.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (int i = 1; std::filesystem::exists(out_ / (std::to_string(i) + ".eml")); ++i)
            out.push_back(read_file(out_ / (std::to_string(i) + ".eml")));
        return out;
    }

  private:
    std::filesystem::path out_;
#ifndef _WIN32
    pid_t pid_ = -1;
#endif
    int stdin_ = -1;
    int port_ = 0;
    bool missing_ = false;
};

}  // namespace testing_support
