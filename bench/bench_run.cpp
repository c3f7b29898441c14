// One posting run of 20 pages x 1 reel against the practice site at QUINT_SPEED=0.02
// (unless set): the run's wall time next to the waits the flows asked for (fixed pauses
// and the pauses between polls). Run: build/bench/bench_run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/config_store.hpp"
#include "app/paths.hpp"
#include "bench_support.hpp"
#include "browser/launch.hpp"
#include "browser/poster.hpp"
#include "engine/engine.hpp"
#include "practice_run.hpp"
#include "sandbox/practice_site.hpp"

namespace {

namespace fs = std::filesystem;
using app::Json;

// A real Poster that adds what it waited to a shared tally when its scope ends.
class TalliedPoster : public bench::ForwardingPoster {
  public:
    // Keeps references to the shared tally and its mutex, so both must outlive every poster made
    // with them.
    TalliedPoster(std::unique_ptr<browser::Poster> p, browser::WaitTally& sum, std::mutex& mu)
        : ForwardingPoster(std::move(p)), sum_(sum), mu_(mu) {}
    // The wrapped poster closes first, so waits made while closing are counted as well. The lock
    // lets posters on different threads add to one tally. Each call adds the poster's whole total,
    // so the sum is right with one close per poster.
    void close() noexcept override {
        ForwardingPoster::close();
        std::lock_guard lock(mu_);
        sum_.fixed += poster().waited().fixed;
        sum_.polling += poster().waited().polling;
    }

  private:
    browser::WaitTally& sum_;
    std::mutex& mu_;
};

}  // namespace

int main(int argc, char** argv) {
    if (bench::help_asked(
            argc, argv,
            "usage: bench_run\n  one posting run of 20 pages x 1 reel against the practice site at "
            "QUINT_SPEED=0.02\n  (unless set) (browsers on a virtual display of their own)\n"))
        return 0;
    // Keeps a speed set by the caller, and makes sure getenv has a value to print at the end.
    setenv("QUINT_SPEED", "0.02", 0);
    const bench::TempFolder bench_tmp("quintvale-bench-run");
    const fs::path dir = bench_tmp.path();
    app::set_data_dir(dir / "data");
    sandbox::PracticeSite site;
    site.start(0);
    site.set("pages", "20");
    setenv("QUINT_WWW_ORIGIN", site.origin().c_str(), 1);
    setenv("QUINT_BUSINESS_ORIGIN", site.business_origin().c_str(), 1);
    const std::string user = "100001";
    {
        // Logs the account in once in a browser of its own. It is closed before the run starts, so
        // the run can open the same account's profile with the login in it.
        auto b = browser::_launch(user, browser::OFFSCREEN());
        b->first_tab()->navigate(site.origin() + "/__login?user=" + user + "&next=%2F");
        b->close();
    }
    Json pages = Json::array();
    for (const auto& pg : site.pages_of(user)) {
        std::string id = pg["id"].get<std::string>();
        fs::path folder = dir / "media" / id;
        fs::create_directories(folder);
        // One clip in a folder per page, with a limit of one reel a day, makes exactly one post
        // due for each page.
        std::ofstream(folder / "clip.mp4") << "not a real video\n";
        pages.push_back({{"page_id", id},
                         {"name", pg["name"]},
                         {"account_id", user},
                         {"account_name", "Bench"},
                         {"reel_enabled", true},
                         {"reel_folder", folder.string()},
                         {"reel_per_day", 1},
                         {"reel_gap", 0}});
    }
    int lines = 0;
    bench::PracticeHost host(dir / "data" / "config.json", [&](std::string_view) { ++lines; });
    host.cfg().update([&](Json& c) {
        c["pages"] = pages;
        c["page_check"] = false;
    });

    // The tally and mutex are declared before the engine, so they are destroyed after it and the
    // references held by its posters stay valid.
    browser::WaitTally waited;
    std::mutex mu;
    engine::EngineDeps deps;
    // Reports the network as present, so the run does not depend on a real connection.
    deps.online = [] { return true; };
    // The practice site takes any bytes; this run measures the browser flows, not the
    // pre-flight (bench_preflight does).
    deps.preflight = [](const std::string&, const std::string&) { return media::Verdict{}; };
    deps.poster_factory = [&](const std::string& profile, app::LogFn log,
                              bool hidden) -> std::unique_ptr<browser::IPoster> {
        return std::make_unique<TalliedPoster>(
            std::make_unique<browser::Poster>(profile, log, hidden), waited, mu);
    };
    deps.history_file = dir / "history.csv";
    engine::Engine eng(host, deps);
    auto t0 = std::chrono::steady_clock::now();
    auto [posted, failed] = eng.run_posting();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The tallies are in milliseconds; 45,000 fixed plus 15,000 polling become 60 s.
    double asked = static_cast<double>((waited.fixed + waited.polling).count()) / 1000.0;
    std::printf("run of %zu pages x 1 reel at QUINT_SPEED=%s: %d posted, %d failed\n", pages.size(),
                std::getenv("QUINT_SPEED"), posted, failed);
    // The waits are summed over all posters. If some work side by side, their waits overlap in
    // time and the "rest" is smaller than the time really spent. The divisor is at least 1, so a
    // run that posts nothing does not divide by zero.
    std::printf(
        "wall time %.1f s; waits the flows asked for %.1f s (fixed %.1f s, polling %.1f s); the "
        "rest %.1f s (%.2f s per post)\n",
        wall, asked, static_cast<double>(waited.fixed.count()) / 1000.0,
        static_cast<double>(waited.polling.count()) / 1000.0, wall - asked,
        (wall - asked) / std::max(1, posted));
    site.stop();
    fs::remove_all(dir);
    // Succeeds only when the number posted equals the number of pages, one reel each.
    return posted == static_cast<int>(pages.size()) ? 0 : 1;
}
