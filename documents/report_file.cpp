#include "documents/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>

namespace lumbra {

namespace {

// Closes a descriptor on every path out of a function.
class CFd {
  public:
    explicit CFd(int fd) : m_hFd(fd) {}
    ~CFd() {
        if (m_hFd >= 0) {
            close(m_hFd);
        }
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_hFd; }
    // Closes now and reports whether the close itself succeeded (a network or
    // full file system may report a lost write only here).
    bool Close() {
        int fd = m_hFd;
        m_hFd = -1;
        return close(fd) == 0;
    }

  private:
    int m_hFd;
};

int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 0;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 1;
}

// The folder of path, for flushing the rename to disk.
std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A short name in the same folder, so that the rename stays on one file system
// and a long protocol name cannot push the fresh name past the name limit.
std::string FreshNameBeside(const std::string& path) {
    static std::atomic<unsigned> s_nCounter{0};
    return FolderOf(path) + "/.lumbra-new-" + std::to_string(getpid()) + "-" +
           std::to_string(++s_nCounter);
}

}  // namespace

int ReadWholeFile(const std::string& path, std::string& bytes, int& nError) {
    CFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        nError = errno;
        return 0;
    }
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0) {
        nError = errno;
        return 0;
    }
    if (S_ISDIR(st.st_mode)) {
        nError = EISDIR;
        return 0;
    }
    try {
        std::string text;
        text.reserve(static_cast<size_t>(st.st_size));
        char buffer[65536];
        for (;;) {
            ssize_t n = read(fd.Get(), buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                nError = errno;
                return 0;
            }
            if (n == 0) {
                break;
            }
            text.append(buffer, static_cast<size_t>(n));
        }
        bytes = std::move(text);
    } catch (const std::bad_alloc&) {
        nError = ENOMEM;
        return 0;
    } catch (const std::length_error&) {
        nError = ENOMEM;
        return 0;
    }
    return 1;
}

int ReplaceFileContents(const std::string& path, std::string_view bytes, int& nError) {
    struct stat old {};
    bool bExists = stat(path.c_str(), &old) == 0;
    if (bExists && S_ISDIR(old.st_mode)) {
        nError = EISDIR;
        return 0;
    }
    std::string fresh = FreshNameBeside(path);
    CFd fd(open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.Get() < 0) {
        nError = errno;
        return 0;
    }
    bool bGood = WriteAll(fd.Get(), bytes) == 1;
    if (bGood && bExists) {
        bGood = fchmod(fd.Get(), old.st_mode & 07777) == 0;
    }
    if (bGood) {
        bGood = fsync(fd.Get()) == 0;
    }
    if (!bGood) {
        nError = errno;
        fd.Close();
        unlink(fresh.c_str());
        return 0;
    }
    if (!fd.Close() || rename(fresh.c_str(), path.c_str()) != 0) {
        nError = errno;
        unlink(fresh.c_str());
        return 0;
    }
    CFd folder(open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0) {
        fsync(folder.Get());
    }
    return 1;
}

}  // namespace lumbra
