/*
 * Checks that report modes and corrected fields convert to their words and back, and modes from
 * their numbers too. One test walks the valid values in both directions; the other feeds near
 * misses and expects an empty optional.
 */
#include "documents/report_words.h"

#include <gtest/gtest.h>

namespace lumbra {
namespace {

// The words are the run record's, the register's and the command line's:
// each value has its own, spelled exactly so, and reads back as itself.
TEST(ReportWords, EveryModeAndFieldHasItsWordAndReadsBack) {
    const std::pair<ReportMode, const char*> modes[] = {{ReportMode::kOtk, "otk"},
                                                        {ReportMode::kPoverka, "poverka"}};
    for (const auto& [mode, pWord] : modes) {
        EXPECT_STREQ(ReportModeWord(mode), pWord);
        EXPECT_EQ(ReportModeOfWord(pWord), mode) << pWord;
        EXPECT_EQ(ReportModeOfNumber(int(mode)), mode) << pWord;
    }
    // Ties the enumerators to the plain constants, so a mode passed as an int means the same as
    // the typed one.
    EXPECT_EQ(int(ReportMode::kOtk), kReportModeOtk);
    EXPECT_EQ(int(ReportMode::kPoverka), kReportModePoverka);
    const std::pair<CorrectedField, const char*> fields[] = {
        {CorrectedField::kSerialNumber, "serialNumber"}, {CorrectedField::kFamily, "surname"}};
    for (const auto& [field, pWord] : fields) {
        EXPECT_STREQ(CorrectedFieldWord(field), pWord);
        EXPECT_EQ(CorrectedFieldOfWord(pWord), field) << pWord;
    }
}

TEST(ReportWords, AnUnknownWordOrNumberIsRefused) {
    // Matching is exact: neither capitals nor a trailing blank is forgiven, and "surname" is
    // refused although it is a valid field word.
    for (const char* pWord : {"", "OTK", "otk ", "Poverka", "other", "surname"}) {
        EXPECT_EQ(ReportModeOfWord(pWord), std::nullopt) << pWord;
    }
    for (int nMode : {-1, 2, 100}) {
        EXPECT_EQ(ReportModeOfNumber(nMode), std::nullopt) << nMode;
    }
    // "family" echoes the enumerator kFamily, but the word for it is "surname".
    for (const char* pWord : {"", "serial", "Surname", "family", "otk"}) {
        EXPECT_EQ(CorrectedFieldOfWord(pWord), std::nullopt) << pWord;
    }
}

}  // namespace
}  // namespace lumbra
