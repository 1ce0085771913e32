/*
 * Chooses the folder for a run's temporary report by trying it out: a trial file is made beside
 * the executable and removed again, and if that fails the per-user folder is used.
 * ModuleDirectory() passes the path read from /proc to ModuleDirectoryFor() and keeps the answer
 * in a static, from which TempReportPath() builds its name.
 */
#include "platform/module_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace lumbra {

namespace {

// Root passes every access() check, and a read-only mount passes it too, so
// whether a directory takes a file is found out by making one.
bool TakesNewFile(const std::string& dir) {
    std::string pattern = dir + "/.lumbra-XXXXXX";
    // mkstemp() replaces the six X characters in place, so it needs a writable, terminated copy;
    // the same buffer then names the file to unlink.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        return false;
    }
    close(fd);
    unlink(name.data());
    return true;
}

void MakeDirectories(const std::string& path) {
    // Parents come before children: /a/b makes /a at pos 2, then /a/b at pos 4. Starting at 1
    // skips the empty prefix before the leading slash.
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            std::string part = path.substr(0, pos);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                return;
            }
        }
    }
}

std::string ExecutablePath() {
    std::vector<char> buffer(4096);
    // readlink() adds no terminator, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

std::string UserDataDirectory() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::string base;
    // A relative XDG_DATA_HOME is passed over in favour of HOME.
    if (dataHome != nullptr && dataHome[0] == '/') {
        base = dataHome;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = std::string(home) + "/.local/share";
    } else {
        return {};
    }
    std::string dir = base + "/lumbra";
    MakeDirectories(dir);
    return dir;
}

std::string ModuleDirectoryFor(const std::string& executablePath,
                               const std::string& installBinDir) {
    std::size_t slash = executablePath.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".")
                      : slash == 0               ? std::string("/")
                                                 : executablePath.substr(0, slash);
    // The installed program's folder is the package's, even for root.
    const bool bInstalled = dir == installBinDir;
    // Evaluated left to right, so neither an empty path nor the install folder is probed with a
    // trial file.
    return !executablePath.empty() && !bInstalled && TakesNewFile(dir) ? dir : UserDataDirectory();
}

std::string ModuleDirectory() {
    static const std::string dir = ModuleDirectoryFor(ExecutablePath(), LUMBRA_INSTALL_BINDIR);
    return dir;
}

std::string TempReportPath() {
    return ModuleDirectory() + "/TempReport.tmp";
}

}  // namespace lumbra
