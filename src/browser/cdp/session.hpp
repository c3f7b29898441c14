// A flat session on a connection: the commands of one target carry its `sessionId`.
#pragma once

#include <string>

#include "browser/cdp/connection.hpp"

namespace cdp {

// Binds a session id to a connection so that callers need not pass it along. Copies are cheap and
// interchangeable, since they hold just the pointer and the id; Keyboard keeps one of its own.
class Session {
  public:
    // The connection is borrowed, so it must outlive the session and its copies.
    Session(Connection& conn, std::string id) : conn_(&conn), id_(std::move(id)) {}

    Json call(std::string_view method, Json params = Json::object(),
              std::chrono::milliseconds timeout = DEFAULT_COMMAND_TIMEOUT) const {
        return conn_->call(method, std::move(params), id_, timeout);
    }
    std::vector<Json> call_all(std::vector<Connection::Command> commands,
                               std::chrono::milliseconds timeout = DEFAULT_COMMAND_TIMEOUT) const {
        return conn_->call_all(std::move(commands), id_, timeout);
    }
    bool send(std::string_view method, Json params = Json::object()) const {
        return conn_->send(method, std::move(params), id_);
    }
    // Passes the session id along as the filter. The returned id is given back through
    // connection().unsubscribe, as Session has no counterpart.
    Connection::SubscriptionId subscribe(std::string method,
                                         Connection::EventHandler handler) const {
        return conn_->subscribe(std::move(method), id_, std::move(handler));
    }
    Connection& connection() const { return *conn_; }
    const std::string& id() const { return id_; }

  private:
    Connection* conn_;
    std::string id_;
};

}  // namespace cdp
