// How a practice page is addressed on the main site, and its row in the pages list.
#pragma once

#include <string>
#include <vector>

#include "app/json.hpp"
#include "site_state.hpp"

namespace sandbox {

// The page's own address: origin + "/" + its vanity segment, or origin +
// "/profile.php?id=" + its id when it has none.
std::string page_url(const PracticePage& page, const std::string& origin);

// One object per page: "id", "name", "url".
app::Json page_rows(const std::vector<PracticePage>& pages, const std::string& origin);

}  // namespace sandbox
