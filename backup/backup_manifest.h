#pragma once

#include <string>
#include <vector>

// The manifest of a backup: the file MANIFEST at the top of the copy, which
// names every other file of the copy with its SHA-256. It is written last,
// through a fresh file renamed into place, and ends in a line that carries
// the SHA-256 of all the lines before it: a copy without a manifest, or with
// one cut off or edited, is never taken for a whole copy.
//
//   # lumbra backup 1
//   # archive host:/archive/root
//   # engine sqlite
//   # schema 5
//   <64 hex digits>  <path relative to the copy>
//   ...
//   # end <number of files> <SHA-256 of every line above, line ends included>
//
// The file lines are those of sha256sum (two spaces between digest and path;
// a path that holds a backslash or a line break starts its line with a
// backslash and has them as \\ and \n), so `sha256sum -c MANIFEST` in the
// copy checks the files too.

namespace lumbra {

inline constexpr const char* kManifestName = "MANIFEST";
inline constexpr int kBackupFormat = 1;

struct ManifestFile {
    std::string m_Path;  // relative to the copy, "/" between the levels
    std::string m_Sha256;
};

struct BackupManifest {
    std::string m_Archive;  // the archive the copy was made of: "host:/archive/root"
    std::string m_Engine;   // the register's engine: "sqlite" or "postgres"
    int m_nSchema = 0;      // the register's schema version
    std::vector<ManifestFile> m_Files;
};

std::string ManifestText(const BackupManifest& manifest);

// Reads a manifest; 0 with what is wrong in problems (a line that is no
// entry, no end line, an end that does not match the lines above).
int ParseManifest(const std::string& text, BackupManifest& manifest,
                  std::vector<std::string>& problems);

// Checks the copy in folder against its manifest: every file there with its
// digest and nothing else. Each problem is one line naming the file ("PATH:
// changed", "PATH: missing", "PATH: not in the manifest") or the manifest.
// Returns 1 when the copy is whole, manifest then holds what it says.
int CheckCopy(const std::string& folder, BackupManifest& manifest,
              std::vector<std::string>& problems);

}  // namespace lumbra
