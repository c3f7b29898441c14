// A stand-in for Chrome in the Windows launch tests. Like Chrome, it needs
// --remote-debugging-pipe with --remote-debugging-io-pipes=IN,OUT (the handles it
// inherited) and a --user-data-dir; it reads DevTools commands (JSON ended by a NUL) from
// IN and answers on OUT: one page target, a session for it, a "c_user" cookie, `1+1` as 2,
// an empty result for anything else, and Browser.close by answering and exiting. What it
// was given is printed on standard output. With --linger it only waits to be ended. With
// --spawn-linger it starts itself again with --linger through the program's own launch
// path (a job of its own) and prints that child's id.
#include <windows.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/command.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"

namespace {

bool send(int fd, const nlohmann::json& msg) {
    return platform::write_all(fd, msg.dump() + '\0');
}

nlohmann::json answer(const nlohmann::json& cmd) {
    const std::string method = cmd.value("method", "");
    if (method == "Target.getTargets")
        return {
            {"targetInfos", nlohmann::json::array(
                                {{{"targetId", "T1"}, {"type", "page"}, {"url", "about:blank"}}})}};
    if (method == "Target.attachToTarget") return {{"sessionId", "S1"}};
    if (method == "Storage.getCookies")
        return {{"cookies", nlohmann::json::array({{{"name", "c_user"},
                                                    {"value", "42"},
                                                    {"domain", ".example.test"},
                                                    {"path", "/"}}})}};
    if (method == "Runtime.evaluate" && cmd["params"].value("expression", "") == "1+1")
        return {{"result", {{"type", "number"}, {"value", 2}}}};
    return nlohmann::json::object();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int in = -1, out = -1;
    bool pipe_flag = false, profile = false, spawn_linger = false, linger = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = platform::path_text(argv[i]);
        const std::string io = "--remote-debugging-io-pipes=";
        if (a.rfind(io, 0) == 0) {
            auto comma = a.find(',');
            in = std::stoi(a.substr(io.size(), comma - io.size()));
            out = std::stoi(a.substr(comma + 1));
        }
        pipe_flag = pipe_flag || a == "--remote-debugging-pipe";
        profile = profile || a.rfind("--user-data-dir=", 0) == 0;
        spawn_linger = spawn_linger || a == "--spawn-linger";
        linger = linger || a == "--linger";
    }
    if (spawn_linger) {
        auto child = platform::spawn_with_pipes(platform::executable_path(), {"--linger"});
        std::printf("child:%ld\n", child.pid);
        std::fflush(stdout);
        Sleep(INFINITE);
    }
    std::printf("pipe:%d profile:%d\n", pipe_flag ? 1 : 0, profile ? 1 : 0);
    std::fflush(stdout);
    // Not even the end of its pipe ends it: only its job can.
    if (linger) Sleep(INFINITE);
    // Chrome without --remote-debugging-pipe does not read the handles at all.
    if (!pipe_flag || in == -1 || out == -1) return 3;
    std::string buf;
    char chunk[4096];
    for (;;) {
        long n = platform::read_some(in, chunk, sizeof chunk);
        if (n <= 0) return 0;  // the program closed its end: Chrome ends too
        buf.append(chunk, static_cast<std::size_t>(n));
        for (auto nul = buf.find('\0'); nul != std::string::npos; nul = buf.find('\0')) {
            auto cmd = nlohmann::json::parse(buf.substr(0, nul));
            buf.erase(0, nul + 1);
            nlohmann::json reply = {{"id", cmd["id"]}, {"result", answer(cmd)}};
            if (cmd.contains("sessionId")) reply["sessionId"] = cmd["sessionId"];
            send(out, reply);
            if (cmd.value("method", "") == "Browser.close") return 0;
        }
    }
}
