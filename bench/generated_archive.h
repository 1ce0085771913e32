#pragma once

#include <string>

#include "documents/report_archive.h"

// The large archive the register's benches work over: N protocols in the
// archive's dated folders over 1000 days, the two modes in turn, serial
// numbers 1..N, surnames drawn from ten, one protocol in ten with a run
// record beside it. The same N gives the same archive.

namespace lumbra::bench {

inline constexpr int kArchiveDays = 1000;

// The day nDay days after 1 January 2023.
ReportDate ArchiveDay(int nDay);

// Writes the nCount protocols below root.
void GenerateArchive(const std::string& root, int nCount);

}  // namespace lumbra::bench
