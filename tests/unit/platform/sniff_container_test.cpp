// Built for both systems (tests/windows compiles it too).
#include <gtest/gtest.h>

#include "platform/media_probe.hpp"

TEST(SniffContainer, ContainersAreToldByTheirFirstBytes) {
    // Heads with zero bytes get an explicit length, since a plain literal would end at the first
    // zero. The first literal is split after \x18 because the f of "ftyp" would otherwise be read
    // as another hex digit. The RIFF heads differ only from byte 8 on.
    const std::pair<std::string, const char*> cases[] = {
        {std::string("\0\0\0\x18"
                     "ftypmp42",
                     12),
         "mov,mp4,m4a,3gp,3g2,mj2"},
        {std::string("RIFF\x10\0\0\0AVI LIST", 16), "avi"},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "webp_pipe"},
        {"\x1a\x45\xdf\xa3\x9f", "matroska,webm"},
        {"GIF89a..", "gif"},
        {"\xff\xd8\xff\xe0", "jpeg_pipe"},
        {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), "wav"},
        {std::string("\0\0\x01\xba\x44", 5), "mpeg"},
        {"plain text", ""},
    };
    for (const auto& [head, name] : cases) EXPECT_EQ(platform::sniff_container(head), name) << name;
}
