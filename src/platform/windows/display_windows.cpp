// Windows always has the session's own desktop for the browsers' windows.
#include "platform/display.hpp"
#include "platform/system.hpp"

namespace platform {

namespace {

class SessionDisplay : public DisplayClaim {
  public:
    const std::vector<std::string>& env() const override { return env_; }

  private:
    std::vector<std::string> env_;
};

}  // namespace

std::shared_ptr<DisplayClaim> claim_display() {
    return std::make_shared<SessionDisplay>();
}

}  // namespace platform
