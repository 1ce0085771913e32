#pragma once

#include <cstdint>
#include <string>

#include "catalogue/additional_input.h"
#include "documents/report_date.h"

// Everything a protocol needs besides the four element groups, the model and
// the verdict. The engine fills it at the end of a run.

namespace lumbra {

struct CReportContext {
    // Current texts of the control pane's fields "№ прибора:" and "Фамилия:"
    // (Windows-1251), written into the protocol as typed, with "&", "<" and
    // ">" as their entities.
    std::string m_PriborNo;
    std::string m_Family;
    // The additional-input byte of the calculator settings
    // (catalogue/additional_input.h); with "P3" the model prints as "4P".
    uint8_t m_AddInputSetting = 0;
    // The local date of generation (not that of the start of the run).
    ReportDate m_Date;
    // The temporary protocol file of the module directory (TempReport.tmp).
    std::string m_OutputPath;
};

}  // namespace lumbra
