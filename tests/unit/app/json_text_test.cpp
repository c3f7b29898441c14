#include "app/json_text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

using app::Json;

namespace {

// What nlohmann gives for the text: the value, or discarded when it rejects it.
Json general_parse(const std::string& text) {
    try {
        return Json::parse(text);
    } catch (const Json::exception&) {
        return Json(Json::value_t::discarded);
    }
}

std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The fast reader may leave valid text to the general parser, but whatever it reads must be
// exactly what the general parser reads, number types included; and the writer must give
// the general dump byte for byte.
void expect_same_as_general(const std::string& text) {
    SCOPED_TRACE(text);
    Json general = general_parse(text);
    auto fast = app::read_json_text(text, 300);
    if (fast) {
        ASSERT_FALSE(general.is_discarded()) << "read text the general parser rejects";
        EXPECT_EQ(fast->dump(), general.dump());
        EXPECT_EQ(fast->type(), general.type());
    }
    if (!general.is_discarded()) {
        std::string written;
        app::write_json_text(written, general);
        EXPECT_EQ(written, crlf(general.dump(2, ' ', true, Json::error_handler_t::replace)));
    }
}

const std::vector<std::string> CASES = {
    // Shapes of config.json.
    R"({"pages":[{"page_id":"1","name":"Café 🎬 کراچی","enabled":true,"reel_gap":60}],"accounts":[],"theme":"dark"})",
    R"({"a":{},"b":[],"c":[{}],"d":[[]],"e":{"f":{"g":[1,[2,[3]]]}}})",
    "  \r\n\t{ \"k\" : [ 1 , 2 ] }\r\n ",
    // Numbers: the integer kinds, their edges, doubles.
    "[0,-0,1,-1,18446744073709551615,9223372036854775807,-9223372036854775808]",
    "[18446744073709551616,-9223372036854775809,1e400,-1e400,1e-400]",
    "[0.5,-0.0,1.0,1e5,1E+5,2.5e-3,3.141592653589793,1.7976931348623157e308,5e-324]",
    "[01,1.,.5,-,+1,1e,1e+,0x10,NaN,Infinity]",
    // Strings: escapes, surrogates, control characters, UTF-8 good and bad.
    R"(["\"\\\/\b\f\n\r\t","\u0000\u001f\u007f\u00e9\u20ac","\ud83c\udfac","\uD83C\uDFAC"])",
    R"(["\ud800"])",
    R"(["\udc00"])",
    R"(["\ud800\u0041"])",
    R"(["\x"])",
    R"(["\u12"])",
    "[\"tab\there\"]",
    "[\"line\nbreak\"]",
    "[\"\x7f\"]",
    "[\"\xc3\xa9\"]",
    "[\"\xc3\"]",
    "[\"\xc0\xaf\"]",
    "[\"\xed\xa0\x80\"]",
    "[\"\xf4\x90\x80\x80\"]",
    "[\"\xe2\x82\xac\xf0\x9f\x8e\xac\"]",
    "[\"\xff\"]",
    // Literals and structure errors.
    "[true,false,null]",
    "[tru]",
    "[nul]",
    "{\"a\":1,}",
    "[1,]",
    "{\"a\" 1}",
    "{1:2}",
    "[1 2]",
    "{\"a\":1}}",
    "",
    "   ",
    "{",
    "[",
    "\"",
    "{\"a\":1} x",
    "/* c */ {}",
    "\xef\xbb\xbf{}",
    // Repeated keys: first place, last value.
    R"({"a":1,"b":2,"a":3})",
    R"({"k1":1,"k2":1,"k3":1,"k4":1,"k5":1,"k6":1,"k7":1,"k8":1,"k9":1,"k10":1,"k3":2})",
};

}  // namespace

TEST(JsonText, ReadsAndWritesExactlyAsTheGeneralParserAndDump) {
    for (const auto& text : CASES) expect_same_as_general(text);
    for (std::size_t i : {0, 1, 2, 3, 5, 7}) EXPECT_TRUE(app::read_json_text(CASES[i], 300)) << i;
}

TEST(JsonText, LongStringsWithEscapesReadAsTheGeneralParserReadsThem) {
    // A page's HTML as the browser sends it: long plain runs between escaped quotes, line
    // breaks, escaped backslashes before quotes, \u escapes and UTF-8 of every length.
    const std::vector<std::string> pieces = {"<div class=\\\"a\\\">",
                                             "\\n",
                                             "plain text of some length here ",
                                             "\\\\",
                                             "\\\\\\\"",
                                             "\\u003Cb\\u003E",
                                             "caf\xc3\xa9 ",
                                             "\xe2\x82\xac",
                                             "\xf0\x9f\x8e\xac",
                                             "\\t",
                                             "\\/",
                                             "x"};
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::string body;
        const int n = round < 10 ? 200 : 20000;
        for (int i = 0; i < n; ++i) body += pieces[rng() % pieces.size()];
        const std::string text = "{\"id\":3,\"result\":{\"value\":\"" + body + "\"},\"k\":\"" +
                                 pieces[round % pieces.size()] + "\"}";
        const Json general = general_parse(text);
        ASSERT_FALSE(general.is_discarded()) << text.substr(0, 200);
        auto fast = app::read_json_text(text, 300);
        ASSERT_TRUE(fast);
        EXPECT_EQ(*fast, general);
    }
}

TEST(JsonText, RandomlyDamagedTextsNeverReadDifferently) {
    std::mt19937 rng(20261221);
    const std::string alphabet =
        "{}[]\",:\\u0123456789abcdefEe.-+ \n\ttrufalsn\xc3\xa9\xed\xa0\x80";
    for (std::size_t seed = 0; seed < 6; ++seed) {
        const std::string& base = CASES[seed];
        for (int i = 0; i < 3000; ++i) {
            std::string text = base;
            int edits = 1 + static_cast<int>(rng() % 3);
            for (int e = 0; e < edits && !text.empty(); ++e) {
                std::size_t at = rng() % text.size();
                char c = alphabet[rng() % alphabet.size()];
                switch (rng() % 3) {
                    case 0:
                        text[at] = c;
                        break;
                    case 1:
                        text.insert(at, 1, c);
                        break;
                    default:
                        text.erase(at, 1);
                        break;
                }
            }
            expect_same_as_general(text);
            if (HasFailure()) return;
        }
    }
}

TEST(JsonText, NestingBeyondTheLimitIsLeftToTheGeneralPath) {
    EXPECT_TRUE(app::read_json_text(std::string(3, '[') + std::string(3, ']'), 3));
    EXPECT_FALSE(app::read_json_text(std::string(4, '[') + std::string(4, ']'), 3));
    EXPECT_FALSE(app::read_json_text("[{\"a\":[{}]}]", 3));
}

TEST(JsonText, MemberWriterReplacesOnlyTheMembersItTakes) {
    Json doc = Json::parse(
        R"({"pages":[{"token":"secret","name":"n"}],"accounts":[{"token":"keep"}],"token":"top"})");
    std::string out;
    app::write_json_text(out, doc,
                         [](std::string& o, std::string_view section, unsigned level,
                            std::string_view key, const Json&) {
                             if (section != "pages" || level != 2 || key != "token") return false;
                             o += "\"hidden\"";
                             return true;
                         });
    EXPECT_EQ(out,
              "{\r\n  \"pages\": [\r\n    {\r\n      \"token\": \"hidden\",\r\n      \"name\": "
              "\"n\"\r\n    }\r\n  ],\r\n  \"accounts\": [\r\n    {\r\n      \"token\": "
              "\"keep\"\r\n    }\r\n  ],\r\n  \"token\": \"top\"\r\n}");
}

TEST(JsonText, SpecialBytesAndBlanksAtEveryOffsetOfAnEightByteWord) {
    // The reader and the writer test eight bytes at a time: each byte that ends a plain run
    // (or a blank run) must be seen wherever it falls in the word.
    for (std::string special : {"\"", "\\\\", "\\n", "\x01", "\x1f", "\x7f", "\xc3\xa9", "\n"}) {
        for (std::size_t at = 0; at < 18; ++at) {
            std::string body = std::string(at, 'a') + special + std::string(9, 'b');
            expect_same_as_general("[\"" + body + "\"]");
            expect_same_as_general("{\"" + body + "\":1}");
        }
    }
    for (std::size_t at = 0; at < 18; ++at) {
        std::string blanks;
        for (std::size_t i = 0; i < at; ++i) blanks += " \t\r\n"[i % 4];
        expect_same_as_general("[" + blanks + "1" + blanks + "," + blanks + "x]");
        expect_same_as_general("[" + blanks + "1" + blanks + "]" + blanks);
    }
}

// Member keys are kept once for the process: equal keys of different documents (read or
// built, on any thread) share one text, and every key, kept or not (too long, or met once
// the kept texts are at their limit), reads, compares, copies and writes as its text.
TEST(JsonKeys, EqualKeysShareOneTextAndEveryKeyBehavesAsItsText) {
    const std::string long_key(app::json_keys::MAX_LENGTH + 1, 'k');
    const Json read = *app::read_json_text(R"({"reel_caption_mode":1,"x":2})", 10);
    const Json built = {{"reel_caption_mode", 3}};
    EXPECT_EQ(&read.begin().key(), &built.begin().key());
    std::vector<std::thread> threads;
    std::vector<const std::string*> seen(4);
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            Json j = Json::parse(R"({"x":0,"reel_caption_mode":0})");
            seen[t] = &(++j.begin()).key();
        });
    for (auto& th : threads) th.join();
    for (const auto* s : seen) EXPECT_EQ(s, &read.begin().key());

    // Enough distinct keys to pass the limit of kept texts, with the odd ones among them.
    Json many = Json::object();
    const std::size_t n = app::json_keys::MAX_COUNT + 50;
    for (std::size_t i = 0; i < n; ++i) many["key " + std::to_string(i)] = i;
    for (const std::string& k :
         {long_key, std::string(""), std::string("a\0b", 3), std::string("é\"\\")})
        many[k] = k;
    EXPECT_LE(app::json_keys::count(), app::json_keys::MAX_COUNT);
    const Json again = *app::read_json_text(many.dump(), 10);
    EXPECT_EQ(again, many);
    EXPECT_EQ(again.dump(), many.dump());
    Json copy = again;
    for (std::size_t i = 0; i < n; i += 997) EXPECT_EQ(copy.at("key " + std::to_string(i)), i);
    for (const std::string& k :
         {long_key, std::string(""), std::string("a\0b", 3), std::string("é\"\\")}) {
        EXPECT_EQ(copy.at(k), k);
        EXPECT_EQ(copy.erase(k), 1U);
        EXPECT_FALSE(copy.contains(k));
    }
    EXPECT_EQ(copy.size(), n);
    Json moved = std::move(copy);
    EXPECT_EQ(moved.at("key " + std::to_string(n - 1)), n - 1);
    EXPECT_NE(moved, many);
}

// The string cells of a large value freed on a worker thread go back to the allocator once
// released; the cells of values still alive stay where they are.
TEST(JsonCells, SlabsOfFreedStringsAreReleasedAndLiveOnesKept) {
    if (!app::JsonAllocator<std::string>::CELLS) GTEST_SKIP() << "cells are off in this build";
    Json kept = Json::array();
    for (int i = 0; i < 1000; ++i) kept.push_back("kept " + std::to_string(i));
    app::json_cells::release_free_slabs();
    const std::size_t before = app::json_cells::slab_count();
    std::thread([] {
        Json big = Json::array();
        for (int i = 0; i < 200000; ++i) big.push_back(std::to_string(i));
    }).join();
    EXPECT_GE(app::json_cells::slab_count(), before + 90);
    app::json_cells::release_free_slabs();
    EXPECT_LE(app::json_cells::slab_count(), before + 2);
    for (int i = 0; i < 1000; i += 111) EXPECT_EQ(kept[i], "kept " + std::to_string(i));
    Json again = Json::array();
    for (int i = 0; i < 50000; ++i) again.push_back(std::to_string(i));
    EXPECT_EQ(again[49999], "49999");
}
