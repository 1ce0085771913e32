/*
 * Checks how a page layout is turned into text and back. The size and margin functions are first
 * called directly with accepted and refused texts, then a whole layout goes through an ini-backed
 * store under three keys: size, orientation and margins. Both halves hold to one rule: text that
 * does not read never yields a half-filled result, and the caller keeps what it had or gets the
 * default.
 */
#include "settings/page_layout.h"

#include <gtest/gtest.h>

#include "tests/ui/temp_environment.h"

namespace lumbra {
namespace {

TEST(PageLayoutSetting, SizesAndMarginsAcceptedAndRefused) {
    const struct {
        const char* m_pText;
        bool m_bRead;
        // Compared only in accepted rows; the zeros in refused rows are placeholders, since those
        // rows expect -1.
        double m_dWidth, m_dHeight;
    } sizes[] = {
        {"210x297", true, 210, 297}, {"215.9x279.4", true, 215.9, 279.4},
        {"210X297", false, 0, 0},    {"210x", false, 0, 0},
        {"x297", false, 0, 0},       {"0x297", false, 0, 0},
        {"-210x297", false, 0, 0},   {"210x297x1", false, 0, 0},
        {"210,5x297", false, 0, 0},  {" 210x297", false, 0, 0},
        {"99999x297", false, 0, 0},  {"", false, 0, 0},
        {"nanx297", false, 0, 0},
    };
    for (const auto& c : sizes) {
        // No accepted size is negative, so -1 marks an untouched output. A refused text must leave
        // both: "210x" returns 0 and still gives -1 for the width, although its first number could
        // be read.
        double dWidth = -1;
        double dHeight = -1;
        EXPECT_EQ(c.m_bRead ? 1 : 0, ParsePageSize(c.m_pText, dWidth, dHeight)) << c.m_pText;
        EXPECT_EQ(c.m_bRead ? c.m_dWidth : -1, dWidth) << c.m_pText;
        EXPECT_EQ(c.m_bRead ? c.m_dHeight : -1, dHeight) << c.m_pText;
    }
    const struct {
        const char* m_pText;
        bool m_bRead;
    } margins[] = {
        {"10 10 10 10", true},  {"0 0 0 0", true},         {"6.35 6.35 6.35 6.35", true},
        {"10 10 10", false},    {"10 10 10 10 10", false}, {"10  10 10 10", false},
        {"10 -1 10 10", false}, {"10;10;10;10", false},
    };
    for (const auto& c : margins) {
        // Zero is an accepted margin, so the marker for an untouched array has to be negative.
        double dMargins[4] = {-1, -1, -1, -1};
        EXPECT_EQ(c.m_bRead ? 1 : 0, ParsePageMargins(c.m_pText, dMargins)) << c.m_pText;
        EXPECT_EQ(!c.m_bRead, dMargins[0] == -1) << c.m_pText;
    }
    EXPECT_EQ("215.9x279.4", FormatPageSize(215.9, 279.4));
    // Numbers are rounded and trailing zeros dropped: 209.9999 gives "210", while 215.9 keeps its
    // digit.
    EXPECT_EQ("210x297", FormatPageSize(209.9999, 297.0001));
    const double dMargins[4] = {10, 0, 6.35, 12.5};
    EXPECT_EQ("10 0 6.35 12.5", FormatPageMargins(dMargins));
}

TEST(PageLayoutSetting, WrittenAndReadBackKeyByKey) {
    test::CTempEnvironment env;
    CSettingsStore store(env.Dir() + "/Lumbra.ini");
    EXPECT_EQ(PageLayoutSetting{}, ReadPageLayout(store));

    PageLayoutSetting letter;
    letter.m_dWidthMm = 215.9;
    letter.m_dHeightMm = 279.4;
    letter.m_bLandscape = true;
    // Only the first and last margins change, so "20 10 10 6.35" shows both the array order and
    // the default of 10 in between.
    letter.m_dMarginsMm[0] = 20;
    letter.m_dMarginsMm[3] = 6.35;
    WritePageLayout(store, letter);
    EXPECT_EQ("215.9x279.4", store.ReadString(kKeyPageSize, ""));
    EXPECT_EQ("landscape", store.ReadString(kKeyPageOrientation, ""));
    EXPECT_EQ("20 10 10 6.35", store.ReadString(kKeyPageMargins, ""));
    EXPECT_EQ(letter, ReadPageLayout(store));

    // A key that does not read gives its own default; the others still count.
    store.WriteString(kKeyPageSize, "A4");
    store.WriteString(kKeyPageOrientation, "sideways");
    PageLayoutSetting read = ReadPageLayout(store);
    EXPECT_EQ(210, read.m_dWidthMm);
    EXPECT_EQ(297, read.m_dHeightMm);
    EXPECT_FALSE(read.m_bLandscape);
    EXPECT_EQ(20, read.m_dMarginsMm[0]);
    EXPECT_EQ(6.35, read.m_dMarginsMm[3]);
}

}  // namespace
}  // namespace lumbra
