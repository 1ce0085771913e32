#pragma once

#include <initializer_list>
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

// A value the generator prints: at operation index nOperation (0..3), the
// element of that name (Windows-1251), checked, with its text, in tolerance
// or struck out.
struct PrintedTestValue {
    int m_nOperation;
    const char* m_pName;
    const char* m_pValue;
    bool m_bInTolerance;
};

inline std::string ProtocolWithValues(int nMode, const std::string& utf8Number,
                                      const std::string& utf8Family, int nModel,
                                      std::initializer_list<PrintedTestValue> values) {
    CElemGroup groups[kReportGroupCount];
    bool bPassed = true;
    for (const PrintedTestValue& value : values) {
        for (CElement& element : groups[value.m_nOperation].m_Element) {
            if (element.m_Name == value.m_pName) {
                element.m_StrValue = value.m_pValue;
                element.m_Check = 1;
                element.m_InTolerance = value.m_bInTolerance ? 1 : 0;
            }
        }
        bPassed = bPassed && value.m_bInTolerance;
    }
    return BuildReport(nMode, groups, nModel, bPassed ? 1 : 0,
                       ProtocolContext(utf8Number, utf8Family));
}

}  // namespace lumbra::test
