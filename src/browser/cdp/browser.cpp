#include "browser/cdp/browser.hpp"

#include <algorithm>

#include "browser/cdp/browser_error.hpp"
#include "browser/cdp/chrome_finder.hpp"
#include "browser/cdp/pipe.hpp"
#include "browser/cdp/sealed_flags.hpp"
#include "platform/error.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"

namespace cdp {

using std::chrono::milliseconds;

namespace {

// How long Chrome gets to end by itself after Browser.close before it is killed.
constexpr milliseconds CLOSE_GRACE{5000};
// How much of Chrome's printed output is kept for error messages.
constexpr std::size_t OUTPUT_KEEP = 8192;

std::string trimmed(std::string s) {
    auto b = s.find_first_not_of(" \r\n\t");
    auto e = s.find_last_not_of(" \r\n\t");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

}  // namespace

std::vector<std::string> Browser::standard_flags() {
    std::vector<std::string> flags{"--no-first-run", "--no-default-browser-check",
                                   "--disable-background-networking", "--disable-component-update"};
    // Chrome refuses to run as root with its sandbox on (Linux). An elevated Chrome on
    // Windows keeps its sandbox.
    if (std::filesystem::path::preferred_separator != '\\' && platform::running_as_root())
        flags.push_back("--no-sandbox");
    for (auto& f : sealed_flags())
        if (std::find(flags.begin(), flags.end(), f) == flags.end()) flags.push_back(f);
    return flags;
}

std::vector<std::string> Browser::merge_feature_lists(const std::vector<std::string>& flags) {
    std::vector<std::string> out;
    for (const auto& f : flags) {
        bool merged = false;
        for (std::string_view key : {"--disable-features=", "--enable-features="}) {
            if (f.rfind(key, 0) != 0) continue;
            auto first = std::find_if(out.begin(), out.end(),
                                      [&](const std::string& o) { return o.rfind(key, 0) == 0; });
            if (first == out.end()) break;
            // Each feature once, in the order first named.
            std::string list = first->substr(key.size());
            std::string rest = f.substr(key.size());
            for (std::size_t b = 0; b <= rest.size();) {
                std::size_t e = std::min(rest.find(',', b), rest.size());
                std::string name = rest.substr(b, e - b);
                std::string padded = "," + list + ",";
                if (!name.empty() && padded.find("," + name + ",") == std::string::npos)
                    list += (list.empty() ? "" : ",") + name;
                b = e + 1;
            }
            *first = std::string(key) + list;
            merged = true;
        }
        if (!merged) out.push_back(f);
    }
    return out;
}

std::unique_ptr<Browser> Browser::launch(const LaunchOptions& opts) {
    std::unique_ptr<Browser> b(new Browser());
    b->claim_ = std::make_unique<ProfileClaim>(opts.user_data_dir);
    try {
        b->start(opts);
    } catch (...) {
        b->close();
        throw;
    }
    return b;
}

void Browser::start(const LaunchOptions& opts) {
    user_data_dir_ = opts.user_data_dir;
    viewport_ = opts.viewport;
    auto exe = opts.executable.empty() ? find_chrome() : opts.executable;
    std::error_code ec;
    std::filesystem::create_directories(user_data_dir_, ec);
    seal_profile(user_data_dir_);

    // The profile folder comes first and is followed by a blank on the command line, so
    // that the stale-browser cleanup (folder path + blank) finds this process.
    std::vector<std::string> args{"--user-data-dir=" + platform::path_text(user_data_dir_),
                                  "--remote-debugging-pipe"};
    for (const auto& f : standard_flags()) args.push_back(f);
    args.insert(args.end(), opts.args.begin(), opts.args.end());
    args = merge_feature_lists(args);
    if (!opts.start_url.empty()) args.push_back(opts.start_url);

    platform::PipedChild child;
    try {
        display_ = platform::claim_display();
        child = platform::spawn_with_pipes(exe, args, display_->env());
    } catch (const platform::PlatformError& e) {
        throw BrowserError("cannot start " + exe.string() + ": " + e.what());
    }
    pid_ = child.pid;
    conn_ = std::make_unique<Connection>(std::make_unique<Pipe>(child.command_fd, child.reply_fd));
    output_reader_ = std::thread([this, fd = child.output_fd] { read_output(fd); });
    exit_watch_ = std::thread([this] { watch_exit(); });

    auto deadline = std::chrono::steady_clock::now() + opts.timeout;
    // Target discovery announces every target, the start page among them, as an event:
    // the first page is awaited on that, not by asking for the target list again and again.
    // The event handlers run on the connection's dispatcher, which holds its own lock while
    // they run: they take a lock of their own here, never mu_, which is held while tabs (and
    // so their subscriptions) go away.
    std::mutex start_mu;
    std::condition_variable start_cv;
    std::string first_page;
    bool gone = false;
    auto created = conn_->subscribe("Target.targetCreated", "", [&](const Json& p) {
        const Json& info = p.value("targetInfo", Json::object());
        if (info.value("type", "") != "page") return;
        std::lock_guard lock(start_mu);
        if (first_page.empty()) first_page = info.value("targetId", "");
        start_cv.notify_all();
    });
    auto closed = conn_->on_close([&] {
        std::lock_guard lock(start_mu);
        gone = true;
        start_cv.notify_all();
    });
    struct Unsubscribe {
        Connection& c;
        Connection::SubscriptionId a, b;
        ~Unsubscribe() {
            c.unsubscribe(a);
            c.unsubscribe(b);
        }
    } unsubscribe{*conn_, created, closed};
    bool exited_early = false;
    try {
        conn_->call("Target.setDiscoverTargets", {{"discover", true}}, "", opts.timeout);
    } catch (const ConnectionClosed&) {
        exited_early = true;
    } catch (const TimeoutError&) {
        // The pipe may have closed just as the deadline passed: an exit is the better reason.
        if (!conn_->closed())
            throw TimeoutError("Chrome (" + exe.string() + ") did not answer within " +
                               std::to_string(opts.timeout.count()) + " ms");
        exited_early = true;
    }
    if (exited_early) {
        // What Chrome printed says why (a locked profile, a missing library).
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, milliseconds(2000), [this] { return output_done_; });
        std::string tail = trimmed(output_);
        throw BrowserError("Chrome (" + exe.string() + ") exited during start-up" +
                           (tail.empty() ? "" : ": " + tail));
    }
    // The start page appears shortly after the browser answers.
    std::string page;
    bool exited;
    {
        std::unique_lock lock(start_mu);
        start_cv.wait_until(lock, deadline, [&] { return !first_page.empty() || gone; });
        page = first_page;
        exited = gone;
    }
    if (!page.empty())
        attach(page);
    else if (exited)
        throw BrowserError("Chrome (" + exe.string() + ") exited during start-up");
}

void Browser::read_output(int fd) {
    char buf[4096];
    while (!closed_.load() || platform::wait_readable(fd, milliseconds(0))) {
        // Short slices: a helper process that escaped the group may keep the pipe open.
        if (!platform::wait_readable(fd, milliseconds(100))) continue;
        long n = platform::read_some(fd, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard lock(mu_);
        output_.append(buf, static_cast<std::size_t>(n));
        if (output_.size() > 2 * OUTPUT_KEEP) output_.erase(0, output_.size() - OUTPUT_KEEP);
    }
    platform::close_fd(fd);
    std::lock_guard lock(mu_);
    output_done_ = true;
    cv_.notify_all();
}

void Browser::watch_exit() {
    // Short slices: close() ends the watch without waiting for Chrome.
    while (!closed_.load()) {
        if (!platform::wait_exited(pid_, milliseconds(200))) continue;
        if (!closed_.load()) conn_->close();
        return;
    }
}

std::string Browser::output_tail() const {
    std::lock_guard lock(mu_);
    return output_.size() > OUTPUT_KEEP ? output_.substr(output_.size() - OUTPUT_KEEP) : output_;
}

std::vector<std::string> Browser::page_targets() {
    Json r = conn_->call("Target.getTargets");
    std::vector<std::string> out;
    for (const auto& t : r["targetInfos"])
        if (t.value("type", "") == "page") out.push_back(t.value("targetId", ""));
    return out;
}

std::shared_ptr<Tab> Browser::attach(const std::string& target_id) {
    {
        std::lock_guard lock(mu_);
        auto it = tabs_.find(target_id);
        if (it != tabs_.end()) return it->second;
    }
    Json r = conn_->call("Target.attachToTarget", {{"targetId", target_id}, {"flatten", true}});
    auto tab = std::make_shared<Tab>(*conn_, target_id, r.value("sessionId", ""));
    tab->init(viewport_);
    std::lock_guard lock(mu_);
    tabs_[target_id] = tab;
    return tab;
}

std::vector<std::shared_ptr<Tab>> Browser::tabs() {
    std::vector<std::shared_ptr<Tab>> out;
    for (const auto& id : page_targets()) {
        auto tab = attach(id);
        if (!tab->closed()) out.push_back(tab);
    }
    return out;
}

std::shared_ptr<Tab> Browser::first_tab() {
    auto open = tabs();
    if (!open.empty()) return open.front();
    return new_tab();
}

std::shared_ptr<Tab> Browser::new_tab() {
    Json r = conn_->call("Target.createTarget", {{"url", "about:blank"}});
    return attach(r.value("targetId", ""));
}

std::vector<Cookie> Browser::cookies() {
    Json r = conn_->call("Storage.getCookies");
    std::vector<Cookie> out;
    for (const auto& c : r["cookies"])
        out.push_back({c.value("name", ""), c.value("value", ""), c.value("domain", ""),
                       c.value("path", "")});
    return out;
}

bool Browser::wait_disconnected(milliseconds timeout) {
    bool gone = false;
    auto sub = conn_->on_close([&] {
        std::lock_guard lock(mu_);
        gone = true;
        cv_.notify_all();
    });
    {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, timeout, [&] { return gone; });
    }
    conn_->unsubscribe(sub);
    return conn_->closed();
}

void Browser::close() noexcept {
    if (closed_.exchange(true)) return;
    if (conn_ && !conn_->closed()) conn_->send("Browser.close");
    if (pid_ > 0) {
        platform::wait_exited(pid_, CLOSE_GRACE);
        // The leader is exited but not reaped yet, so its group id cannot have been
        // reused: this reaches only helpers of this browser that are still running.
        platform::kill_group(pid_);
        platform::reap(pid_);
    }
    if (conn_) conn_->close();
    claim_.reset();
    display_.reset();
}

Browser::~Browser() {
    close();
    if (exit_watch_.joinable()) exit_watch_.join();
    if (output_reader_.joinable()) output_reader_.join();
    // Tabs end their subscriptions, which waits for a running event handler: never under mu_.
    std::map<std::string, std::shared_ptr<Tab>> tabs;
    {
        std::lock_guard lock(mu_);
        tabs.swap(tabs_);
    }
    tabs.clear();
    conn_.reset();
}

}  // namespace cdp
