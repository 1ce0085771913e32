#pragma once

#include <string>

// What this build is: the program's version, the source revision it was built
// from (git describe of the checkout, "-dirty" with uncommitted changes) and
// the day it was built. The texts are written at every build.

namespace lumbra {

const char* BuildVersion();
const char* BuildRevision();
// "Dec 8 2026": the form the About box shows.
const char* BuildDate();
// "2026-12-08".
const char* BuildIsoDate();

// The answer to --version: "<program> <version>" and a second line with the
// revision and the date.
std::string VersionText(const char* pProgram);

}  // namespace lumbra
