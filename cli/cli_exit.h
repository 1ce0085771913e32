#pragma once

#include <cstdio>
#include <string>

// lumbra-cli's exit codes, for a run and for the archive commands alike, and
// the answer to a command line it cannot take.

namespace lumbra {

inline constexpr int kExitPassed = 0;          // a run passed; an archive command did its work
inline constexpr int kExitOutOfTolerance = 1;  // a run with a value out of tolerance
inline constexpr int kExitNothingFound = 1;    // archive find matched no protocol
inline constexpr int kExitSomethingFound = 1;  // archive verify reported something
inline constexpr int kExitFailed = 2;
inline constexpr int kExitUsage = 64;

// Says what is wrong with the command line and where the help is.
inline int Usage(const std::string& error) {
    std::fprintf(stderr, "lumbra-cli: %s\nTry 'lumbra-cli --help'.\n", error.c_str());
    return kExitUsage;
}

}  // namespace lumbra
