#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "app/json_object.hpp"

namespace app {

// The configuration and every record that crosses a module edge keep their key order.
using Json = nlohmann::basic_json<OrderedObject>;

// One line of progress text.
using LogFn = std::function<void(std::string_view)>;
// True when long work must end early.
using StopFn = std::function<bool()>;

}  // namespace app
