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

// The archive of nCount protocols at work + "/HM21Arch", generated unless
// work holds it already (its stamp "generated-" + nCount), in which case it
// is kept between runs of the same size; a work folder of another size is
// emptied first. Says on the standard output when it generated. Returns the
// archive's root.
std::string PreparedArchive(const std::string& work, int nCount);

}  // namespace lumbra::bench
