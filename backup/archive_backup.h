#pragma once

#include <string>
#include <vector>

#include "register/protocol_register.h"

// Backup and restore of a bench's archive: the archive tree (the mode
// folders, history/ and corrections.journal) with this archive's rows of the
// register, as one consistent copy in a folder of its own:
//
//   MANIFEST                 every other file with its SHA-256, written last
//                            (backup/backup_manifest.h)
//   archive/...              the archive root's files at their own paths
//   register/<table>.jsonl   this archive's rows (backup/register_snapshot.h)
//   register.sqlite3         a SQLite register as a whole, a file SQLite opens
//
// Consistent means: of one moment of the register. The register's rows are
// taken first, in one read transaction, while no correction can append to
// the journal (its lock is held for that moment); the journal is copied as it
// was then. A protocol that a correction changed after that moment is copied
// as it was, from the version the correction kept; history/ holds the kept
// versions of the corrections the register and the copied journal know of.
// Files saved after that moment are copied (a find takes them in, as it
// takes in any file not yet indexed). Others go on saving and correcting
// throughout.

namespace lumbra {

inline constexpr const char* kCopyArchiveFolder = "archive";
inline constexpr const char* kCopySqliteRegister = "register.sqlite3";
// In an archive root that a restore fills, until the register holds its rows.
inline constexpr const char* kRestoreMark = ".lumbra-restore-incomplete";

struct BackupResult {
    int m_nFiles = 0;      // files in the copy, the register's among them
    int m_nProtocols = 0;  // the register's entries copied
    int m_nCorrections = 0;
    // What the copy could not take as the register knows it ("PATH: why").
    std::vector<std::string> m_Notes;
};

// Copies the archive of reg (at location) into dest, which must be missing
// or an empty folder, writes the manifest and checks the copy against it.
// 0 with the reason in error.
int BackupArchive(CProtocolRegister& reg, const RegisterLocation& location, const std::string& dest,
                  BackupResult& result, std::string& error);

struct RestoreResult {
    int m_nFiles = 0;
    int m_nProtocols = 0;
    int m_nCorrections = 0;
    bool m_bFinished = false;             // a restore cut off before was finished
    std::vector<std::string> m_Problems;  // what is wrong with the copy, one a line
};

// Restores the copy in source into the archive root of reg and its register.
// The copy is checked against its manifest first (a damaged one is refused
// with each problem in result.m_Problems); the root must be missing or
// empty, and the register must hold nothing of the archive. The files are
// written in a folder beside the root and renamed into its place with
// kRestoreMark in it, the rows entered in one transaction, and the mark
// removed last: a restore cut off leaves either the root as it was or the
// mark, and the same restore run again finishes it. 0 with the reason in
// error.
int RestoreArchive(CProtocolRegister& reg, const std::string& source, RestoreResult& result,
                   std::string& error);

}  // namespace lumbra
