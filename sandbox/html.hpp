// Building the practice site's HTML documents from the embedded page fragments.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

#include "app/json.hpp"

namespace sandbox {

// Text made safe for HTML element content and double-quoted attribute values.
std::string html_escape(std::string_view text);

// JSON text that can stand inside a <script> element: pure ASCII (other characters as \u
// escapes, as the real site writes them), and every "<" written \u003c, so no value (a page
// name typed by a user, say) can close the element.
std::string script_json(const app::Json& value);

// The embedded fragment `name` with each {{key}} replaced by its value (values are put in
// as they are: escape them first). An unknown fragment throws std::out_of_range.
std::string fill(std::string_view name, const std::map<std::string, std::string>& vars = {});

// A whole document: the practice-site banner, `body`, the page's settings as window.QV and
// the embedded scripts named, in order.
std::string document(std::string_view title, std::string_view body, const app::Json& config,
                     std::initializer_list<std::string_view> scripts = {});

}  // namespace sandbox
