#pragma once

#include <string>

// The module directory holds the temporary protocol of the current run. It is
// the directory of the program's executable when the program may write there;
// an installed program cannot write beside itself, so it then falls back to
// the per-user data directory ($XDG_DATA_HOME/lumbra, or
// ~/.local/share/lumbra), which is created when missing. A program in the
// install folder of the build (/usr/bin for the package) always takes the
// per-user directory, also when it could write beside itself. Paths are file
// system paths (UTF-8 on Linux), not Windows-1251 text.

namespace lumbra {

// Decided once, on the first call (call it at start-up, before any window
// exists), and kept until the program ends. Thread-safe.
std::string ModuleDirectory();

// ModuleDirectory() + "/TempReport.tmp".
std::string TempReportPath();

// The decision for a given executable path, made afresh: the path without its
// last separator and what follows when that directory takes a new file and is
// not installBinDir, otherwise UserDataDirectory(). ModuleDirectory() passes
// the build's install folder.
std::string ModuleDirectoryFor(const std::string& executablePath, const std::string& installBinDir);

// The per-user data directory, created with its parents when missing. Empty
// when neither XDG_DATA_HOME nor HOME is set.
std::string UserDataDirectory();

}  // namespace lumbra
