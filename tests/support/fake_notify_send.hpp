// A stand-in for the desktop's notify-send (POSIX): a script in a folder of its own, put
// first on PATH, that writes the arguments it was given (one a line) to "args" and answers
// as the user would: `choice` is the action it prints ("default" for a click on the
// notification, "open" for its button, "" for one dismissed). Without `actions` it is an
// old notify-send that knows no -A. While it is there, this process is no systemd service.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"

namespace testing_support {

class FakeNotifySend {
  public:
    explicit FakeNotifySend(const std::string& choice, bool actions = true) {
        const auto script = dir / "notify-send";
        write_file(script,
                   "#!/bin/sh\n"
                   "if [ \"$1\" = --help ]; then echo '" +
                       std::string(actions ? "  -A, --action=[NAME=]Text..." : "  -w, --wait") +
                       "'; exit 0; fi\n"
                       "printf '%s\\n' \"$@\" > '" +
                       (dir / "args.part").string() + "' && mv '" + (dir / "args.part").string() +
                       "' '" + (dir / "args").string() + "'\n" +
                       (choice.empty() ? "" : "echo " + choice + "\n"));
        chmod(script.c_str(), 0700);
        path.set("PATH", dir.path().string() + ":" + env_or("PATH", "/usr/bin:/bin"));
        // Not a systemd service (where the click's waiter would go through systemd-run).
        path.set("INVOCATION_ID", std::nullopt);
    }

    // The arguments of its call, once it was called; empty when it was not within `wait`.
    std::vector<std::string> args(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + wait;
        while (!std::filesystem::exists(dir / "args") && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<std::string> out;
        std::ifstream in(dir / "args");
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    TempDir dir;

  private:
    static std::string env_or(const char* name, const char* fallback) {
        const char* v = std::getenv(name);
        return v ? v : fallback;
    }
    EnvGuard path;
};

}  // namespace testing_support
