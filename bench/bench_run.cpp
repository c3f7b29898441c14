// One posting run of 20 pages x 1 reel against the practice site at QUINT_SPEED=0.02
// (unless set): the run's wall time next to the waits the flows asked for (fixed pauses
// and the pauses between polls). Needs a display: xvfb-run -a build/bench/bench_run
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/config_store.hpp"
#include "app/paths.hpp"
#include "browser/launch.hpp"
#include "browser/poster.hpp"
#include "engine/engine.hpp"
#include "sandbox/practice_site.hpp"

namespace {

namespace fs = std::filesystem;
using app::Json;

// A host that keeps the configuration and counts log lines.
class BenchHost : public engine::EngineHost {
  public:
    explicit BenchHost(const fs::path& file) : store_(file) { store_.load(); }
    void log(std::string_view) override { ++lines; }
    app::ConfigStore& cfg() override { return store_; }
    app::Event& stop_flag() override { return stop_; }
    int concurrency() override { return 1; }
    int active_minutes() override { return 10; }
    void set_tree_dirty() override {}
    void notify_run_done(int, int, int) override {}
    int lines = 0;

  private:
    app::ConfigStore store_;
    app::Event stop_;
};

// A real Poster that adds what it waited to a shared tally when its scope ends.
class TalliedPoster : public browser::IPoster {
  public:
    TalliedPoster(std::unique_ptr<browser::Poster> p, browser::WaitTally& sum, std::mutex& mu)
        : p_(std::move(p)), sum_(sum), mu_(mu) {}
    void open() override { p_->open(); }
    void close() noexcept override {
        p_->close();
        std::lock_guard lock(mu_);
        sum_.fixed += p_->waited().fixed;
        sum_.polling += p_->waited().polling;
    }
    bool logged_in() override { return p_->logged_in(); }
    std::string health() override { return p_->health(); }
    std::string page_state(const std::string& id, const std::string& n) override {
        return p_->page_state(id, n);
    }
    bool post(const browser::PostRequest& r) override { return p_->post(r); }
    std::string last_reason() const override { return p_->last_reason(); }

  private:
    std::unique_ptr<browser::Poster> p_;
    browser::WaitTally& sum_;
    std::mutex& mu_;
};

}  // namespace

int main() {
    setenv("QUINT_SPEED", "0.02", 0);
    const fs::path dir = fs::temp_directory_path() / "quintvale-bench-run";
    fs::remove_all(dir);
    app::set_data_dir(dir / "data");
    sandbox::PracticeSite site;
    site.start(0);
    site.set("pages", "20");
    setenv("QUINT_WWW_ORIGIN", site.origin().c_str(), 1);
    setenv("QUINT_BUSINESS_ORIGIN", site.business_origin().c_str(), 1);
    const std::string user = "100001";
    {
        auto b = browser::_launch(user, browser::OFFSCREEN());
        b->first_tab()->navigate(site.origin() + "/__login?user=" + user + "&next=%2F");
        b->close();
    }
    Json pages = Json::array();
    for (const auto& pg : site.pages_of(user)) {
        std::string id = pg["id"].get<std::string>();
        fs::path folder = dir / "media" / id;
        fs::create_directories(folder);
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
    BenchHost host(dir / "data" / "config.json");
    host.cfg().update([&](Json& c) {
        c["pages"] = pages;
        c["page_check"] = false;
    });

    browser::WaitTally waited;
    std::mutex mu;
    engine::EngineDeps deps;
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
    double asked = static_cast<double>((waited.fixed + waited.polling).count()) / 1000.0;
    std::printf("run of %zu pages x 1 reel at QUINT_SPEED=%s: %d posted, %d failed\n", pages.size(),
                std::getenv("QUINT_SPEED"), posted, failed);
    std::printf(
        "wall time %.1f s; waits the flows asked for %.1f s (fixed %.1f s, polling %.1f s); the "
        "rest %.1f s (%.2f s per post)\n",
        wall, asked, static_cast<double>(waited.fixed.count()) / 1000.0,
        static_cast<double>(waited.polling.count()) / 1000.0, wall - asked,
        (wall - asked) / std::max(1, posted));
    site.stop();
    fs::remove_all(dir);
    return posted == static_cast<int>(pages.size()) ? 0 : 1;
}
