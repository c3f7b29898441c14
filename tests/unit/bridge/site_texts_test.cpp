// The site texts: the built-in table, site-texts.json put ahead of it (and refused with a
// reason when bad), and the signed pack fetched by "Check updates" from a loopback server:
// kept when newer and signed, refused when older, unsigned or signed by another key. The
// pack that scripts/sign-release makes is read by the program.
#include "browser/site_texts.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "unit/bridge/api_fixture.hpp"
#include "unit/net/loopback.hpp"
#include "unit/net/release_key.hpp"

using app::Json;
using testing_support::write_file;

namespace {

// A pack as scripts/sign-release writes it, signed with `key`.
std::string pack_text(const net_test::ReleaseKey& key, const std::string& version,
                      const Json& texts, bool sign = true) {
    // The body is serialised once and travels inside the pack as a JSON string, not as a nested
    // object. The signed bytes are then exactly the ones the reader gets, whatever key order or
    // spacing another serialiser would choose.
    const std::string body =
        Json{{"version", version}, {"date", "2027-01-02"}, {"texts", texts}}.dump();
    Json pack = {{"format", "quintvale-site-texts"}, {"body", body}};
    // The signature covers PACK_HEADER followed by the body, so signing the body alone would not
    // match. With `sign` false the field is absent altogether, which is the "not signed" case
    // below.
    if (sign) pack["signature"] = key.sign_hex(std::string(browser::PACK_HEADER) + body);
    return pack.dump();
}

// Runs the API against a loopback server that serves whatever `published` holds. A test changes
// the pack on offer by assigning that string, then calls check_updates().
class SiteTexts : public bridge_test::ApiTest {
  protected:
    void SetUp() override {
        // The handler reads `published` at each request, so a new pack needs no server restart. An
        // empty string answers 404, as if no pack were published.
        server.server.Get("/site-texts-pack.json",
                          [this](const httplib::Request&, httplib::Response& res) {
                              if (published.empty()) {
                                  res.status = 404;
                                  return;
                              }
                              res.set_content(published, "application/json");
                          });
        server.start();
        // The address contains the server's base, so the server has to be started first. The
        // variable names version.json, while the pack is served from the same directory under its
        // own name.
        setenv("QUINT_UPDATE_URL", (server.base() + "/version.json").c_str(), 1);
        // Keeps per-user configuration inside the test's directory, away from the real home of
        // whoever runs the tests.
        setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
    }
    void TearDown() override {
        // The base teardown comes first, while both variables are still set.
        ApiTest::TearDown();
        unsetenv("QUINT_UPDATE_URL");
        unsetenv("XDG_CONFIG_HOME");
    }
    void start_api() {
        start(R"({"pages": []})", [this](bridge::ApiOptions& o) {
            // The program is given the public half of `key`, so packs signed with `key` pass and
            // those signed with any other key fail.
            o.updater.public_key = key.public_point();
            o.updater.executable = dir / "bin" / "quintvale";
            o.auto_analytics_loop = false;
        });
    }
    // Asks the API anew each time, so a file written just before the call shows in the answer.
    Json share() { return call("site_texts")["flows"]["reel"]["share"]; }
    // The lines "Check updates" logged about the pack.
    std::vector<std::string> check_updates() {
        call("check_updates", Json::array({true}));
        // The update check must have finished before the poll, or its lines could be missed.
        api->wait_idle();
        std::vector<std::string> out;
        const Json polled = api->poll();
        for (const auto& l : polled["lines"]) {
            std::string line = l.get<std::string>();
            // Both spellings are needed: a refusal says "site-texts pack", an accepted pack says
            // "site texts updated".
            if (line.find("site-texts") != std::string::npos ||
                line.find("site texts") != std::string::npos)
                out.push_back(line.substr(line.find(']') + 2));
        }
        return out;
    }

    net_test::Loopback server;
    net_test::ReleaseKey key;
    std::string published;
};

TEST_F(SiteTexts, TheLocalFileGoesAheadOfTheBuiltInLabelsAndABadOneIsRefusedWithItsReason) {
    start_api();
    // Taken before any local file exists, as the baseline for the merged list and for each refused
    // file.
    const Json builtin = share();
    ASSERT_EQ(builtin.front(), "Share");
    EXPECT_EQ(call("site_texts")["flows"]["schedule"]["post_option"][1], "Set date and time");

    write_file(data() / "site-texts.json", R"({"reel": {"share": ["Go live", "Share"]}})");
    Json taught = share();
    EXPECT_EQ(taught[0], "Go live");
    EXPECT_EQ(taught[1], "Share");
    // The file names two labels, but "Share" is already built in, so the list grows by one only.
    EXPECT_EQ(taught.size(), builtin.size() + 1) << "no label twice";
    EXPECT_EQ(browser::site_labels("reel", "share").front(), "Go live");

    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {R"({"reels": {"share": ["Go live"]}})", "unknown flow 'reels'"},
        {R"({"reel": {"publish": ["Go live"]}})", "unknown step 'publish' of 'reel'"},
        {R"({"reel": {"share": "Go live"}})", "'reel' / 'share' must be a list of labels"},
        {R"({"reel": {"share": [7]}})", "holds a number where a label (text) belongs"},
        {R"({"reel": {"share": ["  "]}})", "holds an empty label"},
        {R"(["reel"])", "must be an object"},
        {R"({"reel": )", "is not valid JSON"},
    };
    for (const auto& c : cases) {
        write_file(data() / "site-texts.json", c.file);
        const Json t = call("site_texts");
        const std::string refused = t["local"].value("refused", "");
        EXPECT_NE(refused.find(c.reason), std::string::npos) << c.file << " -> " << refused;
        EXPECT_NE(refused.find("the built-in texts are used"), std::string::npos);
        // A bad file is refused whole and the labels fall back to the built-in ones, not to the
        // last good file.
        EXPECT_EQ(t["flows"]["reel"]["share"], builtin) << c.file;
    }
}

TEST_F(SiteTexts, ASignedNewerPackIsKeptAndUsedAndOlderOrUnsignedOnesAreRefused) {
    start_api();
    published = pack_text(key, "3", {{"reel", {{"share", {"Go live"}}}}});
    EXPECT_EQ(check_updates(),
              std::vector<std::string>{"  site texts updated: pack v3 of 2027-01-02 in use"});
    EXPECT_EQ(share()[0], "Go live");
    EXPECT_EQ(call("site_texts")["pack"]["version"], "3");
    // The local file still comes first.
    write_file(data() / "site-texts.json", R"({"reel": {"share": ["Start"]}})");
    // The order is local file, then pack, then built-in labels.
    EXPECT_EQ(share()[0], "Start");
    EXPECT_EQ(share()[1], "Go live");

    net_test::ReleaseKey other;
    struct Case {
        std::string pack;
        const char* reason;
    };
    // Only the first pack is older than the kept v3. The next three claim version 4, so their
    // refusal cannot come from the version, and the misspelt step is correctly signed, so a valid
    // signature does not excuse bad content.
    const Case cases[] = {
        {pack_text(key, "2", {{"reel", {{"share", {"Old"}}}}}),
         "v2 of 2027-01-02 is older than the kept v3"},
        {pack_text(key, "4", {{"reel", {{"share", {"Unsigned"}}}}}, false), "not signed"},
        {pack_text(other, "4", {{"reel", {{"share", {"Other"}}}}}),
         "not signed by Quintvale's release key"},
        {pack_text(key, "4", {{"reel", {{"shared", {"Typo"}}}}}), "unknown step 'shared'"},
        {R"({"format": "something else"})", "not a site-texts pack"},
    };
    for (const auto& c : cases) {
        published = c.pack;
        const auto lines = check_updates();
        ASSERT_EQ(lines.size(), 1u) << c.reason;
        EXPECT_NE(lines[0].find("site-texts pack refused: "), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
        // Index 1, because the local file's "Start" still holds index 0.
        EXPECT_EQ(share()[1], "Go live") << "the kept pack stays";
    }
    // An equal version is neither refused nor reported, so no line is logged.
    published = pack_text(key, "3", {{"reel", {{"share", {"Go live"}}}}});
    EXPECT_TRUE(check_updates().empty()) << "the same pack again is nothing new";
}

TEST_F(SiteTexts, APackThatSignReleaseMadeIsReadByTheProgram) {
    if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl";
    const auto keyfile = dir / "release.pem";
    const auto pubfile = dir / "release-key.hex";
    const std::string script = std::string(QUINT_SOURCE_DIR) + "/scripts/sign-release";
    ASSERT_EQ(std::system((script + " --new-key " + keyfile.string() + " " + pubfile.string() +
                           " >/dev/null")
                              .c_str()),
              0);
    write_file(dir / "texts.json",
               R"({"reel": {"next": ["Continue"]}, "image": {"publish": ["Post now"]}})");
    ASSERT_EQ(std::system((script + " --texts --version 7.1 " + keyfile.string() + " " +
                           (dir / "texts.json").string() + " >/dev/null")
                              .c_str()),
              0);
    std::string hex;
    std::istringstream lines(testing_support::read_file(pubfile));
    // Skips blank lines and # comments; the last line left is the key.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') hex = line;
    std::string point;
    // Turns each pair of hex digits into one raw byte, so "1f" becomes the single byte 0x1f.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        point += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    const auto read =
        browser::read_site_pack(testing_support::read_file(dir / "site-texts-pack.json"), point);
    ASSERT_TRUE(read.pack) << read.reason;
    EXPECT_EQ(read.pack->version, "7.1");
    // No local texts are passed, so the front labels can only come from the pack.
    browser::SiteTexts t(std::nullopt, read.pack);
    EXPECT_EQ(t.labels("reel", "next").front(), "Continue");
    EXPECT_EQ(t.labels("image", "publish").front(), "Post now");
    // The same file read with a fresh, unrelated key yields no pack, so the success above depends
    // on the matching key.
    EXPECT_FALSE(browser::read_site_pack(testing_support::read_file(dir / "site-texts-pack.json"),
                                         net_test::ReleaseKey().public_point())
                     .pack);
}

}  // namespace
