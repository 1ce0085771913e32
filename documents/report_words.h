#pragma once

#include <optional>
#include <string_view>

#include "documents/archive_observer.h"
#include "documents/report_generator.h"

// The words of the documents' values, as the run record, the register and
// the command line spell them.

namespace lumbra {

// The mode a protocol is made in; its number is the one the engine and the
// settings keep (kReportModeOtk, kReportModePoverka).
enum class ReportMode { kOtk = kReportModeOtk, kPoverka = kReportModePoverka };

// "otk", "poverka".
const char* ReportModeWord(ReportMode mode);
std::optional<ReportMode> ReportModeOfWord(std::string_view word);
// The mode of the engine's number; nullopt for a number of no mode.
std::optional<ReportMode> ReportModeOfNumber(int nMode);

// "serialNumber", "surname": the field a correction changed, as its history
// entry names it.
const char* CorrectedFieldWord(CorrectedField field);
std::optional<CorrectedField> CorrectedFieldOfWord(std::string_view word);

}  // namespace lumbra
