#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Real folders and files for the document tests.

namespace lumbra::test {

// A fresh folder below the temporary directory, removed with everything in it
// (read-only parts included) when the object goes.
class CTempFolder {
  public:
    CTempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "lumbra-docs-XXXXXX").string();
        char* p = mkdtemp(pattern.data());
        m_Path = p ? p : "";
    }
    ~CTempFolder() {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(m_Path, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec)) {
                chmod(it->path().c_str(), 0700);
            }
        }
        chmod(m_Path.c_str(), 0700);
        std::filesystem::remove_all(m_Path, ec);
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::string& Path() const { return m_Path; }
    std::string operator/(const std::string& name) const { return m_Path + "/" + name; }

  private:
    std::string m_Path;
};

// A tmpfs of a few kilobytes, to fill a disk for real. Needs root; Ok() is
// false (with the reason in Why()) where the machine cannot mount one.
class CSmallFileSystem {
  public:
    explicit CSmallFileSystem(const std::string& mountPoint, const char* pSize = "size=64k")
        : m_MountPoint(mountPoint) {
        std::error_code ec;
        std::filesystem::create_directories(m_MountPoint, ec);
        if (mount("tmpfs", m_MountPoint.c_str(), "tmpfs", 0, pSize) == 0) {
            m_bMounted = true;
        } else {
            m_Why = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
        }
    }
    ~CSmallFileSystem() {
        if (m_bMounted) {
            umount2(m_MountPoint.c_str(), MNT_DETACH);
        }
    }
    CSmallFileSystem(const CSmallFileSystem&) = delete;
    CSmallFileSystem& operator=(const CSmallFileSystem&) = delete;

    bool Ok() const { return m_bMounted; }
    // Turns the file system read-only, as a write-protected disk.
    bool RemountReadOnly() {
        return mount("tmpfs", m_MountPoint.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    const std::string& Why() const { return m_Why; }

  private:
    std::string m_MountPoint;
    bool m_bMounted = false;
    std::string m_Why;
};

// The regular files below folder, at any depth; none for a folder that is
// not there.
inline std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec)) {
            files.push_back(it->path().string());
        }
    }
    return files;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The names in a folder (hidden ones included), sorted.
inline std::vector<std::string> EntriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Whether writes to a read-only folder really fail here (root ignores the
// permission bits unless the capability is dropped).
inline bool ReadOnlyFolderRefusesWrites(const std::string& folder) {
    std::string probe = folder + "/.probe";
    int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        close(fd);
        unlink(probe.c_str());
        return false;
    }
    return true;
}

}  // namespace lumbra::test
