#include "documents/report_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <new>
#include <random>
#include <thread>

namespace lumbra {

namespace {

std::atomic<bool> s_bNamedOnly{false};

constexpr std::string_view kFreshPrefix = ".lumbra-new-";
constexpr size_t kFreshDigits = 16;
// A clash of 64 random bits is next to impossible; the bound only keeps a
// folder that refuses every name from looping.
constexpr int kNameAttempts = 64;

// Closes a descriptor on every path out of a function.
class CFd {
  public:
    explicit CFd(int fd = -1) : m_hFd(fd) {}
    ~CFd() {
        if (m_hFd >= 0) {
            close(m_hFd);
        }
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_hFd; }
    void Reset(int fd) {
        if (m_hFd >= 0) {
            close(m_hFd);
        }
        m_hFd = fd;
    }
    // Gives the descriptor up to the caller, who closes it.
    int Release() {
        int fd = m_hFd;
        m_hFd = -1;
        return fd;
    }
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

// The folder of path and its last element.
std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A short name in the same folder, so that the rename stays on one file system
// and a long protocol name cannot push the fresh name past the name limit.
std::string RandomFreshName() {
    return RandomHexName(kFreshPrefix);
}

bool IsFreshName(std::string_view name) {
    if (name.size() != kFreshPrefix.size() + kFreshDigits || !name.starts_with(kFreshPrefix)) {
        return false;
    }
    for (char c : name.substr(kFreshPrefix.size())) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes name when it is a leftover of a killed write: a regular file of
// this user whose lock nobody holds. The lock is taken before the check that
// the name still leads to the file that was locked, and kept over the unlink,
// so a live writer that created the name a moment ago is never robbed of it
// (it takes the lock and checks its name itself, see CreateNamedFreshFile).
void RemoveIfStale(int hFolder, const char* pName) {
    struct stat named {};
    if (fstatat(hFolder, pName, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
        named.st_uid != geteuid()) {
        return;
    }
    CFd fd(openat(hFolder, pName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0 || flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        return;
    }
    struct stat locked {};
    if (fstat(fd.Get(), &locked) == 0 &&
        fstatat(hFolder, pName, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(locked, named)) {
        unlinkat(hFolder, pName, 0);
    }
}

void RemoveStaleFreshFiles(int hFolder) {
    int hList = dup(hFolder);
    if (hList < 0) {
        return;
    }
    DIR* pDir = fdopendir(hList);
    if (pDir == nullptr) {
        close(hList);
        return;
    }
    rewinddir(pDir);
    while (const dirent* pEntry = readdir(pDir)) {
        if (IsFreshName(pEntry->d_name)) {
            RemoveIfStale(hFolder, pEntry->d_name);
        }
    }
    closedir(pDir);
}

// A fresh file with a name from the start, locked. A cleaner may have taken
// the name away between the creation and the lock: then the name no longer
// leads to the file and another one is made.
int CreateNamedFreshFile(int hFolder, CFd& fd, std::string& name, int& nError) {
    for (int i = 0; i < kNameAttempts; ++i) {
        name = RandomFreshName();
        fd.Reset(openat(hFolder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.Get() < 0) {
            if (errno == EEXIST) {
                continue;
            }
            nError = errno;
            return 0;
        }
        if (!LockExclusive(fd.Get(), nError)) {
            unlinkat(hFolder, name.c_str(), 0);
            return 0;
        }
        struct stat mine {};
        struct stat named {};
        if (fstat(fd.Get(), &mine) == 0 &&
            fstatat(hFolder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(mine, named)) {
            return 1;
        }
        fd.Reset(-1);
    }
    nError = EEXIST;
    return 0;
}

// A nameless file is given its name through /proc (linking it by descriptor
// alone needs a capability); without /proc fresh files are named from the
// start.
bool CanNameTmpFiles() {
    return access("/proc/self/fd", F_OK) == 0;
}

// A nameless fresh file, locked.
int CreateTmpFile(int hFolder, CFd& fd, int& nError) {
    fd.Reset(openat(hFolder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (fd.Get() < 0) {
        // File systems without nameless files say so in one of these ways.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
            return 1;
        }
        nError = errno;
        return 0;
    }
    if (!LockExclusive(fd.Get(), nError)) {
        fd.Reset(-1);
        return 0;
    }
    return 1;
}

// Gives the complete nameless file a fresh name, for the rename.
int NameTmpFile(int hFolder, int fd, std::string& name, int& nError) {
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int i = 0; i < kNameAttempts; ++i) {
        name = RandomFreshName();
        if (linkat(AT_FDCWD, self.c_str(), hFolder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return 1;
        }
        if (errno != EEXIST) {
            nError = errno;
            return 0;
        }
    }
    nError = EEXIST;
    return 0;
}

// Follows the symbolic links of path's last element as an open would (up to
// 40, a relative link from its own folder), so that a replacement reaches the
// file the name leads to and the links stay. A link in a sticky folder that
// everyone may write (/tmp) is followed only when it belongs to this user or
// to the folder's owner: the protection the kernel gives an open there, which
// a link followed here would otherwise bypass. A target that does not exist
// yet is made where the last link points.
int ResolveLinks(const std::string& path, std::string& target, int& nError) {
    constexpr int kMaxLinks = 40;
    target = path;
    for (int nLinks = 0;; ++nLinks) {
        struct stat link {};
        if (lstat(target.c_str(), &link) != 0) {
            if (errno == ENOENT) {
                return 1;
            }
            nError = errno;
            return 0;
        }
        if (!S_ISLNK(link.st_mode)) {
            return 1;
        }
        std::string folder = FolderOf(target);
        struct stat dir {};
        if (nLinks == kMaxLinks) {
            nError = ELOOP;
            return 0;
        }
        if (stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH) &&
            link.st_uid != geteuid() && link.st_uid != dir.st_uid) {
            nError = EACCES;
            return 0;
        }
        std::string text(static_cast<size_t>(link.st_size) + 1, '\0');
        ssize_t n = readlink(target.c_str(), text.data(), text.size());
        if (n < 0 || static_cast<size_t>(n) >= text.size()) {
            nError = n < 0 ? errno : EAGAIN;  // changed while it was read
            return 0;
        }
        text.resize(static_cast<size_t>(n));
        target = text.starts_with('/') ? text : folder + "/" + text;
    }
}

// The old file as an open for writing sees it: its own permission (and a
// read-only file system) refuses the replacement exactly as it would refuse
// that open. Fills old and returns 1 when the file exists and may be written,
// returns 1 with bExists false when there is none yet.
int CheckWritable(const std::string& target, bool& bExists, struct stat& old, int& nError) {
    CFd fd(open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT) {
            bExists = false;
            return 1;
        }
        nError = errno;
        return 0;
    }
    if (fstat(fd.Get(), &old) != 0) {
        nError = errno;
        return 0;
    }
    // A device or a pipe would be replaced by a plain file, not written.
    if (!S_ISREG(old.st_mode)) {
        nError = EINVAL;
        return 0;
    }
    bExists = true;
    return 1;
}

// Gives the fresh file the old one's owner, group and mode. Where the owner
// cannot be kept (a protocol of another user, writable through its group)
// the group still is and the replacement goes on with this user as owner:
// rewriting that file in place instead would let a killed write leave half a
// protocol behind, and the owner keeps the access its group and mode give.
int TakeOverIdentity(int fd, const struct stat& old) {
    struct stat fresh {};
    if (fstat(fd, &fresh) != 0) {
        return 0;
    }
    if ((fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) &&
        fchown(fd, old.st_uid, old.st_gid) != 0 && fresh.st_gid != old.st_gid) {
        if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
            // Left to the writer's group; the mode is still set.
        }
    }
    // After the change of owner: a chown clears the set-id bits.
    return fchmod(fd, old.st_mode & 07777) == 0;
}

}  // namespace

int LockExclusive(int fd, int& nError) {
    for (;;) {
        if (flock(fd, LOCK_EX) == 0) {
            return 1;
        }
        if (errno == EINTR) {
            continue;
        }
        // Where the file system has no locks nobody can take one: the write
        // goes on without.
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS) {
            return 1;
        }
        nError = errno;
        return 0;
    }
}

int CProtocolLock::Take(const std::string& path, int nWaitMs, int& nError) {
    Release();
    std::string target;
    if (!ResolveLinks(path, target, nError)) {
        return 0;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nWaitMs);
    for (;;) {
        CFd fd(open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat locked {};
        if (fd.Get() < 0 || fstat(fd.Get(), &locked) != 0) {
            nError = errno;
            return 0;
        }
        if (!S_ISREG(locked.st_mode)) {
            nError = S_ISDIR(locked.st_mode) ? EISDIR : EINVAL;
            return 0;
        }
        if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EWOULDBLOCK) {
                if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS) {
                    m_hFd = dup(fd.Get());  // no locks here: held without one
                    return 1;
                }
                nError = errno;
                return 0;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                nError = EWOULDBLOCK;
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // The holder may have replaced the file before it let go: then the
        // name leads to a new file, whose lock is the one to take.
        struct stat named {};
        if (stat(target.c_str(), &named) == 0 && SameFile(locked, named)) {
            m_hFd = dup(fd.Get());
            if (m_hFd < 0) {
                nError = errno;
                return 0;
            }
            return 1;
        }
    }
}

void CProtocolLock::Hold(int hFd) {
    Release();
    m_hFd = hFd;
}

void CProtocolLock::Release() {
    if (m_hFd >= 0) {
        close(m_hFd);
        m_hFd = -1;
    }
}

std::string RandomHexName(std::string_view prefix) {
    uint64_t value = 0;
    if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
        std::random_device device;
        value = (static_cast<uint64_t>(device()) << 32) ^ device();
    }
    static const char kHex[] = "0123456789abcdef";
    std::string name(prefix);
    for (size_t i = 0; i < kFreshDigits; ++i) {
        name += kHex[(value >> (4 * i)) & 15];
    }
    return name;
}

void RemoveLeftoverFreshFiles(const std::string& folder) {
    CFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0) {
        RemoveStaleFreshFiles(fd.Get());
    }
}

void UseNamedFreshFilesOnly(bool bNamedOnly) {
    s_bNamedOnly = bNamedOnly;
}

int ReadWholeFile(const std::string& path, std::string& bytes, int& nError, struct stat* pStat) {
    // Without blocking: a pipe put where a protocol was would otherwise wait
    // for a writer that never comes.
    CFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.Get() < 0) {
        nError = errno;
        return 0;
    }
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0) {
        nError = errno;
        return 0;
    }
    if (!S_ISREG(st.st_mode)) {
        nError = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return 0;
    }
    if (st.st_size > kMaxReadBytes) {
        nError = EFBIG;
        return 0;
    }
    if (pStat != nullptr) {
        *pStat = st;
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
            // A file that grows while it is read is held to the same bound.
            if (text.size() + static_cast<size_t>(n) > size_t(kMaxReadBytes)) {
                nError = EFBIG;
                return 0;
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

// A file with more than one name (hard links) is replaced like any other: the
// name written gets the new document, the other names keep the old one, as a
// copy would. Rewriting the one file in place would reach every name but let
// a killed write or a full disk leave half a protocol, and would change the
// old document under a backup tree made of hard links.
int ReplaceFileContents(const std::string& path, std::string_view bytes, int& nError,
                        CProtocolLock* pHold) {
    std::string target;
    if (!ResolveLinks(path, target, nError)) {
        return 0;
    }
    struct stat old {};
    bool bExists = false;
    if (!CheckWritable(target, bExists, old, nError)) {
        return 0;
    }
    CFd folder(open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0) {
        nError = errno;
        return 0;
    }
    RemoveStaleFreshFiles(folder.Get());

    // The write goes through fd; lock keeps the lock (a duplicate of the same
    // open file) until the fresh file has taken the target's name, so that
    // fd can be closed, and its result seen, before the rename.
    CFd fd;
    std::string name;
    bool bNamed = false;
    if (!s_bNamedOnly && CanNameTmpFiles() && !CreateTmpFile(folder.Get(), fd, nError)) {
        return 0;
    }
    if (fd.Get() < 0) {
        if (!CreateNamedFreshFile(folder.Get(), fd, name, nError)) {
            return 0;
        }
        bNamed = true;
    }
    auto removeFresh = [&] {
        if (bNamed) {
            unlinkat(folder.Get(), name.c_str(), 0);
        }
    };
    bool bGood = WriteAll(fd.Get(), bytes) == 1;
    if (bGood && bExists) {
        bGood = TakeOverIdentity(fd.Get(), old) == 1;
    }
    if (bGood) {
        bGood = fsync(fd.Get()) == 0;
    }
    if (!bGood) {
        nError = errno;
        removeFresh();
        return 0;
    }
    if (!bNamed) {
        if (!NameTmpFile(folder.Get(), fd.Get(), name, nError)) {
            return 0;
        }
        bNamed = true;
    }
    CFd lock(dup(fd.Get()));
    if (lock.Get() < 0 || !fd.Close() ||
        renameat(folder.Get(), name.c_str(), folder.Get(), NameOf(target).c_str()) != 0) {
        nError = errno;
        removeFresh();
        return 0;
    }
    fsync(folder.Get());
    if (pHold != nullptr) {
        pHold->Hold(lock.Release());
    }
    return 1;
}

}  // namespace lumbra
