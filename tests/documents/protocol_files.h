#pragma once

#include <string>

#include "catalogue/elem_group.h"
#include "documents/report_generator.h"
#include "platform/text.h"
#include "tests/documents/temp_folder.h"

// Stored protocols for the archive and editing tests, made by the generator.

namespace lumbra::test {

inline CReportContext ProtocolContext(const std::string& utf8Number,
                                      const std::string& utf8Family) {
    CReportContext context;
    context.m_PriborNo = Utf8ToCp1251(utf8Number);
    context.m_Family = Utf8ToCp1251(utf8Family);
    context.m_Date = {1, 3, 2006};
    return context;
}

inline std::string Protocol(int nMode, const std::string& utf8Number, const std::string& utf8Family,
                            int nModel = 3) {
    CElemGroup groups[kReportGroupCount];
    return BuildReport(nMode, groups, nModel, 1, ProtocolContext(utf8Number, utf8Family));
}

}  // namespace lumbra::test
