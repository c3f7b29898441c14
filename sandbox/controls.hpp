// The behaviour switches of the practice site: what the next visits of its pages do.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "app/json.hpp"

namespace sandbox {

// A set of named switches with defaults and allowed values (the table is in controls.cpp
// and in sandbox/README.md). Per-id switches are written "page.<id>" and "account.<id>".
class Controls {
  public:
    Controls();

    // Sets one switch from its text form; gives an error text, or "" when it was applied.
    std::string apply(std::string_view key, std::string_view value);

    // The value of a switch (its default when never set); unknown keys give null.
    const app::Json& get(std::string_view key) const;
    std::string text(std::string_view key) const;
    long long number(std::string_view key) const;
    bool flag(std::string_view key) const;
    // A duration switch in milliseconds, multiplied by the "speed" switch.
    long long scaled_ms(std::string_view key) const;

    // "ok", "suspended" or "restricted" for a page id.
    std::string page_state(const std::string& page_id) const;
    // "ok", "checkpoint", "verify", "disabled", "blocked" or "logout" for a user id.
    std::string account_state(const std::string& user_id) const;

    // Every switch with its current value.
    app::Json to_json() const;

  private:
    app::Json values_;
    std::map<std::string, std::string> page_states_;
    std::map<std::string, std::string> account_states_;
};

}  // namespace sandbox
