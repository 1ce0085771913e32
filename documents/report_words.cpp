/*
 * Turns the report mode and the corrected field into words and back, with one table behind both
 * directions so that they cannot drift apart.
 */
#include "documents/report_words.h"

#include "platform/word_table.h"

namespace lumbra {

namespace {

constexpr WordOf<ReportMode> kReportModeWords[] = {{ReportMode::kOtk, "otk"},
                                                   {ReportMode::kPoverka, "poverka"}};

constexpr WordOf<CorrectedField> kCorrectedFieldWords[] = {
    {CorrectedField::kSerialNumber, "serialNumber"}, {CorrectedField::kFamily, "surname"}};

}  // namespace

const char* ReportModeWord(ReportMode mode) {
    return WordIn(kReportModeWords, mode);
}

std::optional<ReportMode> ReportModeOfWord(std::string_view word) {
    return ValueIn(kReportModeWords, word);
}

// Searches the table instead of casting, so 2 gives nullopt and not a mode without a word. A mode
// added to the enum needs an entry in the table to be found here.
std::optional<ReportMode> ReportModeOfNumber(int nMode) {
    for (const WordOf<ReportMode>& entry : kReportModeWords) {
        if (int(entry.m_Value) == nMode) {
            return entry.m_Value;
        }
    }
    return std::nullopt;
}

const char* CorrectedFieldWord(CorrectedField field) {
    return WordIn(kCorrectedFieldWords, field);
}

std::optional<CorrectedField> CorrectedFieldOfWord(std::string_view word) {
    return ValueIn(kCorrectedFieldWords, word);
}

}  // namespace lumbra
