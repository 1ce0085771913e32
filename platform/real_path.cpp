/*
 * Wraps realpath() with a local buffer, so there is no allocated result to free.
 */
#include "platform/real_path.h"

#include <climits>
#include <cstdlib>

namespace lumbra {

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

}  // namespace lumbra
