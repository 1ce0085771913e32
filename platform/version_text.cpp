/*
 * Joins program name, version, revision and build date into two newline-ended lines.
 */
#include "platform/build_info.h"

namespace lumbra {

std::string VersionText(const char* pProgram) {
    return std::string(pProgram) + " " + BuildVersion() + "\nsource revision " + BuildRevision() +
           ", built " + BuildIsoDate() + "\n";
}

}  // namespace lumbra
