/*
 * Reads, writes, walks and flushes files through POSIX calls, for the copying and checking of
 * whole folder trees. WalkTree starts the recursive Walk, which hands entries that are no folders
 * to the visitor; SyncTree is itself such a visitor. Reading, writing and walking return 0 with
 * the path and the system's reason in error, while the two sync functions report nothing.
 * WriteNewFile does not flush, so a caller that needs its files to outlast a power loss syncs them
 * afterwards.
 */
#include "backup/backup_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

namespace lumbra {

namespace {

constexpr int kMaxDepth = 64;

std::string Why(const std::string& path, int nError) {
    return path + ": " + std::strerror(nError);
}

// Owns one descriptor and closes it on every return path. A failed open leaves m_h negative, so
// callers test it first. Copying is barred because two owners would close the same number twice.
class CFd {
  public:
    explicit CFd(int fd) : m_h(fd) {}
    ~CFd() {
        if (m_h >= 0) {
            close(m_h);
        }
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int m_h;
};

int Walk(const std::string& folder, const std::string& prefix, int nDepth, const TreeVisitor& visit,
         std::string& error) {
    // The start folder has depth 0, so folders at depth 64 are still read and one at 65 ends the
    // walk with ELOOP.
    if (nDepth > kMaxDepth) {
        error = Why(folder, ELOOP);
        return 0;
    }
    DIR* pDir = opendir(folder.c_str());
    if (pDir == nullptr) {
        error = Why(folder, errno);
        return 0;
    }
    // The names are gathered and the handle closed before going deeper, so the recursion holds no
    // open folder per level.
    std::vector<std::string> names;
    while (const dirent* pEntry = readdir(pDir)) {
        std::string name = pEntry->d_name;
        if (name != "." && name != "..") {
            names.push_back(std::move(name));
        }
    }
    closedir(pDir);
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        const std::string relative = prefix.empty() ? name : prefix + "/" + name;
        struct stat status {};
        // stat follows links; lstat answers for a link that leads nowhere, so it still reaches the
        // visitor.
        if (stat(path.c_str(), &status) != 0 && lstat(path.c_str(), &status) != 0) {
            continue;  // gone meanwhile
        }
        if (S_ISDIR(status.st_mode)) {
            if (!Walk(path, relative, nDepth + 1, visit, error)) {
                return 0;
            }
        } else if (!visit(relative, status)) {
            return 1;
        }
    }
    return 1;
}

}  // namespace

int ReadFileBytes(const std::string& path, std::string& bytes, std::string& error) {
    // O_NONBLOCK keeps the open from waiting for a writer on a fifo, which the type check below
    // then refuses.
    CFd fd(open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (fd.m_h < 0 || fstat(fd.m_h, &status) != 0) {
        error = Why(path, errno);
        return 0;
    }
    if (!S_ISREG(status.st_mode)) {
        error = Why(path, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
        return 0;
    }
    bytes.clear();
    // The size is just a hint: the loop reads until read gives 0, so a file that grows or shrinks
    // meanwhile is still taken to its end.
    bytes.reserve(size_t(status.st_size));
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = read(fd.m_h, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = Why(path, errno);
            return 0;
        }
        if (n == 0) {
            return 1;
        }
        bytes.append(buffer, size_t(n));
    }
}

int WriteNewFile(const std::string& path, const std::string& bytes, int64_t nMtimeNs,
                 std::string& error) {
    std::error_code failure;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), failure);
    if (failure) {
        error = path + ": " + failure.message();
        return 0;
    }
    CFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.m_h < 0) {
        error = Why(path, errno);
        return 0;
    }
    size_t nDone = 0;
    while (nDone < bytes.size()) {
        ssize_t n = write(fd.m_h, bytes.data() + nDone, bytes.size() - nDone);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so it counts as EIO instead of looping forever.
            error = Why(path, n < 0 ? errno : EIO);
            return 0;
        }
        nDone += size_t(n);
    }
    // Set after the last write, which would itself move the time. 5000000007 splits into 5 s and 7
    // ns.
    const struct timespec times[2] = {{time_t(nMtimeNs / 1000000000), long(nMtimeNs % 1000000000)},
                                      {time_t(nMtimeNs / 1000000000), long(nMtimeNs % 1000000000)}};
    if (futimens(fd.m_h, times) != 0) {
        error = Why(path, errno);
        return 0;
    }
    return 1;
}

// The inverse of the split in WriteNewFile: 5 s and 7 ns give 5000000007.
int64_t MtimeNs(const struct stat& status) {
    return int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

int WalkTree(const std::string& folder, const TreeVisitor& visit, std::string& error) {
    return Walk(folder, std::string(), 0, visit, error);
}

bool FolderIsEmpty(const std::string& folder) {
    DIR* pDir = opendir(folder.c_str());
    if (pDir == nullptr) {
        // A missing folder counts as empty, but one that cannot be opened for another reason does
        // not.
        return errno == ENOENT;
    }
    bool bEmpty = true;
    while (const dirent* pEntry = readdir(pDir)) {
        if (std::strcmp(pEntry->d_name, ".") != 0 && std::strcmp(pEntry->d_name, "..") != 0) {
            bEmpty = false;
            break;
        }
    }
    closedir(pDir);
    return bEmpty;
}

void SyncTree(const std::string& folder) {
    // A set, so that a folder holding many files is synced once, after the files themselves.
    std::set<std::string> folders = {folder};
    std::string ignored;
    WalkTree(
        folder,
        [&](const std::string& relative, const struct stat&) {
            const std::string path = folder + "/" + relative;
            CFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (fd.m_h >= 0) {
                fdatasync(fd.m_h);
            }
            folders.insert(std::filesystem::path(path).parent_path().string());
            return true;
        },
        ignored);
    for (const std::string& each : folders) {
        SyncFolder(each);
    }
}

void SyncFolder(const std::string& folder) {
    CFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.m_h >= 0) {
        fsync(fd.m_h);
    }
}

}  // namespace lumbra
