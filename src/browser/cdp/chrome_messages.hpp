// Conditions that Chrome reports only in words: error replies without a code of their own,
// and its start-up output. Chrome's wording is recognised here and nowhere else.
#pragma once

#include <string_view>

namespace cdp {

// An error that says the document a script ran in has gone (a navigation replaced it, or
// the frame closed), and with it every object that lived there.
bool context_gone(std::string_view message);

// An error reply that says the command's session or target no longer exists.
bool target_gone(std::string_view message);

// Chrome's start-up output when another Chrome holds the profile folder's lock.
bool profile_in_use(std::string_view output);

}  // namespace cdp
