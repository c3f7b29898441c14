// What the benchmarks that post through the practice site share: an engine host around a
// configuration file, and a publisher that hands every call to a real Poster so that a
// bench can time or tally some of them.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/config_store.hpp"
#include "browser/publish/poster.hpp"
#include "engine/engine.hpp"

namespace bench {

// A host that keeps the configuration and hands each log line to `sink`, one at a time.
class PracticeHost : public engine::EngineHost {
  public:
    PracticeHost(const std::filesystem::path& file, std::function<void(std::string_view)> sink)
        : store_(file), sink_(std::move(sink)) {
        store_.load();
    }
    void log(std::string_view line) override {
        std::lock_guard lock(mu_);
        sink_(line);
    }
    app::ConfigStore& cfg() override { return store_; }
    app::Event& stop_flag() override { return stop_; }
    int concurrency() override { return browsers; }
    int active_minutes() override { return 10; }
    void set_tree_dirty() override {}
    void notify_run_done(int, int, int) override {}
    int browsers = 1;  // browsers at once

  private:
    app::ConfigStore store_;
    app::Event stop_;
    std::mutex mu_;
    std::function<void(std::string_view)> sink_;
};

// Hands every call to the real Poster `p`; a bench overrides what it measures.
class ForwardingPoster : public browser::IPoster {
  public:
    explicit ForwardingPoster(std::unique_ptr<browser::Poster> p) : p_(std::move(p)) {}
    void open() override { p_->open(); }
    void close() noexcept override { p_->close(); }
    bool logged_in() override { return p_->logged_in(); }
    browser::AccountHealth health() override { return p_->health(); }
    browser::PageState page_state(const std::string& id, const std::string& n) override {
        return p_->page_state(id, n);
    }
    browser::PostOutcome post(const browser::PostRequest& r) override { return p_->post(r); }
    browser::PageLook find_on_page(const std::string& id, app::PostKind kind,
                                   const std::string& caption, bool scheduled) override {
        return p_->find_on_page(id, kind, caption, scheduled);
    }

  protected:
    browser::Poster& poster() { return *p_; }

  private:
    std::unique_ptr<browser::Poster> p_;
};

}  // namespace bench
