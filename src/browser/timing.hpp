// The machine timing scale: every fixed wait of the browser operations is multiplied by
// SPEED, measured once from the processor count and memory, or forced by QUINT_SPEED.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace browser {

// The factor, fixed at first use.
double SPEED();
// True exactly when QUINT_DEBUG is "1".
bool DEBUG_CAPTURE();

// ms * SPEED, truncated toward zero.
long long _w(long long ms);
// sec * SPEED.
double _ws(double sec);
// The delay between two typed keys: _w(ms) as a duration.
std::chrono::milliseconds key_delay(long long ms);
// Sleeps this thread for `ms` milliseconds (already scaled by the caller).
void wait_ms(long long ms);

// The machine factor from the processor count and the memory (GiB).
double _perf_factor();
double perf_factor_for(std::optional<unsigned> cpus, std::optional<double> mem_gib);
// SPEED from a QUINT_SPEED value and a machine factor.
double speed_from(const std::optional<std::string>& env_value, double machine_factor);

}  // namespace browser
