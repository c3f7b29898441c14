// One DevTools connection: numbers the commands, runs one reader thread that hands
// replies to the callers waiting for them (each with its own deadline) and events to the
// subscribers, and routes flat sessions by `sessionId` ("" is the browser itself). When
// the transport closes, every pending command fails at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/json.hpp"
#include "browser/cdp/transport.hpp"

namespace cdp {

using app::Json;

inline constexpr std::chrono::milliseconds DEFAULT_COMMAND_TIMEOUT{30000};

class Connection {
  public:
    // Handlers run on the connection's event thread, one at a time, in arrival order.
    // They may send commands; they must not wait for later events.
    using EventHandler = std::function<void(const Json& params)>;
    using SubscriptionId = std::uint64_t;

    explicit Connection(std::unique_ptr<Transport> transport);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Sends a command and waits for its reply; gives its `result`. Throws BrowserError on
    // an error reply, TimeoutError when the deadline passes, TargetClosed when the session's
    // target is gone or goes away, ConnectionClosed when the connection is or becomes closed.
    Json call(std::string_view method, Json params = Json::object(),
              std::string_view session_id = "",
              std::chrono::milliseconds timeout = DEFAULT_COMMAND_TIMEOUT);
    // Sends the commands one after the other without waiting in between, then waits for
    // every reply; gives their results in order. Chrome still runs them in order, but the
    // round trips overlap. Throws like call() for the first command that failed, once
    // every reply is in (or its deadline has passed).
    struct Command {
        std::string method;
        Json params = Json::object();
    };
    std::vector<Json> call_all(std::vector<Command> commands, std::string_view session_id = "",
                               std::chrono::milliseconds timeout = DEFAULT_COMMAND_TIMEOUT);
    // Sends a command whose reply nobody waits for. False when it could not be sent.
    bool send(std::string_view method, Json params = Json::object(),
              std::string_view session_id = "");

    // Calls `handler` for every event `method` of that session.
    SubscriptionId subscribe(std::string method, std::string session_id, EventHandler handler);
    // Removes a subscription. Once it returns (when called from another thread than the
    // event thread), the handler is not running and will not run again.
    void unsubscribe(SubscriptionId id);
    // Runs once on the event thread after the connection has closed (at once, on the
    // calling thread, when it already has). Removable with unsubscribe.
    SubscriptionId on_close(std::function<void()> handler);

    bool closed() const;
    // Closes the transport; pending and later commands fail. Idempotent.
    void close();

  private:
    struct Pending;
    struct Event {
        std::string method;
        std::string session_id;
        Json params;
        bool close_marker = false;
    };

    // Registers and sends one command; the pending entry its reply will fill.
    std::pair<std::int64_t, std::shared_ptr<Pending>> start(std::string_view method, Json params,
                                                            std::string_view session_id);
    // Waits for the reply of a started command (until `deadline`) and gives its result.
    Json finish(std::int64_t id, const std::shared_ptr<Pending>& pending,
                std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds timeout);
    void read_loop();
    void event_loop();
    // Fails every pending command: the connection has closed.
    void fail_all_pending();
    // Fails the pending commands of a session whose target went away.
    void fail_session_pending(const std::string& session_id);

    std::unique_ptr<Transport> transport_;
    std::atomic<std::int64_t> next_id_{1};

    mutable std::mutex mu_;  // guards pending_, closed_, subs_, close_dispatched_
    std::map<std::int64_t, std::shared_ptr<Pending>> pending_;
    bool closed_ = false;
    struct Sub {
        std::string method;
        std::string session_id;
        std::shared_ptr<EventHandler> handler;
    };
    std::map<SubscriptionId, Sub> subs_;
    SubscriptionId next_sub_ = 1;
    bool close_dispatched_ = false;

    std::mutex events_mu_;  // guards events_
    std::condition_variable events_cv_;
    std::deque<Event> events_;

    std::mutex dispatch_mu_;  // held while a handler runs; unsubscribe waits on it

    std::thread reader_;
    std::thread dispatcher_;
    std::thread::id dispatcher_id_;
};

}  // namespace cdp
