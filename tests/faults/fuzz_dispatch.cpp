// libFuzzer target over the method dispatch: the input's first byte picks a method of the
// table, the rest is read as a JSON argument list by the outside-JSON parser, and the call
// goes through Api::call on an Api over a temporary data folder whose browser operations
// and poster are scripted. Any crash, sanitizer report or hang is a fault; a call that
// fails must say why, a task it starts must end, and config.json must stay valid.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "app/clock.hpp"
#include "app/config.hpp"
#include "app/json_util.hpp"
#include "bridge/api.hpp"
#include "scripted_api.hpp"
#include "unit/engine/fake_poster.hpp"

namespace fs = std::filesystem;
using app::Json;

namespace {

const char* START_CONFIG =
    R"({"accounts": [{"id": "a1", "name": "One", "profile": "p1", "active": true}],
  "pages": [{"id": "1", "name": "Page", "account_id": "a1", "enabled": true}]})";

struct Fixture {
    fs::path data;
    engine_test::PosterScript script;
    app::FakeClock clock;
    std::vector<std::string> methods;
    std::unique_ptr<bridge::Api> api;

    Fixture() {
        char tmpl[] = "/tmp/quint-fuzz-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        data = fs::path(tmpl) / "data";
        fs::create_directories(data);
        setenv("XDG_CONFIG_HOME", (fs::path(tmpl) / "xdg").c_str(), 1);
        // Dialogs block for an answer and the update check asks the real update server;
        // the rest of the table is fair game.
        const std::set<std::string> skipped = {"pick_folder", "pick_file", "check_updates"};
        for (const auto& m : bridge::Api::method_names())
            if (!skipped.count(m)) methods.push_back(m);
        reset();
    }

    void reset() {
        api.reset();
        app::save_config(Json::parse(START_CONFIG), data / "config.json");
        bridge::ApiOptions o = fault_tests::scripted_options(data, script, clock);
        fault_tests::script_onboarding(o);
        o.auto_analytics_loop = false;
        o.close_for_update = [] {};
        o.analytics.fetch_analytics =
            [](const std::string&, const std::vector<std::string>&, const app::LogFn&,
               const std::map<std::string, std::string>&,
               const std::function<void(const std::string&, const Json&)>&) {
                return Json::object();
            };
        o.analytics.get_page_analytics = [](const std::string&, const std::string&,
                                            const app::LogFn&) { return Json::object(); };
        api = std::make_unique<bridge::Api>(std::move(o));
    }
};

Fixture& fixture() {
    static Fixture* f = new Fixture();  // left alive: tasks may still hold the Api at exit
    return *f;
}

void fault(const std::string& what) {
    std::fprintf(stderr, "fuzz_dispatch: %s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Fixture& f = fixture();
    const std::string& method = f.methods[data[0] % f.methods.size()];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto parsed = app::parse_outside_json(text);
    Json args = parsed.error.empty() ? std::move(parsed.value) : Json::array();
    if (!args.is_array()) args = Json::array({std::move(args)});

    auto r = f.api->call(method, args);
    if (r.failed && !r.value.contains("reason")) fault(method + " failed without a reason");
    // A task it started must end: scripted operations end at once, Stop ends a waiting one.
    for (int i = 0; f.api->posting_slot().busy() || f.api->aux_slot().busy(); ++i) {
        if (i == 20) f.api->runs().stop();
        if (i == 2000) fault(method + " started a task that never ended");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto cfg = app::load_config(f.data / "config.json");
    if (cfg.note || !cfg.doc.is_object()) fault("config.json damaged after " + method);
    // Methods that remove or rename pile up state; start each few hundred inputs afresh.
    static int calls = 0;
    if (++calls % 200 == 0) f.reset();
    return 0;
}
