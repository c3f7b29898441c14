/*
 * Exercises the platform layer and the choice of data folder against the real system: sealed
 * tokens, folders on disk, registry, environment and library loading. Most checks compare a
 * platform call with a fixed value or with what the Windows API itself reports. The tests need no
 * order among themselves, but they touch state of the whole process and the folder of the
 * executable, so environment changes are bound to a scope and the files made there are removed
 * again.
 */
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>

#include "app/paths.hpp"
#include "platform/error.hpp"
#include "platform/path_text.hpp"
#include "platform/protect.hpp"
#include "platform/shared_library.hpp"
#include "platform/system.hpp"
#include "win_test_support.hpp"

using wintest::ScopedEnv;
using wintest::TempDir;

TEST(TokenProtection, DpapiRoundTripAndDamagedValues) {
    std::string token = "EAAB-secret-token-\xc3\xbc";
    std::string sealed = platform::protect(token);
    EXPECT_TRUE(sealed.starts_with(platform::PROTECTED_PREFIX));
    EXPECT_EQ(sealed.find("secret"), std::string::npos);
    EXPECT_EQ(platform::unprotect(sealed), token);
    EXPECT_EQ(platform::unprotect(platform::protect("")), "");

    std::string tampered = sealed;
    size_t at = sealed.size() - 8;  // inside the signature at the end of the blob
    // Writing a fixed letter would change nothing whenever that letter already stood there;
    // picking the other one guarantees a damaged value.
    tampered[at] = tampered[at] == 'A' ? 'B' : 'A';
    // Failure must be nullopt and not "", since "" is the valid result for a sealed empty token.
    for (const std::string& bad :
         {tampered, std::string("plain-token"), std::string(platform::PROTECTED_PREFIX) + "!!",
          std::string(platform::PROTECTED_PREFIX) + "QUJD"})
        EXPECT_EQ(platform::unprotect(bad), std::nullopt) << bad;
}

TEST(DataFolder, FromLocalAppDataElseBesideTheExecutable) {
    TempDir local(L"Local \xe9t\xe9");
    const auto app_dir = platform::executable_dir();
    const auto beside = app_dir / "Quintvale";
    // A folder left by an earlier run would let the is_directory check pass without anything being
    // created.
    std::filesystem::remove_all(beside);
    // A file where a folder should be created makes that folder impossible.
    TempDir blocked;
    wintest::write_bytes(blocked.path() / "Quintvale", "x");

    struct Case {
        std::optional<std::wstring> local;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {local.path().wstring(), local.path() / "Quintvale"},
        {std::wstring(), beside},
        {std::nullopt, beside},
        {blocked.path().wstring(), beside},
    };
    // The empty value comes first of the three that fall back, so it shows the folder being
    // created; the two after it find it in place.
    for (const auto& c : cases) {
        ScopedEnv env(L"LOCALAPPDATA", c.local);
        EXPECT_EQ(app::resolve_data_dir(), c.expected) << (c.local ? "set" : "unset");
        EXPECT_TRUE(std::filesystem::is_directory(c.expected));
    }
    // The folder has to go first: a file of the same name cannot be opened over it, and
    // write_bytes would not report that.
    std::filesystem::remove_all(beside);

    // When even the executable's folder cannot hold "Quintvale", that folder itself is used.
    wintest::write_bytes(beside, "x");
    {
        ScopedEnv env(L"LOCALAPPDATA", std::nullopt);
        EXPECT_EQ(app::resolve_data_dir(), app_dir);
    }
    std::filesystem::remove(beside);
}

TEST(System, MachineFacts) {
    auto id = platform::machine_id();
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->size(), 16u);
    EXPECT_EQ(platform::machine_id(), id);
    wchar_t raw[128];
    // RegGetValueW counts in bytes, so this is 256 for the 128 two-byte characters.
    DWORD size = sizeof raw;
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                           RRF_RT_REG_SZ, nullptr, raw, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(platform::path_text(raw).find(*id), std::string::npos) << "never the raw value";

    ASSERT_TRUE(platform::cpu_count().has_value());
    EXPECT_GE(*platform::cpu_count(), 1u);
    ASSERT_TRUE(platform::physical_memory_bytes().has_value());
    // 64 MiB, low enough for real machines yet high enough to catch a wrong unit: 16 GiB given in
    // KiB would be 16,777,216, below the 67,108,864 required.
    EXPECT_GT(*platform::physical_memory_bytes(), 64ull << 20);
    EXPECT_FALSE(platform::is_remote_session());
    EXPECT_EQ(platform::executable_dir().filename(), std::filesystem::path(L"build-windows"));
}

TEST(System, EnvironmentIsReadAsUtf8) {
    ScopedEnv set(L"QV_TEST_VALUE", L"caf\xe9 \x4e2d");
    EXPECT_EQ(platform::env("QV_TEST_VALUE"), "caf\xc3\xa9 \xe4\xb8\xad");
    ScopedEnv empty(L"QV_TEST_EMPTY", L"");
    // GetEnvironmentVariableW returns 0 for an empty and for an unset variable; only the last
    // error tells them apart.
    EXPECT_EQ(platform::env("QV_TEST_EMPTY"), "");
    ScopedEnv unset(L"QV_TEST_UNSET", std::nullopt);
    EXPECT_EQ(platform::env("QV_TEST_UNSET"), std::nullopt);
}

TEST(SharedLibrary, LoadsFindsSymbolsOrSaysWhyNot) {
    EXPECT_EQ(platform::shared_library_name("avformat", 59), "avformat-59.dll");
    const platform::SharedLibrary kernel32("kernel32.dll");
    auto tick_count = reinterpret_cast<ULONGLONG(WINAPI*)()>(kernel32.symbol("GetTickCount64"));
    EXPECT_GT(tick_count(), 0u);

    try {
        kernel32.symbol("QuintvaleNoSuchExport");
        // Without this a lookup that returns normally would pass unnoticed, as the checks sit in
        // the handler.
        ADD_FAILURE() << "a missing export was found";
    } catch (const platform::PlatformError& e) {
        EXPECT_NE(std::string(e.what()).find("QuintvaleNoSuchExport"), std::string::npos)
            << e.what();
    }
    try {
        platform::SharedLibrary missing("quintvale-missing-1.dll");
        ADD_FAILURE() << "a missing library was loaded";
    } catch (const platform::PlatformError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot load quintvale-missing-1.dll: "),
                  std::string::npos)
            << e.what();
    }
}
