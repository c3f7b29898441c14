// Every method of the method table called with generated wrong arguments (missing, null,
// wrong types, 1 MB text, invalid UTF-8, deep nesting, numbers out of range, unknown ids,
// paths that leave their folder): in this process through Api::call, then through the real
// command line. Nothing may crash or hang, every call answers, config.json stays valid.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <thread>

#include "app/clock.hpp"
#include "app/config.hpp"
#include "app/json_util.hpp"
#include "bridge/api.hpp"
#include "scripted_api.hpp"
#include "support/failures.hpp"
#include "unit/engine/fake_poster.hpp"

namespace fs = std::filesystem;
using app::Json;
using testing_support::fail;
using testing_support::failures;

namespace {

Json deep(int levels) {
    Json v = 1;
    for (int i = 0; i < levels; ++i) v = Json::array({std::move(v)});
    return v;
}

// The wrong values every argument position gets.
std::vector<Json> wrong_values() {
    return {
        nullptr,
        true,
        -1,
        0,
        1.5,
        1e308,
        -1e308,
        std::numeric_limits<long long>::min(),
        std::numeric_limits<unsigned long long>::max(),
        "",
        std::string(1 << 20, 'x'),
        "\xed\xa0\x80",
        "\xff\xfe\x80",
        "a\0b",
        Json::object(),
        Json::array(),
        deep(app::MAX_JSON_DEPTH - 5),
        "../../x",
        "/etc",
        "99999999",
        "manual",
        "__all__",
        Json::parse(
            R"({"reel": {"per_day": "1e999", "gap": -5, "folder": 7, "drive": []}, "text": 3})"),
        Json::parse(
            R"([{"account_id": 5, "names": "x"}, {"account_id": "../a", "names": ["p"]}, 3])"),
    };
}

// Methods that open a desktop dialog block until someone answers it.
const std::set<std::string> DIALOGS = {"pick_folder", "pick_file"};

bool config_ok(const fs::path& file) {
    auto r = app::load_config(file);
    return !r.note && r.doc.is_object();
}

int sweep_method(const fs::path& data, const std::string& method, const std::vector<Json>& values);

// In this process: every method, every wrong value in every position of up to four, each
// method on a fresh Api over the starting document (so that 1 MB names do not pile up).
int sweep_in_process(const fs::path& data, const std::string& config) {
    const auto values = wrong_values();
    int calls = 0;
    for (const auto& method : bridge::Api::method_names()) {
        if (DIALOGS.count(method)) continue;
        app::save_config(Json::parse(config), data / "config.json");
        calls += sweep_method(data, method, values);
    }
    return calls;
}

int sweep_method(const fs::path& data, const std::string& method, const std::vector<Json>& values) {
    engine_test::PosterScript script;
    app::FakeClock clock;
    bridge::ApiOptions o = fault_tests::scripted_options(data, script, clock);
    fault_tests::script_onboarding(o);
    bridge::Api api(std::move(o));
    int calls = 0;
    {
        std::vector<Json> arg_lists = {Json::array(), Json::object(), Json("not a list")};
        for (const auto& v : values) {
            arg_lists.push_back(Json::array({v}));
            arg_lists.push_back(Json::array({"1", v}));
            arg_lists.push_back(Json::array({v, v, v, v}));
        }
        for (const auto& args : arg_lists) {
            auto r = api.call(method, args);
            ++calls;
            if (r.failed && !r.value.contains("reason")) fail(method + " failed without a reason");
            // A task it started must end (scripted operations end at once; Stop ends a
            // waiting login). Twenty seconds: on a loaded machine a scripted analytics refresh
            // has taken over five.
            for (int i = 0; api.posting_slot().busy() || api.aux_slot().busy(); ++i) {
                if (i == 100) api.runs().stop();
                if (i == 4000) {
                    fail(method + " started a task that never ended");
                    return calls;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (!config_ok(data / "config.json")) fail("config.json damaged after " + method);
        }
    }
    return calls;
}

std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The real command line: the methods that need no browser, each with wrong values as
// command-line text (each argument stays under the system's 128 KB limit).
int sweep_cli(const std::string& qv, const fs::path& data) {
    const std::set<std::string> BROWSER = {"add_account",  "open_browser", "check_accounts",
                                           "create_pages", "refetch",      "refetch_account",
                                           "play",         "run_once",     "active",
                                           "open_logs",    "open_guide",   "open_support"};
    const std::vector<std::string> texts = {"null",
                                            "true",
                                            "-1",
                                            "1.5",
                                            "1e999",
                                            "18446744073709551616",
                                            R"("\ud800")",
                                            "\xff\xfe",
                                            std::string(60000, '[') + std::string(60000, ']'),
                                            std::string(100000, 'y'),
                                            "{}",
                                            "[]",
                                            R"("../../x")",
                                            "{not json",
                                            R"({"reel": {"per_day": "x"}})"};
    int calls = 0;
    for (const auto& method : bridge::Api::method_names()) {
        if (DIALOGS.count(method) || BROWSER.count(method)) continue;
        for (const auto& t : texts) {
            for (const std::string& args : {shell_quote(t), "1 " + shell_quote(t)}) {
                std::string cmd = qv + " call " + method + " " + args + " 2>/dev/null";
                std::string out;
                FILE* p = popen(cmd.c_str(), "r");
                if (!p) return calls;
                std::array<char, 65536> buf;
                while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
                int status = pclose(p);
                ++calls;
                if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
                    fail("quintvale call " + method + " " + t.substr(0, 30) +
                         " ended with status " + std::to_string(status));
                    continue;
                }
                while (!out.empty() && out.back() == '\n') out.pop_back();
                auto last =
                    out.substr(out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
                if (!app::parse_outside_json(last).error.empty())
                    fail("quintvale call " + method + " " + t.substr(0, 30) +
                         " printed no result: " + last.substr(0, 80));
            }
        }
        if (!config_ok(data / "config.json"))
            fail("config.json damaged after quintvale call " + method);
    }
    return calls;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const fs::path root = fs::temp_directory_path() / ("qv-wrong-args-" + std::to_string(getpid()));
    const fs::path data = root / "Quintvale";
    fs::create_directories(data);
    setenv("LOCALAPPDATA", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
    // check_updates must not reach out of the machine: a closed loopback port fails at once.
    setenv("QUINT_UPDATE_URL", "http://127.0.0.1:9/manifest.json", 1);
    const std::string config =
        R"({"pages": [{"page_id": "1", "name": "One", "account_id": "a1", "account_name": "A"},
                                            {"page_id": "2", "name": "Two"}],
                                  "accounts": [{"id": "a1", "name": "A"}], "theme": "dark"})";
    app::save_config(Json::parse(config), data / "config.json");
    int in_process = sweep_in_process(data, config);
    app::save_config(Json::parse(config), data / "config.json");
    int cli = sweep_cli(argv[1], data);
    std::cout << "wrong-args: " << in_process << " calls through Api::call, " << cli
              << " through the command line; " << failures << " failed"
              << (failures ? "" : "; none crashed or hung, config.json stayed valid") << std::endl;
    std::error_code ec;
    fs::remove_all(root, ec);
    return failures ? 1 : 0;
}
