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

// The benches' working folder (below the temporary folder) with the archive
// of nCount protocols in its HM21Arch, generated unless the folder holds it
// already (kept between runs of the same size); the archive's root.
std::string BenchArchive(const std::string& work, int nCount);
// The working folder the register's benches share.
std::string BenchWorkFolder();

}  // namespace lumbra::bench
