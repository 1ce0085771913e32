#pragma once

#include "catalogue/elem_group.h"
#include "documents/report_context.h"

// The two protocols of a run as HTML documents in Windows-1251: the acceptance
// protocol (report mode 0, signed by "Инженер ОТК") and the verification
// protocol (report mode 1, signed by "Поверитель"). groups[k] is the element
// group of operation k (0 and 1 archive, 2 and 3 pressure); a group of an
// operation that was not carried out stays as constructed and prints empty.
//
// The document replaces context.m_OutputPath as a whole (written beside it and
// renamed), so a failed write leaves the previous protocol intact. Returns 1
// when the document was written; on failure shows the system's error text and
// returns 0.

namespace lumbra {

inline constexpr int kReportGroupCount = 4;
inline constexpr int kReportModeOtk = 0;
inline constexpr int kReportModePoverka = 1;

int CreateReportOTK(const CElemGroup groups[kReportGroupCount], int nModel, int nResult,
                    const CReportContext& context);
int CreateReportPoverka(const CElemGroup groups[kReportGroupCount], int nModel, int nResult,
                        const CReportContext& context);

// Dispatches on the report mode: 0 acceptance, 1 verification; any other mode
// writes nothing and returns 0 without a message.
int CreateReport(int nReportMode, const CElemGroup groups[kReportGroupCount], int nModel,
                 int nResult, const CReportContext& context);

// The document bytes of the acceptance protocol (mode 0) or the verification
// protocol (any other mode), without writing them.
std::string BuildReport(int nReportMode, const CElemGroup groups[kReportGroupCount], int nModel,
                        int nResult, const CReportContext& context);

}  // namespace lumbra
