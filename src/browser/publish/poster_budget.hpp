// The time budget of one waiting loop of the posting flows, measured on the steady clock.
#pragma once

#include <chrono>

namespace browser {

// Seconds between two progress lines of a long wait ("still processing", "still disabled").
inline constexpr double NOTE_EVERY_S = 25;

class Budget {
  public:
    // A budget of `seconds` from now.
    explicit Budget(double seconds);
    // True while the budget has time left.
    bool left() const;
    // Seconds since the budget began.
    double elapsed() const;

  private:
    std::chrono::steady_clock::time_point start_;
    double seconds_;
};

}  // namespace browser
