/*
 * Writes an export into a fresh file with a random name and puts it in the target's place at the
 * end. Create picks the name and opens the file, the writing goes through the descriptor, and
 * Commit flushes, closes and renames. m_hFd and m_Fresh record what is still owned: Commit resets
 * each as it is dealt with, and the destructor closes and deletes what remains.
 */
#include "export/export_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "documents/report_file.h"

namespace lumbra {

namespace {

// A clash of 64 random bits is next to impossible; the bound only keeps a
// folder that refuses every name from looping.
constexpr int kNameAttempts = 64;

// "a/t.csv" gives "a", "/t.csv" gives "/" and a bare "t.csv" gives ".", the current folder.
std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

int Failed(const std::string& path, int nError, std::string& error) {
    error = path + ": " + std::strerror(nError);
    return 0;
}

}  // namespace

int WriteWhole(int fd, std::string_view bytes, int& nError) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            nError = errno;
            return 0;
        }
        // write may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(size_t(n));
    }
    return 1;
}

CExportFile::~CExportFile() {
    if (m_hFd >= 0) {
        close(m_hFd);
    }
    if (!m_Fresh.empty()) {
        unlink(m_Fresh.c_str());
    }
}

int CExportFile::Create(const std::string& target, std::string& error) {
    struct stat st {};
    // Checked here because rename would refuse a folder only after the whole table was written.
    if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return Failed(target, EISDIR, error);
    }
    const std::string folder = FolderOf(target);
    for (int i = 0; i < kNameAttempts; ++i) {
        std::string fresh = folder + "/" + RandomHexName(".lumbra-export-");
        int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_Target = target;
            m_Fresh = fresh;
            m_hFd = fd;
            return 1;
        }
        // Only a taken name leads to another try; any other reason ends the search at once.
        if (errno != EEXIST) {
            return Failed(target, errno, error);
        }
    }
    return Failed(target, EEXIST, error);
}

int CExportFile::Write(std::string_view bytes, std::string& error) {
    int nError = 0;
    return WriteWhole(m_hFd, bytes, nError) ? 1 : Failed(m_Target, nError, error);
}

int CExportFile::Commit(std::string& error) {
    // A full or network file system may report a lost write only at the
    // flush or the close.
    const int nSynced = fsync(m_hFd) == 0 ? 0 : errno;
    const int nClosed = close(m_hFd) == 0 ? 0 : errno;
    // Reset even after a failed close, so that the destructor does not close a number that may
    // already belong to another file.
    m_hFd = -1;
    if (nSynced != 0 || nClosed != 0) {
        return Failed(m_Target, nSynced != 0 ? nSynced : nClosed, error);
    }
    if (rename(m_Fresh.c_str(), m_Target.c_str()) != 0) {
        return Failed(m_Target, errno, error);
    }
    m_Fresh.clear();
    // The rename itself reaches the disk with the folder.
    int hFolder = open(FolderOf(m_Target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (hFolder >= 0) {
        fsync(hFolder);
        close(hFolder);
    }
    return 1;
}

}  // namespace lumbra
