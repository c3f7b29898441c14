// The HTTP client's TLS is Windows' own (Schannel, with the system's certificate store),
// not a library that would need certificate files of its own beside the program.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

TEST(Tls, LibcurlIsBuiltWithSchannel) {
    const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
    ASSERT_NE(v->ssl_version, nullptr) << "libcurl was built without TLS";
    EXPECT_NE(std::string(v->ssl_version).find("Schannel"), std::string::npos) << v->ssl_version;
    bool https = false;
    for (auto* p = v->protocols; *p; ++p) https = https || std::string(*p) == "https";
    EXPECT_TRUE(https);
}
