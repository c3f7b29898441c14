// In-page scripts of the browser flows, kept as .js files beside the flows that run them
// and embedded at build time (each file says what its script does and what it gives back).
#pragma once

#include <string_view>

namespace browser {

std::string_view page_discovery_links_script();   // page_discovery_links.js
std::string_view page_discovery_scroll_script();  // page_discovery_scroll.js
std::string_view poster_scroll_to_end_script();   // poster_scroll_to_end.js
std::string_view poster_refusal_probe_script();   // poster_refusal_probe.js
std::string_view poster_press_probe_script();     // poster_press_probe.js

}  // namespace browser
