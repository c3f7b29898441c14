/*
 * Runs the real window for the tests and lets them act on it like a user. open_window comes first:
 * it writes the configuration, builds the Api on the quick clock with a schedule kept in memory,
 * opens the window and takes its tab, which the page helpers then use. TearDown stops posting and
 * then takes these down in reverse order. Page errors gather in a locked list meanwhile, and free
 * functions build configurations and log the practice account in.
 */
#include "ui_support.hpp"

#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/paths.hpp"
#include "browser/launch.hpp"
#include "browser/login_flow.hpp"
#include "browser_support.hpp"
#include "poster_support.hpp"
#include "support/test_support.hpp"

using app::Json;
using namespace std::chrono_literals;

namespace ui_tests {

namespace {

// Each wait is divided by this: a 60 s wait takes 1.2 s of real time, and the clock is moved on by
// the other 58.8 s.
constexpr int SCALE = 50;

}  // namespace

app::TimePoint QuickClock::now() {
    std::lock_guard lock(mu_);
    return std::chrono::time_point_cast<app::TimePoint::duration>(std::chrono::system_clock::now() +
                                                                  ahead_);
}

void QuickClock::sleep_for(app::Duration d, app::Event* wake) {
    // The wait itself happens without mu_, so that other threads can go on reading now(). Waits
    // that overlap each add their own share: two threads waiting 60 s side by side put the clock
    // 117.6 s ahead.
    auto real = d / SCALE;
    if (wake)
        wake->wait_for(real);
    else
        std::this_thread::sleep_for(real);
    std::lock_guard lock(mu_);
    ahead_ += d - real;
}

void WindowTest::open_window(const Json& config) {
    poster_tests::site().reset();
    static testing_support::TempDir xdg;
    setenv("XDG_CONFIG_HOME", xdg.path().c_str(), 1);
    testing_support::write_file(app::CONFIG_FILE(), config.dump());
    bridge::ApiOptions opts;
    // The Api gets a bare pointer to a fixture member. clock is declared after api and would be
    // destroyed before it, so TearDown has to reset api while the fixture is still whole.
    opts.engine_deps.clock = &clock;
    // The automatic analytics loop would sleep on the quick clock too: each of its ten-minute
    // sleeps moves the clock on by almost ten minutes, which at full timing scale ends an
    // account's time cap in the middle of a post. No window test needs it.
    opts.auto_analytics_loop = false;
    // The daily schedule lives here, never in the user's timers or crontab.
    opts.schedule.install = [this](const std::vector<bridge::DailyTime>& times) {
        schedule_times = bridge::time_list(times);
        return "Scheduled `quintvale run-once` every day at " + schedule_times +
               " (test stand-in)\n";
    };
    opts.schedule.show = [this] {
        return schedule_times.empty() ? std::string("No schedule is installed.\n")
                                      : "# stand-in timer\nOnCalendar=" + schedule_times + "\n";
    };
    opts.schedule.remove = [this] {
        const bool was = !schedule_times.empty();
        schedule_times.clear();
        return was ? std::string("Removed the stand-in schedule\n") : std::string();
    };
    api = std::make_unique<bridge::Api>(std::move(opts));
    window = std::make_unique<shell::Window>(*api);
    window->open(std::filesystem::path(QUINT_SOURCE_DIR) / "web" / "index.html");
    api->set_window(window.get());
    tab = window->tab();
    // The handlers capture this and can append while the test reads, hence the lock; they also
    // mean the tab must not outlive the fixture.
    auto keep = [this](const std::string& what) {
        std::lock_guard lock(errors_mu_);
        errors_.push_back(what);
    };
    tab->session().subscribe("Runtime.exceptionThrown", [keep](const Json& p) {
        keep(p["exceptionDetails"].value("text", "") + " " +
             p["exceptionDetails"].value("exception", Json::object()).value("description", ""));
    });
    tab->session().subscribe("Runtime.consoleAPICalled", [keep](const Json& p) {
        if (p.value("type", "") == "error") keep("console.error: " + p["args"].dump());
    });
    wait_drawn();
}

void WindowTest::TearDown() {
    browser::set_login_window_watcher({});
    // Stop is set before waiting, so that a run sleeping between posts is told to end rather than
    // sit out its gap. A test that failed before open_window has no api to stop.
    if (api) {
        api->posting_slot().stop_event().set();
        api->wait_idle();
    }
    tab.reset();  // before the browser it belongs to
    window.reset();
    api.reset();
}

void WindowTest::wait_drawn() {
    ASSERT_TRUE(
        wait_js("document.readyState === 'complete' && "
                "document.getElementById('version').textContent !== ''"))
        << "the window did not draw its state";
}

Json WindowTest::js(const std::string& expression) {
    return tab->evaluate(expression);
}

bool WindowTest::wait_js(const std::string& expression, std::chrono::milliseconds timeout) {
    return browser_tests::wait_until(
        [&] {
            try {
                // The text is wrapped in !!( ), so it has to be a single expression without a
                // closing semicolon; a missing element that makes it throw counts as not yet true.
                Json v = js("!!(" + expression + ")");
                return v.is_boolean() && v.get<bool>();
            } catch (const std::exception&) {
                return false;  // between two documents
            }
        },
        timeout);
}

void WindowTest::click(const std::string& css) {
    tab->css(css).click();
}

void WindowTest::fill(const std::string& css, const std::string& value) {
    tab->css(css).fill(value);
}

std::string WindowTest::text(const std::string& css) {
    // The selector travels as an argument, so its quotes need no escaping. No match and an element
    // without text both give an empty string.
    Json v = tab->call_function(
        "function(s) { const e = document.querySelector(s); return e ? e.textContent : null; }",
        Json::array({css}));
    return v.is_string() ? v.get<std::string>() : "";
}

void WindowTest::reload() {
    tab->reload();
    wait_drawn();
}

void WindowTest::screenshots(const std::string& name) {
    auto dir = std::filesystem::path(QUINT_BINARY_DIR) / "ui-screenshots";
    std::filesystem::create_directories(dir);
    for (auto [w, h] : {std::pair{1360, 860}, std::pair{1024, 640}}) {
        tab->session().call(
            "Emulation.setDeviceMetricsOverride",
            {{"width", w}, {"height", h}, {"deviceScaleFactor", 1}, {"mobile", false}});
        // A frame callback runs before its frame is painted; the second one therefore runs after a
        // frame at the new size, when measuring and the picture mean something.
        js("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");
        EXPECT_TRUE(js("document.documentElement.scrollWidth <= innerWidth && "
                       "document.documentElement.scrollHeight <= innerHeight")
                        .get<bool>())
            << name << " at " << w << "x" << h << " overflows the window";
        std::ofstream(dir / (name + "-" + std::to_string(w) + "x" + std::to_string(h) + ".png"),
                      std::ios::binary)
            << tab->screenshot();
    }
    // This also ends a size override that the test itself set before calling.
    tab->session().call("Emulation.clearDeviceMetricsOverride", Json::object());
}

std::vector<std::string> WindowTest::page_errors() {
    std::lock_guard lock(errors_mu_);
    return errors_;
}

std::string WindowTest::open_practice_reels(const std::filesystem::path& folder, int per_day,
                                            const Json& extra) {
    const std::string page_id =
        poster_tests::site().pages_of(PRACTICE_USER).at(0).at("id").get<std::string>();
    Json config = {{"pages", Json::array({practice_reel_page(page_id, folder.string(), per_day)})},
                   {"accounts", Json::array({{{"id", PRACTICE_USER}, {"name", "Ayesha"}}})},
                   {"theme", "dark"}};
    // update replaces whole top-level keys: an extra with its own "pages" drops the practice page
    // instead of adding to it.
    config.update(extra);
    open_window(config);
    log_in_practice_profile();
    return page_id;
}

std::string WindowTest::history_now() {
    return app::format_local(app::to_local(clock.now()), "%Y-%m-%d %H:%M:%S");
}

void WindowTest::append_history_row(const std::string& row) {
    // Binary mode keeps the \r\n as written, and the stream closes on return, so the row is in the
    // file for the next reader.
    std::ofstream csv(app::HISTORY_FILE(), std::ios::app | std::ios::binary);
    csv << row << "\r\n";
}

void log_in_practice_profile() {
    auto b = browser::_launch(PRACTICE_USER, browser::OFFSCREEN());
    b->first_tab()->navigate(poster_tests::site().origin() + "/__login?user=" + PRACTICE_USER +
                             "&next=%2F");
    ASSERT_TRUE(browser::_logged_in(*b));
    // Chrome allows one process per profile directory, so this one must end before a run opens the
    // profile.
    b->close();
}

Json practice_reel_page(const std::string& page_id, const std::string& folder, int per_day) {
    return {{"page_id", page_id},
            {"name", "Practice Page"},
            {"token", "browser"},
            {"account_id", PRACTICE_USER},
            {"account_name", "Ayesha"},
            {"enabled", true},
            {"reel_enabled", true},
            {"reel_folder", folder},
            {"reel_per_day", per_day},
            {"reel_mode", "immediate"},
            {"reel_gap", 0}};
}

Json many_pages(int accounts, int per_account) {
    Json pages = Json::array();
    Json registry = Json::array();
    for (int a = 0; a < accounts; ++a) {
        std::string id = "acct" + std::to_string(a);
        std::string name = "Account " + std::to_string(a);
        registry.push_back({{"id", id}, {"name", name}});
        for (int i = 0; i < per_account; ++i) {
            // Account 2, page 10 becomes 100000 + 2000 + 10 = 102010. Ids stay distinct up to 1000
            // pages an account.
            std::string pid = std::to_string(100000 + a * 1000 + i);
            pages.push_back({{"page_id", pid},
                             {"name", "Page " + std::to_string(a) + "-" + std::to_string(i)},
                             {"token", "browser"},
                             {"account_id", id},
                             {"account_name", name}});
        }
    }
    return {{"pages", pages}, {"accounts", registry}, {"theme", "dark"}};
}

}  // namespace ui_tests
