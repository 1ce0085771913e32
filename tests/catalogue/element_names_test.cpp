/*
 * Pins down the element name tables: their exact bytes, their slot layout and the way they are
 * searched. Names mix Latin and Cyrillic letters that can look alike, so the checks compare bytes
 * or look for known slots. FindElementName returns the first matching index or -1, and
 * IsElementInList answers whether a name is among the first entries of a list, up to the given
 * count.
 */
#include "catalogue/element_names.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/pty_peer.h"

namespace lumbra {
namespace {

using test::Bytes;
using test::Hex;

Bytes BytesOf(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// The mixed-alphabet names, written out as bytes so that a look-alike letter
// typed into the tables cannot pass.
TEST(ElementNames, MixedNamesHaveTheirExactBytes) {
    struct Case {
        int m_Slot;
        Bytes m_Bytes;
    };
    // In Windows-1251 the Cyrillic letters here lie above 0xC0 and the Latin ones below 0x80. Slot
    // 11 is thus a Latin M (4D) followed by a Cyrillic г (E3).
    const Case cases[] = {
        {11, {0x4D, 0xE3, 0x2E, 0x31}},
        {33, {0x4D, 0xE3, 0x2E, 0x32}},
        {12, {0x51, 0xEE, 0x2E, 0x31}},
        {34, {0x51, 0xEE, 0x2E, 0x32}},
        {13, {0x51, 0xE3, 0x2E, 0x31}},
        {35, {0x51, 0xE3, 0x2E, 0x32}},
        {15, {0x74, 0xF5}},
        {16, {0x74, 0x61}},
        {17, {0x42, 0xCD, 0x50, 0x2E, 0x31}},
        {39, {0x42, 0xCD, 0x50, 0x2E, 0x32}},
        {18, {0x42, 0x4F, 0x43, 0x2E, 0x31}},
        {40, {0x42, 0x4F, 0x43, 0x2E, 0x32}},
        {44, {0xCD, 0xD1, 0x2E, 0x31}},
        {45, {0xCD, 0xD1, 0x2E, 0x32}},
        {46, {0xCD, 0xD1, 0xE2, 0x32, 0x2E, 0x31}},
        {47, {0xCD, 0xD1, 0xE2, 0x32, 0x2E, 0x32}},
        {37, {}},
        {38, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hex(BytesOf(StrActElements[c.m_Slot])), Hex(c.m_Bytes)) << "slot " << c.m_Slot;
    }
}

TEST(ElementNames, InputTwoRepeatsInputOneAtOffset22) {
    // Mг.1 in slot 11, for example, must have Mг.2 in slot 33.
    for (int i = 0; i < 22; ++i) {
        std::string one = StrActElements[i];
        std::string two = StrActElements[i + 22];
        // Their counterparts, slots 37 and 38, are left empty instead of being closed up, so the
        // offset of 22 also holds for the names after them.
        if (i == 15 || i == 16) {  // tх and ta are common to the calculator
            EXPECT_EQ(two, "") << i;
            continue;
        }
        ASSERT_EQ(one.back(), '1') << one;
        EXPECT_EQ(one.substr(0, one.size() - 1) + "2", two) << i;
    }
    EXPECT_STREQ(StrActElements[48], "DI");
    EXPECT_STREQ(StrActElements[49], "P3");
}

TEST(ElementNames, ListsHoldOnlyCatalogueNamesAndEndInTheOptionalName) {
    struct List {
        const char* const* m_pNames;
        int m_Count;
        const char* m_Last;
    };
    const List lists[] = {
        {StrLimitElements, kLimitElementCount, "P3"},
        {StrTolElementsM12, kTolElementCountM12, "DI"},
        {StrTolElementsM34, kTolElementCountM34, "DI"},
        {StrTolElementsP, kTolElementCountP, "P3"},
    };
    for (const List& list : lists) {
        EXPECT_STREQ(list.m_pNames[list.m_Count - 1], list.m_Last);
        for (int i = 0; i < list.m_Count; ++i) {
            // The search gives the first match, so a repeated name would return an index below i
            // in the second check.
            EXPECT_GE(FindElementName(list.m_pNames[i], StrActElements, kActElementCount), 0)
                << list.m_pNames[i];
            // Every name appears once.
            EXPECT_EQ(FindElementName(list.m_pNames[i], list.m_pNames, list.m_Count), i);
        }
    }
    // Every tested name has a range.
    for (int i = 0; i < kTolElementCountM34; ++i) {
        EXPECT_TRUE(IsElementInList(StrTolElementsM34[i], StrLimitElements, kLimitElementCount));
    }
    EXPECT_TRUE(IsElementInList("V1.2", StrTolElementsM12, kTolElementCountM12));
    EXPECT_FALSE(IsElementInList("V2.2", StrTolElementsM12, kTolElementCountM12));
}

TEST(ElementNames, ComparisonIsByteWise) {
    EXPECT_EQ(FindElementName("ta", StrActElements, kActElementCount), 16);
    EXPECT_EQ(FindElementName("tх"_w, StrActElements, kActElementCount), 15);
    EXPECT_NE(std::string_view("ta"), std::string_view("tх"_w));
    // Qо.1 with a Latin o, and case-folded names, match nothing.
    const char* strangers[] = {"Qo.1", "qо.1"_w, "T1.1", "Mr.1", "tx", "НC.1"_w};
    // Latin tx ends in 78 where slot 15 has F5, and T1.1 differs from a real name only in case;
    // both must give -1.
    for (const char* name : strangers) {
        EXPECT_EQ(FindElementName(name, StrActElements, kActElementCount), -1) << name;
        EXPECT_FALSE(IsElementInList(name, StrLimitElements, kLimitElementCount)) << name;
    }
    EXPECT_EQ(Hex(BytesOf("Qo.1")), "51 6F 2E 31");
    // The empty names face an empty element name, which no list holds.
    EXPECT_EQ(FindElementName("", StrActElements, kActElementCount), 37);
    EXPECT_FALSE(IsElementInList("", StrLimitElements, kLimitElementCount));
    EXPECT_FALSE(IsElementInList("", StrTolElementsM34, kTolElementCountM34));
    // The count bounds the search.
    EXPECT_FALSE(IsElementInList("P3", StrLimitElements, kLimitElementCount - 1));
}

}  // namespace
}  // namespace lumbra
