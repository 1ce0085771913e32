#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "documents/report_archive.h"
#include "register/protocol_register.h"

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

// The archive of nCount protocols at work/HM21Arch, kept between runs of the
// same count: a run of another count empties work and generates it anew,
// saying how long that took.
std::string KeptArchive(const std::string& work, int nCount);

// The register a bench of the register works on: the SQLite file, or with
// the engine "postgres" the server that LUMBRA_TEST_PG names; nullopt, said
// on the standard error under pProgram's name, when it names none.
std::optional<RegisterLocation> BenchRegister(const std::string& engine,
                                              const std::string& sqliteFile, const char* pProgram);

inline double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The working folder the register's benches share.
std::string BenchWorkFolder();

}  // namespace lumbra::bench
