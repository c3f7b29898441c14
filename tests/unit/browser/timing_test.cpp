#include "browser/timing.hpp"

#include <gtest/gtest.h>

using browser::perf_factor_for;
using browser::speed_from;

TEST(Timing, QuintSpeedValueOrMachineFactor) {
    struct Case {
        std::optional<std::string> env;
        double want;
    };
    const double machine = 1.25;
    const Case cases[] = {
        {std::nullopt, machine}, {"", machine},    {"   ", machine},
        {" 1.5 ", 1.5},          {"5", 5.0},       {"fast", machine},
        {"1.5x", machine},       {"0.02", 0.02},   {"\t2\n", 2.0},
        {"nan", machine},        {"inf", machine},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(speed_from(c.env, machine), c.want)
            << "QUINT_SPEED=" << c.env.value_or("(unset)");
}

TEST(Timing, MachineFactorTable) {
    struct Case {
        std::optional<unsigned> cpus;
        std::optional<double> gib;
        double want;
    };
    const Case cases[] = {
        {2, 4.0, 2.0},
        {2, 8.0, 1.75},
        {2, 16.0, 1.6},
        {1, 2.0, 2.0},
        {4, 4.0, 1.75},
        {4, 6.0, 1.4},
        {3, 32.0, 1.25},
        {6, 4.0, 1.5},
        {6, 8.0, 1.15},
        {7, 12.0, 1.0},
        {8, 4.0, 1.5},
        {8, 8.0, 1.15},
        {8, 15.9, 1.0},
        {8, 16.0, 0.8},
        {64, 256.0, 0.8},
        // Unknown processor count counts as 2, unknown memory as 8 GiB.
        {std::nullopt, 16.0, 1.6},
        {8, std::nullopt, 1.15},
        {std::nullopt, std::nullopt, 1.75},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(perf_factor_for(c.cpus, c.gib), c.want)
            << "cpus=" << (c.cpus ? std::to_string(*c.cpus) : "?")
            << " gib=" << (c.gib ? std::to_string(*c.gib) : "?");
}
