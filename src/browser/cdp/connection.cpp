/*
 * Commands are sent on the caller's thread, while two threads of the connection handle what comes
 * back. The reader takes each message from the transport and either completes the waiting
 * command's Pending entry or queues an event; the dispatcher takes events off that queue and runs
 * the matching handlers. Keeping handlers off the reader lets a handler issue a command and wait
 * for its reply. When the transport ends, the reader fails what is still pending and queues a
 * close marker, which makes the dispatcher run the close handlers and stop.
 */
#include "browser/cdp/connection.hpp"

#include "app/json_text.hpp"
#include "browser/cdp/browser_error.hpp"
#include "browser/cdp/chrome_messages.hpp"

namespace cdp {

namespace {

// Why a command ended without a result.
enum class Failure { none, error_reply, target_gone, closed };

constexpr const char* CLOSED_TEXT = "browser connection closed";
// Nesting the fast reader takes; a DOM tree sent whole can be deeper.
constexpr std::size_t FAST_READ_DEPTH = 256;

}  // namespace

// Shared between the waiting caller and pending_, so it outlives its removal from the map. The
// outcome fields are written under mu_ before the waiter is notified, and finish() reads them
// under the same lock.
struct Connection::Pending {
    std::string method;
    std::string session_id;
    std::condition_variable cv;
    bool done = false;
    Json result;
    Failure failure = Failure::none;
    std::string error;  // what the failure said
};

Connection::Connection(std::unique_ptr<Transport> transport) : transport_(std::move(transport)) {
    dispatcher_ = std::thread([this] { event_loop(); });
    // Set before the reader exists: only the reader queues events, so no handler can run, and
    // compare its thread with this id in unsubscribe(), before the id is there.
    dispatcher_id_ = dispatcher_.get_id();
    reader_ = std::thread([this] { read_loop(); });
}

Connection::~Connection() {
    close();
    // The reader's last act is to queue the close marker, and the dispatcher returns only on that
    // marker.
    if (reader_.joinable()) reader_.join();
    if (dispatcher_.joinable()) {
        if (std::this_thread::get_id() == dispatcher_id_)
            dispatcher_.detach();  // destroyed from its own handler; it ends on its own
        else
            dispatcher_.join();
    }
}

std::pair<std::int64_t, std::shared_ptr<Connection::Pending>> Connection::start(
    std::string_view method, Json params, std::string_view session_id) {
    auto pending = std::make_shared<Pending>();
    pending->method = std::string(method);
    pending->session_id = std::string(session_id);
    std::int64_t id = next_id_.fetch_add(1);
    Json msg = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session_id.empty()) msg["sessionId"] = session_id;
    {
        // The closed_ test and the registration share one lock with fail_all_pending(), so a
        // command is either refused here or failed there, never left waiting. Registering comes
        // before sending because the reply may arrive before send() returns.
        std::lock_guard lock(mu_);
        if (closed_) throw ConnectionClosed(std::string(method) + ": " + CLOSED_TEXT);
        pending_[id] = pending;
    }
    // Sent without holding mu_, so the reader can go on completing other commands. The replace
    // handler turns invalid UTF-8 into U+FFFD where dump() would otherwise throw.
    if (!transport_->send(msg.dump(-1, ' ', false, Json::error_handler_t::replace))) {
        std::lock_guard lock(mu_);
        pending_.erase(id);
        throw ConnectionClosed(std::string(method) + ": " + CLOSED_TEXT);
    }
    return {id, pending};
}

Json Connection::finish(std::int64_t id, const std::shared_ptr<Pending>& pending,
                        std::chrono::steady_clock::time_point deadline,
                        std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    // The predicate is tested before waiting and again at the deadline, so a reply that came early
    // counts even if the deadline has passed. After a time-out the entry is erased, and
    // read_loop() drops the late reply as an unknown id.
    if (!pending->cv.wait_until(lock, deadline, [&] { return pending->done; })) {
        pending_.erase(id);
        throw TimeoutError(pending->method + ": no reply within " +
                           std::to_string(timeout.count()) + " ms");
    }
    const std::string what = pending->method + ": " + pending->error;
    switch (pending->failure) {
        case Failure::none:
            return std::move(pending->result);
        case Failure::error_reply:
            throw BrowserError(what);
        case Failure::target_gone:
            throw TargetClosed(what);
        case Failure::closed:
            throw ConnectionClosed(what);
    }
    throw BrowserError(what);
}

Json Connection::call(std::string_view method, Json params, std::string_view session_id,
                      std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto [id, pending] = start(method, std::move(params), session_id);
    return finish(id, pending, deadline, timeout);
}

std::vector<Json> Connection::call_all(std::vector<Command> commands, std::string_view session_id,
                                       std::chrono::milliseconds timeout) {
    // One deadline covers the whole batch: ten commands with a timeout of 30000 ms get 30000 ms
    // together, not each.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::pair<std::int64_t, std::shared_ptr<Pending>>> started;
    std::exception_ptr first_error;
    for (auto& c : commands) {
        try {
            started.push_back(start(c.method, std::move(c.params), session_id));
        } catch (...) {
            first_error = std::current_exception();
            break;  // the connection is gone: later commands cannot be sent either
        }
    }
    std::vector<Json> results;
    // Waiting goes on after a failure, so no started command is left behind in pending_ when the
    // error is thrown.
    for (auto& [id, pending] : started) {
        try {
            results.push_back(finish(id, pending, deadline, timeout));
        } catch (...) {
            if (!first_error) first_error = std::current_exception();
            results.emplace_back();
        }
    }
    if (first_error) std::rethrow_exception(first_error);
    return results;
}

bool Connection::send(std::string_view method, Json params, std::string_view session_id) {
    // The id comes from the shared counter but is not registered, so read_loop() discards the
    // reply, even an error reply.
    Json msg = {{"id", next_id_.fetch_add(1)}, {"method", method}, {"params", std::move(params)}};
    if (!session_id.empty()) msg["sessionId"] = session_id;
    if (closed()) return false;
    return transport_->send(msg.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Connection::SubscriptionId Connection::subscribe(std::string method, std::string session_id,
                                                 EventHandler handler) {
    std::lock_guard lock(mu_);
    SubscriptionId id = next_sub_++;
    subs_[id] = Sub{std::move(method), std::move(session_id),
                    std::make_shared<EventHandler>(std::move(handler))};
    return id;
}

void Connection::unsubscribe(SubscriptionId id) {
    {
        // mu_ must be released before dispatch_mu_ is taken: event_loop() locks mu_ while holding
        // dispatch_mu_, and the opposite order here could deadlock.
        std::lock_guard lock(mu_);
        subs_.erase(id);
    }
    // Wait for a handler that may be running right now, unless we are that handler.
    if (std::this_thread::get_id() != dispatcher_id_) std::lock_guard wait(dispatch_mu_);
}

namespace {
// Close handlers live among the subscriptions under a method name no event can have.
const std::string CLOSE_EVENT = "\x01close";
}  // namespace

Connection::SubscriptionId Connection::on_close(std::function<void()> handler) {
    {
        // Tests close_dispatched_, not closed_: until the marker is dispatched, a new handler can
        // still be registered and will be run. event_loop() collects the handlers and sets the
        // flag under this same lock, so a handler is neither missed nor run twice.
        std::lock_guard lock(mu_);
        if (!close_dispatched_) {
            SubscriptionId id = next_sub_++;
            auto h = std::make_shared<EventHandler>(
                [handler = std::move(handler)](const Json&) { handler(); });
            subs_[id] = Sub{CLOSE_EVENT, "", std::move(h)};
            return id;
        }
    }
    handler();
    // Real ids start at 1, so 0 matches no subscription.
    return 0;
}

bool Connection::closed() const {
    std::lock_guard lock(mu_);
    return closed_;
}

void Connection::close() {
    // Waiters are released here without waiting for the reader to notice. The reader calls
    // fail_all_pending() again on its way out and then finds the map empty.
    transport_->close();
    fail_all_pending();
}

void Connection::fail_all_pending() {
    std::lock_guard lock(mu_);
    closed_ = true;
    for (auto& [id, p] : pending_) {
        p->done = true;
        p->failure = Failure::closed;
        p->error = CLOSED_TEXT;
        p->cv.notify_all();
    }
    pending_.clear();
}

void Connection::fail_session_pending(const std::string& session_id) {
    std::lock_guard lock(mu_);
    for (auto it = pending_.begin(); it != pending_.end();) {
        auto& p = it->second;
        // Commands of other sessions stay pending, and closed_ is untouched, so the connection
        // remains usable.
        if (p->session_id != session_id) {
            ++it;
            continue;
        }
        p->done = true;
        p->failure = Failure::target_gone;
        p->error = "the target closed";
        p->cv.notify_all();
        it = pending_.erase(it);
    }
}

void Connection::read_loop() {
    while (auto text = transport_->receive()) {
        // The fast reader takes the protocol's messages (a page's HTML of megabytes among
        // them) in bulk; what it leaves, deeper nesting among it, goes the general way.
        auto fast = app::read_json_text(*text, FAST_READ_DEPTH);
        Json msg = fast ? std::move(*fast) : Json::parse(*text, nullptr, false);
        if (msg.is_discarded() || !msg.is_object()) continue;
        if (msg.contains("id") && msg["id"].is_number_integer()) {
            std::shared_ptr<Pending> p;
            std::lock_guard lock(mu_);
            auto it = pending_.find(msg["id"].get<std::int64_t>());
            if (it == pending_.end()) continue;  // timed out, or a reply nobody waits for
            p = it->second;
            pending_.erase(it);
            if (msg.contains("error")) {
                const Json& e = msg["error"];
                p->error = e.value("message", std::string("error"));
                // Message "Invalid parameters" with data "url expected" becomes "Invalid
                // parameters (url expected)"; finish() puts the method name in front.
                // target_gone() judges the combined text.
                if (e.contains("data") && e["data"].is_string())
                    p->error += " (" + e["data"].get<std::string>() + ")";
                p->failure = target_gone(p->error) ? Failure::target_gone : Failure::error_reply;
            } else {
                p->result = msg.contains("result") ? std::move(msg["result"]) : Json::object();
            }
            p->done = true;
            p->cv.notify_all();
            continue;
        }
        if (!msg.contains("method") || !msg["method"].is_string()) continue;
        Event ev;
        ev.method = msg["method"].get<std::string>();
        if (msg.contains("sessionId") && msg["sessionId"].is_string())
            ev.session_id = msg["sessionId"].get<std::string>();
        ev.params = msg.contains("params") ? std::move(msg["params"]) : Json::object();
        // Chrome drops the commands a closing target had not answered yet: they fail now
        // instead of waiting out their deadlines.
        if (ev.method == "Target.detachedFromTarget" && ev.params.contains("sessionId") &&
            ev.params["sessionId"].is_string())
            fail_session_pending(ev.params["sessionId"].get<std::string>());
        {
            std::lock_guard lock(events_mu_);
            events_.push_back(std::move(ev));
        }
        events_cv_.notify_one();
    }
    // Comes before the marker: a handler blocked in call() is released by this, and only then can
    // the dispatcher reach the marker. Events already queued are still delivered first.
    fail_all_pending();
    {
        std::lock_guard lock(events_mu_);
        Event marker;
        marker.close_marker = true;
        events_.push_back(std::move(marker));
    }
    events_cv_.notify_one();
}

void Connection::event_loop() {
    for (;;) {
        Event ev;
        {
            std::unique_lock lock(events_mu_);
            events_cv_.wait(lock, [this] { return !events_.empty(); });
            ev = std::move(events_.front());
            events_.pop_front();
        }
        // Taken before the handlers are collected, so unsubscribe() cannot slip in between
        // collecting and running them.
        std::lock_guard running(dispatch_mu_);
        if (ev.close_marker) ev.method = CLOSE_EVENT;
        std::vector<std::shared_ptr<EventHandler>> targets;
        {
            // Held only while copying the pointers, since handlers may call methods that lock mu_.
            // A handler that an earlier one unsubscribes during the same event therefore still
            // runs.
            std::lock_guard lock(mu_);
            for (const auto& [id, sub] : subs_)
                if (sub.method == ev.method && sub.session_id == ev.session_id)
                    targets.push_back(sub.handler);
            if (ev.close_marker) close_dispatched_ = true;
        }
        for (auto& h : targets) {
            try {
                (*h)(ev.params);
            } catch (...) {
                // A failing handler must not stop the delivery of later events; each
                // handler reports its own failures where it can.
            }
        }
        if (ev.close_marker) return;
    }
}

}  // namespace cdp
