// Reading the pages of public Google Drive: folder links, the embedded folder view, and
// the confirmation page that stands before a large file. Pure text functions, no network.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace media {

// True when `id` holds only the characters of Drive ids (A-Z a-z 0-9 _ -) and is 10 to 200
// characters long. Nothing else may be placed into a request address.
bool valid_drive_id(std::string_view id);

// The folder id and resource key (empty when none) of a folder link: ".../folders/ID",
// "...?id=ID", or a bare id. Absent when no valid id is found.
struct FolderRef {
    std::string id;
    std::string resource_key;
};
std::optional<FolderRef> parse_folder_link(std::string_view url);

// One child of a folder as the embedded folder view lists it.
struct FolderChild {
    enum class Kind { file, folder };
    Kind kind = Kind::file;
    std::string id;
    std::string resource_key;  // empty when the link carries none
    std::string name;          // unescaped, safe as one path component
};
// The children of an embedded-folder-view page, in page order, each id once. Native
// documents (document, spreadsheet, presentation links) are left out: they are no media.
std::vector<FolderChild> parse_folder_view(std::string_view html);

// Where the "download anyway" step of a warning page leads: the query parameters of its
// form (action query merged with the hidden inputs, form values winning) or of its legacy
// "/uc?export=download" link, and whether they belong to the legacy "/uc" endpoint.
struct ConfirmStep {
    bool legacy_uc = false;
    std::vector<std::pair<std::string, std::string>> params;
};
std::optional<ConfirmStep> parse_confirm_step(std::string_view html);

// HTML character references (&amp; &#39; &#x2F; ...) replaced by their UTF-8 text.
std::string html_unescape(std::string_view text);

// A Drive name made safe as one file-name component: path separators, the characters
// Windows forbids in names and control characters become "_", blanks at the ends go.
// Empty when nothing usable is left ("", "." and "..").
std::string safe_component(std::string_view name);

}  // namespace media
