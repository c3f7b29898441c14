// The fault programs' tally of failed checks: each failure is printed as "FAIL: ..." and
// counted for the summary line and the exit status. Past the first 20 failures only the
// count grows, so that a flood stays readable.
#pragma once

#include <iostream>
#include <string>

namespace testing_support {

// How many checks of this program have failed.
inline int failures = 0;

inline void fail(const std::string& what) {
    ++failures;
    if (failures <= 20) std::cerr << "FAIL: " << what << "\n";
}

inline void expect(bool ok, const std::string& what) {
    if (!ok) fail(what);
}

}  // namespace testing_support
