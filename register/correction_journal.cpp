#include "register/correction_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "documents/report_companions.h"
#include "documents/report_file.h"
#include "register/register_time.h"

namespace lumbra {

namespace {

using Json = nlohmann::json;

// Closes a descriptor on every way out.
struct Fd {
    int m_h;
    ~Fd() {
        if (m_h >= 0) {
            close(m_h);
        }
    }
};

// The length of the journal up to its last whole line: a tail without its
// line end is kept (and ended) only when it is a whole object, which a
// writer that was killed cannot have left.
off_t WholeLength(int fd, off_t nSize, bool& bEnd) {
    bEnd = false;
    if (nSize == 0) {
        return 0;
    }
    char last = '\n';
    if (pread(fd, &last, 1, nSize - 1) != 1 || last == '\n') {
        return nSize;
    }
    // Back to the last line end, in blocks.
    std::string tail;
    off_t from = nSize;
    while (from > 0) {
        off_t nBlock = std::min<off_t>(from, 4096);
        std::string block(static_cast<size_t>(nBlock), '\0');
        if (pread(fd, block.data(), block.size(), from - nBlock) != nBlock) {
            return nSize;  // unreadable: leave it as it is
        }
        from -= nBlock;
        tail.insert(0, block);
        size_t end = block.rfind('\n');
        if (end != std::string::npos) {
            tail.erase(0, end + 1);
            from += off_t(end + 1);
            break;
        }
    }
    if (Json::accept(tail)) {
        bEnd = true;
        return nSize;
    }
    return from;
}

}  // namespace

nlohmann::ordered_json JournalObject(const CorrectionEntry& entry) {
    return {{"time", entry.m_At},
            {"user", entry.m_User},
            {"host", entry.m_Host},
            {"file", entry.m_Path},
            {"field", entry.m_Field},
            {"old", entry.m_OldValue},
            {"new", entry.m_NewValue},
            {"sha256Before", entry.m_ShaBefore},
            {"sha256After", entry.m_ShaAfter},
            {"kept", entry.m_Kept}};
}

std::string JournalLine(const CorrectionEntry& entry) {
    return JournalObject(entry).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
           "\n";
}

int EntryOfJournalObject(const nlohmann::json& object, CorrectionEntry& entry) {
    if (!object.is_object()) {
        return 0;
    }
    entry.m_At = JsonText(object, "time");
    entry.m_User = JsonText(object, "user");
    entry.m_Host = JsonText(object, "host");
    entry.m_Path = JsonText(object, "file");
    entry.m_Field = JsonText(object, "field");
    entry.m_OldValue = JsonText(object, "old");
    entry.m_NewValue = JsonText(object, "new");
    entry.m_ShaBefore = JsonText(object, "sha256Before");
    entry.m_ShaAfter = JsonText(object, "sha256After");
    entry.m_Kept = JsonText(object, "kept");
    auto atUtc = object.find("atUtc");
    if (atUtc != object.end() && atUtc->is_number_integer()) {
        entry.m_nAtUtc = atUtc->get<int64_t>();
    } else if (!ParseLocalTimeText(entry.m_At, entry.m_nAtUtc)) {
        return 0;
    }
    return !entry.m_Path.empty() && !entry.m_Kept.empty() && !entry.m_ShaAfter.empty();
}

int AppendJournalLine(const std::string& journal, const std::string& line, int& nError) {
    Fd fd{open(journal.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644)};
    if (fd.m_h < 0) {
        nError = errno;
        return 0;
    }
    // One line at a time from every process; O_APPEND alone keeps lines
    // whole on a local disk but not on every network file system.
    if (!LockExclusive(fd.m_h, nError)) {
        return 0;
    }
    struct stat st {};
    if (fstat(fd.m_h, &st) != 0) {
        nError = errno;
        return 0;
    }
    bool bEnd = false;
    off_t nWhole = WholeLength(fd.m_h, st.st_size, bEnd);
    if (nWhole < st.st_size && ftruncate(fd.m_h, nWhole) != 0) {
        nError = errno;
        return 0;
    }
    std::string text = bEnd ? "\n" + line : line;
    bool bDone = true;
    size_t nDone = 0;
    while (bDone && nDone < text.size()) {
        ssize_t n = write(fd.m_h, text.data() + nDone, text.size() - nDone);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 && errno == 0) {
            errno = ENOSPC;
        }
        bDone = n > 0;
        nDone += n > 0 ? size_t(n) : 0;
    }
    bDone = bDone && fsync(fd.m_h) == 0;
    nError = bDone ? 0 : (errno != 0 ? errno : EIO);
    if (!bDone && ftruncate(fd.m_h, nWhole) == 0) {
        fsync(fd.m_h);
    }
    return bDone ? 1 : 0;
}

int PrepareJournal(const std::string& journal, std::size_t nBytes, int& nError) {
    Fd fd{open(journal.c_str(), O_RDWR | O_APPEND | O_CLOEXEC)};
    struct stat st {};
    if (fd.m_h < 0 && errno == ENOENT) {
        // The first correction of the archive: the journal is made by its
        // append, into a folder that must take it.
        std::string folder = journal.substr(0, journal.find_last_of('/') + 1);
        struct statvfs disk {};
        if (access(folder.c_str(), W_OK | X_OK) != 0 || statvfs(folder.c_str(), &disk) != 0) {
            nError = errno;
            return 0;
        }
        if (disk.f_bavail * disk.f_frsize < nBytes * 2 + 65536) {
            nError = ENOSPC;
            return 0;
        }
        return 1;
    }
    if (fd.m_h < 0 || fstat(fd.m_h, &st) != 0) {
        nError = errno;
        return 0;
    }
    // Reserved beyond the end without changing the file's length; a file
    // system that cannot reserve finds out at the append.
    if (fallocate(fd.m_h, FALLOC_FL_KEEP_SIZE, st.st_size, off_t(nBytes) * 2) != 0 &&
        (errno == ENOSPC || errno == EDQUOT || errno == EFBIG || errno == EIO)) {
        nError = errno;
        return 0;
    }
    return 1;
}

int ReadJournal(const std::string& journal, std::vector<CorrectionEntry>& entries, int& nError) {
    entries.clear();
    std::string text;
    if (!ReadWholeFile(journal, text, nError)) {
        return nError == ENOENT ? 1 : 0;
    }
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        std::string_view line(text.data() + from,
                              (end == std::string::npos ? text.size() : end) - from);
        from = end == std::string::npos ? text.size() : end + 1;
        Json object = Json::parse(line, nullptr, false);
        CorrectionEntry entry;
        if (!object.is_discarded() && EntryOfJournalObject(object, entry)) {
            entries.push_back(std::move(entry));
        }
    }
    return 1;
}

int JournalHolds(const std::string& journal, const std::string& kept, bool& bHolds, int& nError) {
    std::vector<CorrectionEntry> entries;
    if (!ReadJournal(journal, entries, nError)) {
        return 0;
    }
    bHolds = false;
    for (const CorrectionEntry& entry : entries) {
        bHolds = bHolds || entry.m_Kept == kept;
    }
    return 1;
}

int TakeHistoryFromJournal(CProtocolRegister& reg, int& nTaken, std::string& error) {
    nTaken = 0;
    std::vector<CorrectionEntry> entries;
    int nError = 0;
    const std::string journal = reg.ArchiveRoot() + "/" + kJournalName;
    if (!ReadJournal(journal, entries, nError)) {
        error = journal + ": " + std::strerror(nError);
        return 0;
    }
    for (CorrectionEntry& entry : entries) {
        bool bHas = false;
        if (!reg.HasCorrection(entry.m_Path, entry.m_Kept, bHas, error)) {
            return 0;
        }
        if (!bHas) {
            entry.m_Archive = reg.Archive();
            if (!reg.AddCorrection(entry, error)) {
                return 0;
            }
            ++nTaken;
        }
    }
    return 1;
}

}  // namespace lumbra
