#include "browser/timing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "app/json_util.hpp"
#include "platform/system.hpp"

namespace browser {

void wait_ms(long long ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

double perf_factor_for(std::optional<unsigned> cpus_in, std::optional<double> mem_in) {
    unsigned cpus = cpus_in.value_or(2);
    double mem = mem_in.value_or(8.0);
    double f = 1.0;
    if (cpus <= 2)
        f += 0.6;
    else if (cpus <= 4)
        f += 0.25;
    if (mem <= 4.0)
        f += 0.5;
    else if (mem <= 8.0)
        f += 0.15;
    if (cpus >= 8 && mem >= 16.0) f = 0.8;
    f = std::clamp(f, 0.7, 2.0);
    return std::round(f * 100.0) / 100.0;
}

double _perf_factor() {
    std::optional<double> gib;
    if (auto bytes = platform::physical_memory_bytes())
        gib = static_cast<double>(*bytes) / 1073741824.0;
    return perf_factor_for(platform::cpu_count(), gib);
}

double speed_from(const std::optional<std::string>& env_value, double machine_factor) {
    if (!env_value) return machine_factor;
    std::string t = app::trim(*env_value);
    if (t.empty()) return machine_factor;
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || !std::isfinite(v)) return machine_factor;
    return v;
}

double SPEED() {
    static const double speed = speed_from(platform::env("QUINT_SPEED"), _perf_factor());
    return speed;
}

bool DEBUG_CAPTURE() {
    static const bool on = platform::env("QUINT_DEBUG").value_or("") == "1";
    return on;
}

long long _w(long long ms) {
    // A zero or negative factor means no fixed waits at all.
    double v = static_cast<double>(ms) * SPEED();
    return v <= 0 ? 0 : static_cast<long long>(v);
}

double _ws(double sec) {
    return sec * SPEED();
}

std::chrono::milliseconds key_delay(long long ms) {
    return std::chrono::milliseconds(_w(ms));
}

}  // namespace browser
