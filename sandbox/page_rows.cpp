/*
 * Turns practice pages into addresses and JSON rows; the rows keep the order of the input, and no
 * pages give an empty array.
 */
#include "page_rows.hpp"

namespace sandbox {

std::string page_url(const PracticePage& page, const std::string& origin) {
    return page.slug.empty() ? origin + "/profile.php?id=" + page.id : origin + "/" + page.slug;
}

app::Json page_rows(const std::vector<PracticePage>& pages, const std::string& origin) {
    app::Json rows = app::Json::array();
    for (const auto& p : pages)
        rows.push_back({{"id", p.id}, {"name", p.name}, {"url", page_url(p, origin)}});
    return rows;
}

}  // namespace sandbox
