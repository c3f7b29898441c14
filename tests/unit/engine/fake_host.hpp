// A host for engine tests: records log lines and notifications, owns a configuration in a
// temporary folder.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/config_store.hpp"
#include "engine/host.hpp"
#include "support/test_support.hpp"

namespace engine_test {

struct Notification {
    int posted, failed, skipped;
};

class FakeHost : public engine::EngineHost {
  public:
    FakeHost() : store_(dir_ / "config.json") {}

    void log(std::string_view msg) override { log_as("", msg); }
    // Lines are kept as the engine wrote them; who they are about, beside them.
    void log_as(std::string_view who, std::string_view msg) override {
        std::lock_guard lock(mu_);
        lines_.emplace_back(msg);
        who_.emplace_back(who);
    }
    // Every line with who it is about ("" outside an account's turn), in order.
    std::vector<std::pair<std::string, std::string>> lines_with_who() const {
        std::lock_guard lock(mu_);
        std::vector<std::pair<std::string, std::string>> out;
        for (std::size_t i = 0; i < lines_.size(); ++i) out.emplace_back(who_[i], lines_[i]);
        return out;
    }
    app::ConfigStore& cfg() override { return store_; }
    app::Event& stop_flag() override { return stop_; }
    int concurrency() override { return concurrency_; }
    int active_minutes() override { return active_minutes_; }
    void set_tree_dirty() override { tree_dirty_ = true; }
    void notify_run_done(int posted, int failed, int skipped) override {
        std::lock_guard lock(mu_);
        notes_.push_back({posted, failed, skipped});
    }

    void report_progress(const engine::RunProgress& p) override {
        std::lock_guard lock(mu_);
        progress_ = p;
    }

    // Returns a copy made under the lock, so a test can read it from a sleep callback while the
    // run goes on.
    engine::RunProgress progress() const {
        std::lock_guard lock(mu_);
        return progress_;
    }
    // Replaces the whole document: keys of an earlier configuration that doc lacks are gone
    // afterwards.
    void set_config(const app::Json& doc) {
        store_.update([&](app::Json& c) { c = doc; });
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mu_);
        return lines_;
    }
    // Matches a complete line exactly, not a part of one. It must not take mu_ itself, because
    // lines() locks it and std::mutex cannot be locked twice by one thread.
    bool logged(const std::string& line) const {
        auto l = lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    std::vector<Notification> notes() const {
        std::lock_guard lock(mu_);
        return notes_;
    }

    // Plain settings read without the lock, so a test changes them before it starts a run.
    int concurrency_ = 2;
    int active_minutes_ = 10;
    bool tree_dirty_ = false;
    // Must stay declared above store_: members are built in declaration order and store_ takes its
    // path from dir_. Destruction runs the other way, so the store goes before its folder.
    testing_support::TempDir dir_;

  private:
    engine::RunProgress progress_;
    app::ConfigStore store_;
    app::Event stop_;
    mutable std::mutex mu_;  // guards lines_, notes_ and progress_
    std::vector<std::string> lines_;
    std::vector<std::string> who_;
    std::vector<Notification> notes_;
};

}  // namespace engine_test
