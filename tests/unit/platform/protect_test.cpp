/*
 * Checks token protection, the machine id, the per-user data folder and the text of the
 * notification script. The token tests seal and open text with a key file in a temporary
 * configuration folder, so a KeyHome has to exist before the first protect call, and deleting its
 * key file plays the part of another user's key. The data folder test replaces three environment
 * variables, while the script test only searches the returned string.
 */
#include "platform/protect.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/desktop.hpp"
#include "platform/system.hpp"
#include "support/test_support.hpp"

using testing_support::TempDir;

namespace {

// Points the per-user key at a temporary configuration folder for one test.
class KeyHome {
  public:
    KeyHome() { setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1); }
    ~KeyHome() { unsetenv("XDG_CONFIG_HOME"); }
    std::filesystem::path key_file() const { return dir_.path() / "quintvale" / "token.key"; }

  private:
    // Built before the constructor's body reads its path and destroyed after the destructor's
    // body, so the variable no longer names the folder by the time this member goes.
    TempDir dir_;
};

}  // namespace

TEST(TokenProtection, RoundTripsAndKeepsTheKeyPrivate) {
    KeyHome home;
    std::string token = "EAAB-secret-token-ü";
    std::string sealed = platform::protect(token);
    EXPECT_TRUE(sealed.starts_with(platform::PROTECTED_PREFIX));
    EXPECT_EQ(sealed.find("secret"), std::string::npos);
    EXPECT_EQ(platform::unprotect(sealed), token);
    EXPECT_NE(platform::protect(token), sealed) << "every protection uses a fresh nonce";

    struct stat st {};
    ASSERT_EQ(stat(home.key_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST(TokenProtection, DamagedOrForeignValuesAreNotRecovered) {
    KeyHome home;
    std::string sealed = platform::protect("abc");
    // A character inside the text (the last ones may only carry base64 padding bits).
    std::string tampered = sealed;
    // Twenty characters past the prefix lies within the encoded text. The swap below changes the
    // character whatever it was: an 'A' becomes 'B', anything else becomes 'A'.
    size_t at = platform::PROTECTED_PREFIX.size() + 20;
    tampered[at] = tampered[at] == 'A' ? 'B' : 'A';
    EXPECT_EQ(platform::unprotect(tampered), std::nullopt);
    EXPECT_EQ(platform::unprotect("plain-token"), std::nullopt);
    // The right prefix with a body that is not base64, so recognising the prefix alone is not
    // enough.
    EXPECT_EQ(platform::unprotect(std::string(platform::PROTECTED_PREFIX) + "!!"), std::nullopt);

    // Another user's key (a new key file) cannot open it.
    std::filesystem::remove(home.key_file());
    // The sealed text is the undamaged one here, so only the missing original key can make this
    // fail.
    EXPECT_EQ(platform::unprotect(sealed), std::nullopt);
}

TEST(MachineId, IsStableAndNotTheRawOsValue) {
    auto a = platform::machine_id();
    auto b = platform::machine_id();
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a, b);
    std::ifstream in("/etc/machine-id");
    std::string raw;
    std::getline(in, raw);
    if (!raw.empty()) {
        // A substring search, so an id that is merely a piece of the raw value fails too.
        EXPECT_EQ(raw.find(*a), std::string::npos);
    }
}

TEST(UserDataRoot, FollowsLocalAppDataThenXdgThenHome) {
    struct Case {
        const char* local;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/la", "/xdg", "/h", "/la"},    {"", "/xdg", "/h", "/xdg"},
        {nullptr, "/xdg", "/h", "/xdg"}, {"", "", "/h", "/h/.local/share"},
        {nullptr, nullptr, nullptr, ""},
    };
    testing_support::EnvGuard env;
    auto set = [&](const char* name, const char* v) {
        // A null pointer unsets the variable and "" sets it to nothing. The table has both because
        // both must fall through to the next variable: an empty or unset LOCALAPPDATA with /xdg
        // gives /xdg.
        env.set(name, v ? std::optional<std::string>(v) : std::nullopt);
    };
    for (const auto& c : cases) {
        set("LOCALAPPDATA", c.local);
        set("XDG_DATA_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(platform::user_data_root().string(), c.expected);
    }
}

TEST(BalloonScript, QuotesAreDoubledOnlyInsideTheScript) {
    std::string s = platform::balloon_script("Quintvale — run finished", "it's 3 posted; $(rm) ''");
    EXPECT_NE(s.find("$n.BalloonTipTitle = 'Quintvale — run finished';"), std::string::npos);
    // The text ends in two quotes; doubled they are four, and the closing quote makes five in a
    // row. Inside single quotes PowerShell leaves $(rm) as plain text.
    EXPECT_NE(s.find("$n.BalloonTipText = 'it''s 3 posted; $(rm) '''''"), std::string::npos) << s;
    EXPECT_NE(platform::balloon_script("t", "a’b").find("'a’’b'"), std::string::npos)
        << "typographic quotes too";
    // The order matters: the script sleeps 9 seconds, longer than the 8000 ms asked for the
    // balloon, before it disposes of the icon.
    EXPECT_NE(s.find("ShowBalloonTip(8000); Start-Sleep -Seconds 9; $n.Dispose()"),
              std::string::npos);
}
