/*
 * Checks how typed text is cut to its leading digits for two input fields, and how the network
 * address then becomes a number that fits a byte.
 */
#include "documents/field_filters.h"

#include <gtest/gtest.h>

namespace lumbra {
namespace {

TEST(FieldFilters, SerialNumberKeepsTheLeadingDigits) {
    struct Case {
        const char* m_Typed;
        const char* m_Kept;
    } cases[] = {
        {"12a34", "12"}, {"x1", ""}, {"", ""}, {"0042", "0042"}, {"7.5", "7"}, {"12 3", "12"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.m_Kept, FilterPriborNo(c.m_Typed)) << c.m_Typed;
    }
}

TEST(FieldFilters, NetworkAddressStaysAByte) {
    // A digit that would push the value past 255 ends the text: "256" keeps "25", while "1000"
    // keeps "100". Leading zeros stay in the text, so "007" is kept whole and reads as 7.
    struct Case {
        const char* m_Typed;
        const char* m_Kept;
        int m_nValue;
    } cases[] = {
        {"", "", 0},       {"0", "0", 0},      {"255", "255", 255},  {"256", "25", 25},
        {"300", "30", 30}, {"9999", "99", 99}, {"2a5", "2", 2},      {"007", "007", 7},
        {"b", "", 0},      {"25x9", "25", 25}, {"1000", "100", 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.m_Kept, FilterNetNum(c.m_Typed)) << c.m_Typed;
        EXPECT_EQ(c.m_nValue, NetNumValue(FilterNetNum(c.m_Typed))) << c.m_Typed;
    }
}

TEST(FieldFilters, StartValueTakesTheLeadingDigitsAsAByte) {
    // The start button converts whatever the field holds: a stored setting
    // may never have passed the field's check.
    EXPECT_EQ(12, NetNumValue("12abc"));
    EXPECT_EQ(0, NetNumValue("abc"));
    EXPECT_EQ(257 & 0xFF, NetNumValue("257"));
    // More digits than an integer holds: only a non-negative result is required.
    EXPECT_GE(NetNumValue("99999999999999999999"), 0);
}

}  // namespace
}  // namespace lumbra
