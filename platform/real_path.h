#pragma once

#include <string>

namespace lumbra {

// The absolute path of an existing file with every symbolic link, "." and
// ".." resolved; empty when the file cannot be reached.
std::string RealPath(const std::string& path);

}  // namespace lumbra
