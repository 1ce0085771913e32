#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace lumbra::test {

// A fresh folder below the temporary directory (TMPDIR, else /tmp), named
// prefix-XXXXXX; empty when it cannot be made. scripts/test.sh points TMPDIR
// at a tmpfs, where the tests' every flush costs nothing.
inline std::string MakeTempDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

}  // namespace lumbra::test
