// One Chrome process driven over --remote-debugging-pipe: launch on a user-data folder,
// its page targets as Tabs, the cookies of the whole browser, and a close that leaves no
// process behind (Browser.close, then a kill of the process group if it lingers, then
// the exit status is collected). Every Chrome started here dies with this program.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "browser/cdp/connection.hpp"
#include "browser/cdp/profile_claim.hpp"
#include "browser/cdp/tab.hpp"
#include "platform/display.hpp"

namespace cdp {

struct LaunchOptions {
    std::filesystem::path executable;          // empty: find_chrome()
    std::filesystem::path user_data_dir;       // the profile folder (required)
    std::vector<std::string> args;             // extra flags, in order
    std::optional<Viewport> viewport;          // page size in CSS pixels for every tab
    std::string start_url = "about:blank";     // empty: none (for example with --app=URL in args)
    std::chrono::milliseconds timeout{30000};  // until the first tab is usable
};

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path;
};

class Browser {
  public:
    // Starts Chrome and waits for its first page. Throws BrowserError when it cannot be
    // started or exits at once (the message then holds what Chrome printed).
    static std::unique_ptr<Browser> launch(const LaunchOptions& opts);
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // The flags every launch gets besides the caller's (in sealed mode also sealed_flags()).
    static std::vector<std::string> standard_flags();
    // `flags` with every "--disable-features=" joined into the first of them, and likewise
    // "--enable-features=": Chrome reads only the last of each, so a second one would undo
    // the first.
    static std::vector<std::string> merge_feature_lists(const std::vector<std::string>& flags);

    // The first open tab; a new one only when there is none.
    std::shared_ptr<Tab> first_tab();
    std::vector<std::shared_ptr<Tab>> tabs();
    std::shared_ptr<Tab> new_tab();
    // Every cookie of the browser's profile, all domains.
    std::vector<Cookie> cookies();

    Connection& connection() { return *conn_; }
    long pid() const { return pid_; }
    const std::filesystem::path& user_data_dir() const { return user_data_dir_; }
    bool connected() const { return !conn_->closed(); }
    // Waits until the browser has gone away (its pipe closed); true when it has.
    bool wait_disconnected(std::chrono::milliseconds timeout);
    // The last lines Chrome printed.
    std::string output_tail() const;

    // Closes the browser and reaps its processes. Never throws; safe to call twice.
    void close() noexcept;

  private:
    Browser() = default;
    void start(const LaunchOptions& opts);
    std::shared_ptr<Tab> attach(const std::string& target_id);
    std::vector<std::string> page_targets();
    void read_output(int fd);
    // Closes the connection as soon as the Chrome process exits, so that every pending and
    // later call fails at once even while a helper process still holds the pipe open.
    void watch_exit();

    std::unique_ptr<ProfileClaim> claim_;
    std::shared_ptr<platform::DisplayClaim> display_;  // released once Chrome has ended
    std::filesystem::path user_data_dir_;
    std::optional<Viewport> viewport_;
    long pid_ = -1;
    std::unique_ptr<Connection> conn_;
    std::thread output_reader_;
    std::thread exit_watch_;
    std::atomic<bool> closed_{false};

    mutable std::mutex mu_;  // guards tabs_, output_, output_done_
    std::condition_variable cv_;
    std::map<std::string, std::shared_ptr<Tab>> tabs_;  // by target id
    std::string output_;
    bool output_done_ = false;
};

}  // namespace cdp
