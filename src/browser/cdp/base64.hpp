// Base64 decoding of the protocol's binary fields (screenshots).
#pragma once

#include <string>
#include <string_view>

namespace cdp {

// Decodes standard base64; characters outside the alphabet are skipped.
std::string base64_decode(std::string_view in);

}  // namespace cdp
