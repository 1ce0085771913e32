/*
 * Creates a pseudo-terminal pair, puts it in raw mode and can publish the slave path under a
 * symbolic link. Open() has to succeed before Link(), which points the link at the path Open()
 * stored. Close() undoes both; the destructor, a new Open() and the failure paths in Open() all go
 * through it, so it copes with a half-opened line.
 */
#include "sim/pty_line.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace lumbra {

CPtyLine::~CPtyLine() {
    Close();
}

int CPtyLine::Open(std::string& errorText) {
    Close();
    m_Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[256];
    if (m_Master < 0 || grantpt(m_Master) != 0 || unlockpt(m_Master) != 0 ||
        ptsname_r(m_Master, name, sizeof name) != 0) {
        // The text is built before Close(), whose system calls may overwrite errno.
        errorText = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        Close();
        return 0;
    }
    m_SlavePath = name;
    m_SpareSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_SpareSlave < 0) {
        errorText = "cannot open " + m_SlavePath + ": " + std::strerror(errno);
        Close();
        return 0;
    }
    // Raw from the start: no echo, no CR/LF translation, whatever the program
    // sets when it opens the line.
    termios tio{};
    if (tcgetattr(m_SpareSlave, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(m_SpareSlave, TCSANOW, &tio);
    }
    // With O_NONBLOCK a read of the master with nothing waiting returns at once instead of
    // stalling the caller.
    fcntl(m_Master, F_SETFL, fcntl(m_Master, F_GETFL) | O_NONBLOCK);
    return 1;
}

int CPtyLine::Link(const std::string& linkPath, std::string& errorText) {
    struct stat st {};
    // lstat looks at the link itself, so a dangling link left by an earlier run is still found and
    // replaced.
    if (lstat(linkPath.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            errorText = linkPath + " exists and is not a symbolic link";
            return 0;
        }
        ::unlink(linkPath.c_str());
    }
    if (::symlink(m_SlavePath.c_str(), linkPath.c_str()) != 0) {
        errorText = "cannot make the link " + linkPath + ": " + std::strerror(errno);
        return 0;
    }
    m_LinkPath = linkPath;
    return 1;
}

void CPtyLine::Close() {
    if (!m_LinkPath.empty()) {
        // Only our own link goes; another simulator may have taken the name.
        std::vector<char> target(m_SlavePath.size() + 2);
        // readlink adds no terminator, so the string is cut at n. The buffer is longer than
        // m_SlavePath, so a longer target cannot be truncated into a false match.
        ssize_t n = ::readlink(m_LinkPath.c_str(), target.data(), target.size());
        if (n >= 0 && std::string(target.data(), static_cast<std::size_t>(n)) == m_SlavePath) {
            ::unlink(m_LinkPath.c_str());
        }
        m_LinkPath.clear();
    }
    if (m_SpareSlave >= 0) {
        ::close(m_SpareSlave);
        m_SpareSlave = -1;
    }
    if (m_Master >= 0) {
        ::close(m_Master);
        m_Master = -1;
    }
}

}  // namespace lumbra
