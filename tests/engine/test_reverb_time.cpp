#include "engine/HV_ReverbTime.h"
#include "engine/HV_HallGeometry.h"
#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
TEST(ReverbTimeProbe, Print)
{
    for (int p = 1; p <= 13; ++p)
    {
        auto t0 = std::chrono::steady_clock::now();
        const auto r = hv_hall::reference(p);
        double a = HV_ReverbTime::midBandSecondsAtUnitDamping(r.x, r.y, 44100.0);
        auto t1 = std::chrono::steady_clock::now();
        double b = HV_ReverbTime::midBandSecondsAtUnitDamping(r.x, r.y, 48000.0);
        std::printf("%d %.4f %.4f %.4f %.1f ms\n", p, a, b, a / 0.3, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
}
