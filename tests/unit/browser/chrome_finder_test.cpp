#include "browser/cdp/chrome_finder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "browser/cdp/browser_error.hpp"

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(ChromeFinder, QuintChromeWinsAndAWrongOneIsNamedInTheError) {
    {
        ScopedEnv env("QUINT_CHROME", "/bin/sh");
        EXPECT_EQ(cdp::find_chrome(), "/bin/sh");
    }
    ScopedEnv env("QUINT_CHROME", "/no/such/chrome");
    try {
        cdp::find_chrome();
        FAIL() << "no error";
    } catch (const cdp::BrowserError& e) {
        EXPECT_NE(std::string(e.what()).find("/no/such/chrome"), std::string::npos) << e.what();
    }
}
