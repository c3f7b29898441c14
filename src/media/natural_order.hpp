// Natural name order: "ep2" before "ep10", letter case ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace media {

// The sort key of a file name, encoded as bytes whose plain comparison is the natural
// order: the name is cut into runs of decimal digits and the text between them; text
// pieces compare lower-cased by character code, digit runs by their value (leading zeros
// ignored, any length), and a key that is a prefix of another sorts first. Names that
// differ only in letter case or leading zeros get equal keys.
std::string _natkey(std::string_view name);

// Sorts names by _natkey, keeping the given order among equal keys.
void natural_sort(std::vector<std::string>& names);

// Lower-cases UTF-8 text: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters.
// Bytes that are not valid UTF-8 are kept as they are.
std::string lower_text(std::string_view s);

}  // namespace media
