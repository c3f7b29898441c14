// How a file reaches the post and story composers: the launcher to click, the upload
// items of the menu it opens, and the lines and capture of the procedure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "browser/cdp/locator.hpp"

namespace browser {

struct AttachPlan {
    // Launcher lookups, in order: the first with a match gets its first match clicked.
    std::vector<cdp::Locator> launchers;
    // Texts of the upload item, in order; the first role menuitem serves when none matches.
    std::vector<std::string> item_labels;
    std::string input_line;    // logged when the page's file input took the file
    std::string chooser_line;  // logged when the page's file chooser was answered
    std::string menu_capture;  // capture tag after the search for an input or an item
};

// True when a media path is given and a file exists there.
bool media_file_exists(const std::optional<std::string>& path);

}  // namespace browser
