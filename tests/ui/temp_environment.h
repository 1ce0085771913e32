/*
 * Points environment variables at subfolders of one temporary folder and undoes this on
 * destruction. Point records what a variable held before its first change, then makes the
 * subfolder and sets the variable; the destructor replays those records and deletes the folder
 * with its contents. The static file helpers use none of this state and pass bytes through
 * unconverted.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include "tests/support/temp_dir.h"

// A temporary folder and environment variables pointed into it for the
// lifetime of the object; the previous values come back afterwards.

namespace lumbra::test {

class CTempEnvironment {
  public:
    CTempEnvironment() { m_Dir = test::MakeTempDir("lumbra-env"); }
    ~CTempEnvironment() {
        for (const auto& [name, value] : m_Saved) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        std::filesystem::remove_all(m_Dir);
    }

    const std::string& Dir() const { return m_Dir; }

    // Sets name to Dir()/sub (made) and returns that path.
    std::string Point(const std::string& name, const std::string& sub) {
        // Only the first call for a name records its value; a second one would otherwise save the
        // path set here as the original.
        if (!m_Saved.count(name)) {
            const char* old = getenv(name.c_str());
            // Copied before setenv below, which may invalidate getenv's pointer. An unset variable
            // is kept as nullopt, distinct from one set to an empty string.
            m_Saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        std::string path = m_Dir + "/" + sub;
        std::filesystem::create_directories(path);
        setenv(name.c_str(), path.c_str(), 1);
        return path;
    }

    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    static void WriteFile(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

  private:
    std::string m_Dir;
    std::map<std::string, std::optional<std::string>> m_Saved;
};

}  // namespace lumbra::test
