#pragma once

#include <cstdint>
#include <string>

#include "documents/report_date.h"

// Everything a protocol needs besides the four element groups, the model and
// the verdict. The engine fills it at the end of a run.

namespace lumbra {

// Value of the additional-input setting that makes the additional input
// measure the pressure "P3"; the model is then printed as "4P".
inline constexpr uint8_t kAddInputMeasuresP3 = 1;

struct CReportContext {
    // Current texts of the control pane's fields "№ прибора:" and "Фамилия:"
    // (Windows-1251), written into the protocol as typed, with "&", "<" and
    // ">" as their entities.
    std::string m_PriborNo;
    std::string m_Family;
    // Byte 193 of the calculator settings: 1 = the additional input measures
    // "P3", 2 = it counts the volume "DI".
    uint8_t m_AddInputSetting = 0;
    // The local date of generation (not that of the start of the run).
    ReportDate m_Date;
    // The temporary protocol file of the module directory (TempReport.tmp).
    std::string m_OutputPath;
};

}  // namespace lumbra
