// Built for both systems (tests/windows compiles it too): the addresses do not depend on
// the system the test runs on, only the native one does.
#include "bridge/file_url.hpp"

#include <gtest/gtest.h>

#include "platform/path_text.hpp"

namespace {

using bridge::PathStyle;

// Checks how native paths become file addresses: a table with explicit path styles goes through
// file_url_of, so the rules of both systems run on either one, and a real temp path goes through
// file_url.
struct UrlCase {
    const char* path;
    PathStyle style;
    const char* url;
};

const UrlCase URL_CASES[] = {
    {"/home/a b/web/index.html", PathStyle::posix, "file:///home/a%20b/web/index.html"},
    {"/tmp/#1 100%/x?.html", PathStyle::posix, "file:///tmp/%231%20100%25/x%3F.html"},
    {"/home/caf\xc3\xa9/\xc3\xbc.html", PathStyle::posix, "file:///home/caf%C3%A9/%C3%BC.html"},
    {"/a\\b:c", PathStyle::posix, "file:///a%5Cb%3Ac"},  // both are name characters there
    {"C:\\Program Files\\Quintvale\\web\\index.html", PathStyle::windows,
     "file:///C:/Program%20Files/Quintvale/web/index.html"},
    {"c:\\x\\#1 100%\\y.html", PathStyle::windows, "file:///C:/x/%231%20100%25/y.html"},
    {"D:\\Donn\xc3\xa9"
     "es\\\xc3\xbc.html",
     PathStyle::windows, "file:///D:/Donn%C3%A9es/%C3%BC.html"},
    {"\\\\Server\\share name\\web\\index.html", PathStyle::windows,
     "file://server/share%20name/web/index.html"},
    {"\\\\?\\C:\\very\\long", PathStyle::windows, "file:///C:/very/long"},
    {"\\\\?\\UNC\\srv\\s\\x", PathStyle::windows, "file://srv/s/x"},
};

TEST(FileUrl, PathsOfBothSystemsBecomeChromesAddresses) {
    for (const auto& c : URL_CASES)
        EXPECT_EQ(bridge::file_url_of(c.path, c.style), c.url) << c.path;
}

TEST(FileUrl, ThisSystemsPathsAreAbsoluteAddresses) {
    auto here = std::filesystem::temp_directory_path() / platform::u8path("a b #1") / "index.html";
    std::string url = bridge::file_url(here);
    EXPECT_TRUE(url.starts_with("file:///")) << url;
    // A raw # would start the address's fragment and cut the path short.
    EXPECT_TRUE(url.ends_with("/a%20b%20%231/index.html")) << url;
    // A backslash or %3A here would mean that a separator or the drive's colon was taken for part
    // of a name.
    EXPECT_EQ(url.find('\\'), std::string::npos) << url;
    EXPECT_EQ(url.find("%3A"), std::string::npos) << url;
}

}  // namespace
