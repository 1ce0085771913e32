#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

// Whole-file reads and writes of protocol documents. A protocol is a legal
// record, so a file is never rewritten in place: the new bytes go to a fresh
// file beside it, which is flushed to disk and then renamed over the old one.
// A failure at any step (no space, no write access to the folder, an I/O
// error) removes the fresh file and leaves the old one exactly as it was.
//
// Where the file system allows it the fresh file has no name until it is
// complete (O_TMPFILE), so a process killed while writing leaves nothing. It
// then gets a random hidden name ".lumbra-new-" + 16 hex digits for the moment
// before the rename; elsewhere it has that name from the start. The writer
// holds a lock on it all the time, so a name that nobody holds the lock of is
// a leftover of a killed write: every replacement first removes such
// leftovers from its folder (only regular files of this user with exactly
// that form of name).
//
// Paths are file-system paths (UTF-8 on Linux). Both operations return 1 on
// success and 0 on failure with the errno value in nError; neither shows a
// message.

namespace lumbra {

// The largest file ReadWholeFile reads: far above any protocol, run record or
// trace, far below what would exhaust the memory of a bench computer.
inline constexpr long long kMaxReadBytes = 256LL << 20;

// Reads the whole regular file into bytes. A pipe, a device or a socket fails
// with EINVAL at once (it is never waited on), a folder with EISDIR, a file
// over kMaxReadBytes with EFBIG, one too large for memory with ENOMEM.
// pStat, when given, receives the status of the file read (its size and
// time as they were when it was opened), without a stat of its own.
int ReadWholeFile(const std::string& path, std::string& bytes, int& nError,
                  struct stat* pStat = nullptr);

// Makes the file path leads to hold exactly bytes (created, or replaced as a
// whole). Symbolic links are followed and stay; the file's own permission is
// honoured (a write-protected protocol fails with EACCES and stays as it
// was). An existing file keeps its mode, group and owner (the owner where the
// process may give it: see ReplaceFileContents in the source for a file of
// another user and for a file with several names); a new one gets the usual
// mode for the process (0666 less the umask). Devices and pipes fail with
// EINVAL, folders with EISDIR.
//
// With pHold, the new file's lock, which the replacement holds from its
// first byte, goes on into *pHold in place of what it held: a correction
// that took the protocol's lock keeps the file it wrote to itself until its
// record is made, and a second program waits for that, not only for the
// rename.
class CProtocolLock;
int ReplaceFileContents(const std::string& path, std::string_view bytes, int& nError,
                        CProtocolLock* pHold = nullptr);

// Takes an exclusive flock on fd, waiting for the holder and going on through
// signals. Where the file system has no locks (ENOLCK, EOPNOTSUPP, ...)
// nobody can take one, and it returns 1 without: a cleaner of fresh files
// then removes none, and appenders are left with O_APPEND alone.
int LockExclusive(int fd, int& nError);

// An exclusive lock on one protocol file, which a correction holds from its
// read to its record, so that two programs correcting the same protocol take
// turns and the second reads what the first wrote. The lock is on the file
// the path leads to (through its symbolic links); a replacement makes a new
// file, so a waiter that gets the lock of a file replaced meanwhile takes the
// new file's lock instead. Where the file system has no locks it is held
// without one, like LockExclusive's.
class CProtocolLock {
  public:
    CProtocolLock() = default;
    ~CProtocolLock() { Release(); }
    CProtocolLock(const CProtocolLock&) = delete;
    CProtocolLock& operator=(const CProtocolLock&) = delete;

    // Waits up to nWaitMs for the holder; 0 with EWOULDBLOCK when it holds
    // the lock that long, EINVAL for a file that is not a regular one, or the
    // open's errno value.
    int Take(const std::string& path, int nWaitMs, int& nError);
    // Holds instead the lock that hFd (an open, locked file) holds.
    void Hold(int hFd);
    void Release();

  private:
    int m_hFd = -1;
};

// prefix and 16 random hex digits (64 bits of the kernel's generator): the
// name of a fresh file beside the one it will replace.
std::string RandomHexName(std::string_view prefix);

// Removes from folder the fresh files that killed writes left (those whose
// lock nobody holds), as every replacement does in its own folder first.
void RemoveLeftoverFreshFiles(const std::string& folder);

// With true, fresh files are named from the start even where the file system
// could leave them nameless; lets the tests reach the path that file systems
// without O_TMPFILE take.
void UseNamedFreshFilesOnly(bool bNamedOnly);

}  // namespace lumbra
