#include "procedure/engine_setup.h"

#include <gtest/gtest.h>

namespace lumbra {
namespace {

// Both front ends turn --countdown-seconds into the two countdowns here: the
// current-value countdown follows a shorter archive one and stops at its own
// length for a longer one.
TEST(ShortCountdowns, TheCurrentCountdownIsAtMostTheArchiveOneAndItsOwn) {
    struct Case {
        int m_nSeconds;
        int m_nArchive;
        int m_nCurrent;
    };
    const Case cases[] = {
        {0, 0, 0},
        {1, 1, 1},
        {kCurrentCountdownSeconds - 1, kCurrentCountdownSeconds - 1, kCurrentCountdownSeconds - 1},
        {kCurrentCountdownSeconds, kCurrentCountdownSeconds, kCurrentCountdownSeconds},
        {kCurrentCountdownSeconds + 1, kCurrentCountdownSeconds + 1, kCurrentCountdownSeconds},
        {kArchiveCountdownSeconds, kArchiveCountdownSeconds, kCurrentCountdownSeconds},
        {9999, 9999, kCurrentCountdownSeconds},
    };
    for (const Case& c : cases) {
        EngineSetup setup;
        setup.m_nPortHM21 = 3;
        setup.m_ReportPath = "/tmp/report.htm";
        SetShortCountdowns(setup, c.m_nSeconds);
        EXPECT_EQ(setup.m_nArchiveSeconds, c.m_nArchive) << c.m_nSeconds;
        EXPECT_EQ(setup.m_nCurrentSeconds, c.m_nCurrent) << c.m_nSeconds;
        // Nothing else of the set-up is touched.
        EXPECT_EQ(setup.m_nPortHM21, 3);
        EXPECT_EQ(setup.m_ReportPath, "/tmp/report.htm");
    }
}

}  // namespace
}  // namespace lumbra
