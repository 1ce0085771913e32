/*
 * Checks two conversions of the register's dates: typed text into a yyyymmdd number, and a stored
 * moment into the text shown to the user.
 */
#include "register/register_time.h"

#include <gtest/gtest.h>

namespace lumbra {
namespace {

TEST(RegisterDay, TypedDays) {
    // 4294969302 is 2^32 + 2006, so a year or day that wrapped in 32 bits would pass for 2006;
    // both places must refuse it.
    struct Case {
        const char* m_Text;
        int m_nDay;  // 0: refused
    } cases[] = {
        {"2006-03-01", 20060301},
        {"1-3-2006", 20060301},
        {"01-03-2006", 20060301},
        {"18.12.2026", 20261218},
        {"18/12/2026", 20261218},
        {"1.3.2006", 20060301},
        {"1/3/2006", 20060301},
        {"29.2.2024", 20240229},
        {"31.02.2026", 0},
        {"0.3.2006", 0},
        {"2006/03/01", 0},
        {"18.12.02026", 0},
        {"29.2.2023", 0},
        {"31-2-2006", 0},
        {"1-13-2006", 0},
        {"18.12-2026", 0},
        {"2026.12.18", 0},
        {"18.12.26", 0},
        {"1-3-4294969302", 0},
        {"4294969302-3-1", 0},
        {"1-3-2006x", 0},
        {" 1-3-2006", 0},
        {"1--3-2006", 0},
        {"", 0},
        {"1-3-", 0},
        {"001-3-2006", 0},
        {"1-3-1899", 0},
    };
    for (const Case& c : cases) {
        int nDay = -1;
        EXPECT_EQ(ParseRegisterDay(c.m_Text, nDay), c.m_nDay != 0 ? 1 : 0) << c.m_Text;
        // A refused text is checked by the return value alone; what nDay then holds is left open.
        if (c.m_nDay != 0) {
            EXPECT_EQ(nDay, c.m_nDay) << c.m_Text;
        }
    }
}

TEST(RegisterDay, MomentsAsShown) {
    // The offset is not applied: 10:15 at +03:00 stays 10:15 in any time zone, and 23:59:59 loses
    // its seconds without rounding up.
    EXPECT_EQ("01.03.2006 10:15", LocalTimeShown("2006-03-01T10:15:00+03:00"));
    EXPECT_EQ("31.12.2026 23:59", LocalTimeShown("2026-12-31T23:59:59-05:00"));
    // Too short for a moment: as it is.
    EXPECT_EQ("2006-03-01", LocalTimeShown("2006-03-01"));
    EXPECT_EQ("", LocalTimeShown(""));
}

}  // namespace
}  // namespace lumbra
