#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <set>

#include "app/json.hpp"
#include "browser/account/page_discovery.hpp"
#include "fixtures/discovery/big_home.hpp"
#include "support/test_support.hpp"

using browser::DiscoveredPage;
using browser::LinkPair;
using browser::PageMap;

namespace {

const std::string ORIGIN = "https://www.facebook.com";

std::string fixture(const std::string& name) {
    return testing_support::read_file(std::filesystem::path(QUINT_SOURCE_DIR) /
                                      "tests/fixtures/discovery" / name);
}

std::vector<DiscoveredPage> walk(const std::vector<LinkPair>& links,
                                 const std::string& origin = ORIGIN) {
    PageMap map;
    browser::take_links(links, origin, map);
    return map.pages();
}

}  // namespace

TEST(Discovery, HomeDocumentGivesAssetPagesThenGraphPagesWithDecodedNames) {
    PageMap map;
    browser::grab_document(fixture("home.html"), map);
    std::vector<DiscoveredPage> want{
        {"1001", "Quintvale Practice Caf\u00e9"},
        {"1002", "Say \"Hello\" Daily"},
        {"1003", "Back\\Slash Studio"},
        // Not a valid JSON string body: kept exactly as the document has it.
        {"1004", "Broken \\x Escape"},
        // The GraphQL shape is read after every asset entry, although it comes first in
        // the document; its duplicate of 1001 does not replace the asset name.
        {"5005", "Graph Only Art"},
    };
    EXPECT_EQ(map.pages(), want);
}

TEST(Discovery, BusinessIdsAreDistinctInFirstSeenOrderAndAtLeastSixDigits) {
    EXPECT_EQ(browser::business_ids(fixture("home.html")),
              (std::vector<std::string>{"1090000000000", "1090000000001", "2345678901"}));
    EXPECT_TRUE(browser::business_ids("<p>business_id=12345 and no other</p>").empty());
}

TEST(Discovery, ListWalkCarriesTheNameLinkToTheIdLinksOfItsRow) {
    auto pages = walk({
        {"/latest/inbox/all?asset_id=900", "Messages"},  // before any name: named by its id
        {"https://www.facebook.com/", "Home"},
        {"https://www.facebook.com/discover", "Discover"},  // a skip word keeps no name
        {"https://facebook.com/cafe.one/", "Caf\u00e9 One"},
        {"https://business.facebook.com/latest/inbox/all?asset_id=901", "Messages"},
        {"https://business.facebook.com/latest/ad_center/?page_id=901", "Promote"},
        {"https://www.facebook.com/profile.php?id=902", ""},  // avatar: no text
        {"https://www.facebook.com/profile.php?id=902", "Second Page"},
        {"https://www.facebook.com/profile.php?id=902", "Unread messages · 2"},
        {"https://www.facebook.com/profile.php?id=902", "A/B Tests"},  // holds a "/"
        {"https://www.facebook.com/profile.php?id=902", "Messages"},
        {"https://business.facebook.com/latest/ad_center/?page_id=902&asset_id=77", "Promote"},
        {"http://www.facebook.com/ab", "Too Short"},  // a segment of two: an id-less other link
        {"https://www.facebook.com/groups/x", "Two Segments"},
        {"https://business.facebook.com/x?asset_id=903", "Promote"},
        {"https://business.facebook.com/x?asset_id=901", "Messages"},  // seen before: kept
    });
    std::vector<DiscoveredPage> want{
        {"900", "900"}, {"901", "Caf\u00e9 One"}, {"902", "Second Page"}, {"903", "Second Page"}};
    EXPECT_EQ(pages, want);
}

TEST(Discovery, NameLinksFollowTheConfiguredOriginWithItsPort) {
    const std::string local = "http://127.0.0.1:8123";
    auto pages = walk({{"http://127.0.0.1:8123/karachi.kitchen.4", "Karachi Kitchen"},
                       {"http://127.0.0.1:8123/business/latest/inbox/all?asset_id=11", "Messages"},
                       {"http://127.0.0.1:9999/other.page", "Other Port"},
                       {"http://127.0.0.1:8123/business/latest/inbox/all?asset_id=12", "Messages"}},
                      local);
    EXPECT_EQ(pages,
              (std::vector<DiscoveredPage>{{"11", "Karachi Kitchen"}, {"12", "Karachi Kitchen"}}));
}

TEST(Discovery, HomeNamesWinOverListNames) {
    PageMap map;
    browser::grab_document(R"({"asset_type":"PAGE","asset_id":"42","name":"Home \u00c9dition"})",
                           map);
    browser::take_links({{"https://www.facebook.com/list.name", "List Edition"},
                         {"https://business.facebook.com/x?asset_id=42", "Messages"},
                         {"https://business.facebook.com/x?asset_id=43", "Messages"}},
                        ORIGIN, map);
    EXPECT_EQ(map.pages(),
              (std::vector<DiscoveredPage>{{"42", "Home \u00c9dition"}, {"43", "List Edition"}}));
}

TEST(Discovery, ProgressLineAtEachNewMultipleOfTwenty) {
    struct Case {
        std::size_t last, now;
        const char* line;
    };
    const Case cases[] = {
        {18, 23, "    …23 pages so far"}, {23, 39, nullptr}, {39, 41, "    …41 pages so far"},
        {19, 20, "    …20 pages so far"}, {0, 19, nullptr},  {18, 61, "    …61 pages so far"}};
    for (const auto& c : cases) {
        auto line = browser::progress_line(c.last, c.now);
        if (c.line)
            EXPECT_EQ(line, std::optional<std::string>(c.line)) << c.last << "->" << c.now;
        else
            EXPECT_EQ(line, std::nullopt) << c.last << "->" << c.now;
    }
}

namespace {

// What RE2's own leftmost search finds, one match after the other: the reference the
// faster home parse must agree with.
std::vector<DiscoveredPage> reference_pages(const std::string& html) {
    std::vector<DiscoveredPage> out;
    std::set<std::string> seen;
    for (auto pattern : {browser::PAGE_RE, browser::PAGE_RE_GQL}) {
        RE2 re(re2::StringPiece(pattern.data(), pattern.size()));
        re2::StringPiece input(html);
        std::string id, name;
        while (RE2::FindAndConsume(&input, re, &id, &name)) {
            std::string decoded = name;
            try {
                decoded = app::Json::parse("\"" + name + "\"").get<std::string>();
            } catch (const std::exception&) {
            }
            if (seen.insert(id).second) out.push_back({id, decoded});
        }
    }
    return out;
}

std::vector<std::string> reference_businesses(const std::string& html) {
    RE2 re(re2::StringPiece(browser::BUSINESS_ID_RE.data(), browser::BUSINESS_ID_RE.size()));
    re2::StringPiece input(html);
    std::vector<std::string> out;
    std::string id;
    while (RE2::FindAndConsume(&input, re, &id))
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    return out;
}

}  // namespace

TEST(Discovery, HomeParseFindsWhatTheLeftmostSearchFinds) {
    const std::string asset = R"("asset_type":"PAGE","asset_id":")";
    const std::string gql = R"("__typename":"Page","business_object_id":")";
    std::vector<std::string> docs{
        fixture("home.html"),
        fixture("list.html"),
        // A prefix whose rest does not match, then one that does right behind it.
        asset + R"(12x","name":"No")" + asset + R"(77","name":"Yes"})",
        // A prefix inside a name: the name ends at its first unescaped quote, so the inner
        // entry is found only if it lies after the end of the outer match.
        asset + R"(1","name":"a \")" + asset + R"(2\",\"name\":\"b"})" + asset +
            R"(3","name":"c"})",
        // Escapes of every kind, bytes beyond ASCII, surrogates, broken escapes.
        asset + R"(4","name":"tab\t nl\n sl\/ \u00e9\u4e2d caf)" + "\xc3\xa9" + R"("})" + asset +
            R"(5","name":"\ud83d\ude00 pair"})" + asset + R"(6","name":"lone \ud83d"})" + asset +
            R"(7","name":"bad \q and \u12"})" + gql + R"(8","name":"ctl )" + "\x01" + R"("})",
        // Cut off at the end: no closing quote.
        asset + R"(9","name":"open)",
        asset + R"(10","name":""})" + asset.substr(0, 10),
        R"(business_id=1234567 business_id":"123 business_id\"://7654321 business_id)",
        // Bytes that are not well-formed UTF-8, in a name and after a backslash: a stray
        // continuation byte, 0xFF, an overlong form, a surrogate, past U+10FFFF, cut off;
        // and well-formed ones of two and four bytes.
        asset + "11\",\"name\":\"a\x80\"}" + asset + "12\",\"name\":\"\xff\"}" + asset +
            "13\",\"name\":\"\xc0\x80\"}" + asset + "14\",\"name\":\"\xed\xa0\x80\"}" + gql +
            "15\",\"name\":\"\xf4\x90\x80\x80\"}" + gql + "16\",\"name\":\"\xe4\xb8\"}" + asset +
            "17\",\"name\":\"\\\xc3\xa9 \xf0\x9f\x98\x80\"}" + asset +
            "18\",\"name\":\"x\\\xff\"}" + gql + "19\",\"name\":\"\xc3\xa9\"}",
        // A backslash before a line feed ends no match; a raw line feed, carriage return or
        // NUL in the body is kept; a backslash last in the text.
        asset + "20\",\"name\":\"a\\\nb\"}" + asset + "21\",\"name\":\"a\nb\rc\"}" + asset +
            "29\",\"name\":\"" + std::string(1, '\0') + "\\" + std::string(1, '\0') + "\"}" +
            asset + "22\",\"name\":\"\\",
        // Each shape inside the other's name: the two searches go on independently.
        asset + R"(23","name":")" + gql + R"(24","name":"y"})" + gql + R"(25","name":")" + asset +
            R"(26","name":"z"})",
        // Separator runs, too few digits, a literal right behind a failed one, near misses
        // of the first and last byte.
        R"(business_id\\":"=/1234567 business_id=12345 business_idbusiness_id=2345678)"
        R"( business_id=business_id=3456789 busineXX_id=4567890 business_id=123456business_id:7)",
    };
    // The same entries at every offset from a block boundary, and last in the text.
    for (std::size_t pad = 0; pad < 48; ++pad)
        docs.push_back(std::string(pad, 'P') + asset + R"(27","name":"n"})" +
                       std::string(pad % 5, '"') + gql + R"(28","name":"m")" +
                       " business_id=" + std::to_string(1000000 + pad));
    for (const auto& doc : docs) {
        PageMap map;
        browser::grab_document(doc, map);
        EXPECT_EQ(map.pages(), reference_pages(doc)) << doc.substr(0, 200);
        EXPECT_EQ(browser::business_ids(doc), reference_businesses(doc)) << doc.substr(0, 200);
    }
}

TEST(Discovery, HomeParseOfTheGeneratedHomesFindsWhatTheLeftmostSearchFinds) {
    struct Case {
        const char* what;
        std::string html;
        std::size_t pages;
    };
    const Case cases[] = {{"sparse", discovery_fixture::sparse_home(), 400},
                          {"dense", discovery_fixture::dense_home(), 4000}};
    for (const auto& c : cases) {
        PageMap map;
        browser::grab_document(c.html, map);
        EXPECT_EQ(map.size(), c.pages) << c.what;
        EXPECT_EQ(map.pages(), reference_pages(c.html)) << c.what;
        EXPECT_EQ(browser::business_ids(c.html), std::vector<std::string>{"1090000000000"})
            << c.what;
    }
}
