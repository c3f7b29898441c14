/*
 * Starts the clock at construction and compares the seconds elapsed since then with a fixed
 * allowance on every query.
 */
#include "browser/publish/poster_budget.hpp"

namespace browser {

Budget::Budget(double seconds) : start_(std::chrono::steady_clock::now()), seconds_(seconds) {}

bool Budget::left() const {
    return elapsed() < seconds_;
}

double Budget::elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

}  // namespace browser
