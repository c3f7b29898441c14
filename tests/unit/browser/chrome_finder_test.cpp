/*
 * Points QUINT_CHROME at a path and checks that find_chrome returns an existing one unchanged and
 * throws a BrowserError containing the path if it does not exist.
 */
#include "browser/cdp/chrome_finder.hpp"

#include <gtest/gtest.h>

#include "browser/cdp/browser_error.hpp"
#include "support/test_support.hpp"

using testing_support::EnvGuard;

TEST(ChromeFinder, QuintChromeWinsAndAWrongOneIsNamedInTheError) {
    {
        EnvGuard env("QUINT_CHROME", "/bin/sh");
        EXPECT_EQ(cdp::find_chrome(), "/bin/sh");
    }
    EnvGuard env("QUINT_CHROME", "/no/such/chrome");
    try {
        cdp::find_chrome();
        FAIL() << "no error";
    } catch (const cdp::BrowserError& e) {
        EXPECT_NE(std::string(e.what()).find("/no/such/chrome"), std::string::npos) << e.what();
    }
}
