// Writes the acceptance protocol of an empty run to the path given, as a run
// does at its end; exit status 0 when the protocol was written. Lets a test
// run the write in a fresh process whose process id it knows beforehand.

#include "catalogue/elem_group.h"
#include "documents/report_generator.h"
#include "tests/documents/protocol_files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 64;
    }
    lumbra::CElemGroup groups[lumbra::kReportGroupCount];
    lumbra::CReportContext context = lumbra::test::ProtocolContext("7", "Иванов");
    context.m_OutputPath = argv[1];
    return lumbra::CreateReport(lumbra::kReportModeOtk, groups, 3, 1, context) == 1 ? 0 : 1;
}
