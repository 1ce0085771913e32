#include "register/correction_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "documents/report_companions.h"
#include "documents/report_file.h"
#include "platform/sha256.h"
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

namespace {

// Writes text at the end of the journal open as fd, locked, whose whole
// length is nWhole, and syncs it; a write cut short is cut off again.
int WriteAtEnd(int fd, off_t nWhole, const std::string& text, int& nError) {
    bool bDone = true;
    size_t nDone = 0;
    while (bDone && nDone < text.size()) {
        ssize_t n = write(fd, text.data() + nDone, text.size() - nDone);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 && errno == 0) {
            errno = ENOSPC;
        }
        bDone = n > 0;
        nDone += n > 0 ? size_t(n) : 0;
    }
    bDone = bDone && fsync(fd) == 0;
    nError = bDone ? 0 : (errno != 0 ? errno : EIO);
    if (!bDone && ftruncate(fd, nWhole) == 0) {
        fsync(fd);
    }
    return bDone ? 1 : 0;
}

// Appends the line that lineOf makes of the journal's whole lines (read
// only when bRead), under the exclusive lock: see AppendJournalLine.
int AppendUnderLock(const std::string& journal, bool bRead,
                    const std::function<std::string(const std::string& whole)>& lineOf,
                    int& nError) {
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
    std::string whole;
    if (bRead) {
        whole.resize(size_t(nWhole));
        if (pread(fd.m_h, whole.data(), whole.size(), 0) != nWhole) {
            nError = errno != 0 ? errno : EIO;
            return 0;
        }
        if (bEnd) {
            whole += "\n";
        }
    }
    return WriteAtEnd(fd.m_h, nWhole, (bEnd ? "\n" : "") + lineOf(whole), nError);
}

}  // namespace

int AppendJournalLine(const std::string& journal, const std::string& line, int& nError) {
    return AppendUnderLock(
        journal, false, [&line](const std::string&) { return line; }, nError);
}

std::string JournalLineSha256(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    return Sha256Hex(line);
}

std::string ChainedJournalLine(const CorrectionEntry& entry, const std::string& previous) {
    nlohmann::ordered_json object = {{"prev", previous}};
    object.update(JournalObject(entry));
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

int AppendJournalEntry(const std::string& journal, const CorrectionEntry& entry, JournalEnd& end,
                       int& nError) {
    return AppendUnderLock(
        journal, true,
        [&](const std::string& whole) {
            // The hash of the last whole line, or the start value.
            std::vector<std::string_view> lines = JournalLines(whole);
            std::string previous =
                lines.empty() ? std::string(kJournalStart) : JournalLineSha256(lines.back());
            std::string line = ChainedJournalLine(entry, previous);
            end = {int64_t(lines.size()) + 1, JournalLineSha256(line)};
            return line;
        },
        nError);
}

std::vector<std::string_view> JournalLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t from = 0;
    for (size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', from)) {
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

int CheckJournalChain(const std::string& journal, JournalChain& chain, int& nError) {
    chain = {};
    std::string text;
    if (!ReadWholeFile(journal, text, nError)) {
        return nError == ENOENT ? 1 : 0;
    }
    // A last line without its end is one a killed writer left: the next
    // append cuts it off, and it is no line of the chain; unless it is a
    // whole object, which the next append ends (WholeLength).
    std::vector<std::string_view> lines = JournalLines(text);
    const size_t nEnded =
        lines.empty() ? 0 : size_t(lines.back().data() + lines.back().size() - text.data()) + 1;
    if (nEnded < text.size() && Json::accept(std::string_view(text).substr(nEnded))) {
        lines.push_back(std::string_view(text).substr(nEnded));
    }
    bool bChained = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int64_t nLine = int64_t(i) + 1;
        chain.m_Hashes.push_back(JournalLineSha256(lines[i]));
        Json object = Json::parse(lines[i], nullptr, false);
        CorrectionEntry entry;
        if (!object.is_discarded() && EntryOfJournalObject(object, entry)) {
            chain.m_Entries.push_back({nLine, std::move(entry)});
        }
        if (chain.m_nBrokenAt != 0) {
            continue;
        }
        auto previous = object.is_object() ? object.find("prev") : object.end();
        if (previous == object.end() || !previous->is_string()) {
            // Lines of an older program before the chain began; none after.
            if (bChained) {
                chain.m_nBrokenAt = nLine;
                chain.m_Why = "no hash of the line before";
            }
            continue;
        }
        if (!bChained) {
            chain.m_nChainedFrom = nLine;
        }
        bChained = true;
        const std::string wanted = i == 0 ? std::string(kJournalStart) : chain.m_Hashes[i - 1];
        if (previous->get<std::string>() != wanted) {
            chain.m_nBrokenAt = nLine;
            chain.m_Why = i == 0 ? "the first line does not carry the start value"
                                 : "the hash of the line before is another";
        }
    }
    return 1;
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

namespace {

// The line of the journal chain that holds the correction that kept kept.
const std::pair<int64_t, CorrectionEntry>* LineOf(const JournalChain& chain,
                                                  const std::string& kept) {
    for (const auto& line : chain.m_Entries) {
        if (line.second.m_Kept == kept) {
            return &line;
        }
    }
    return nullptr;
}

std::string JournalOf(const CProtocolRegister& reg) {
    return reg.ArchiveRoot() + "/" + kJournalName;
}

}  // namespace

int EnterCorrection(CProtocolRegister& reg, const CorrectionEntry& entry, std::string& error) {
    JournalChain chain;
    int nError = 0;
    if (!CheckJournalChain(JournalOf(reg), chain, nError)) {
        error = JournalOf(reg) + ": " + std::strerror(nError);
        return 0;
    }
    const auto* pLine = LineOf(chain, entry.m_Kept);
    if (pLine == nullptr) {
        return reg.AddCorrection(entry, error);
    }
    JournalEnd end{pLine->first, chain.m_Hashes[size_t(pLine->first - 1)]};
    return reg.AddCorrection(entry, error, &end);
}

int TakeHistoryFromJournal(CProtocolRegister& reg, int& nTaken, std::string& error) {
    nTaken = 0;
    JournalChain chain;
    int nError = 0;
    if (!CheckJournalChain(JournalOf(reg), chain, nError)) {
        error = JournalOf(reg) + ": " + std::strerror(nError);
        return 0;
    }
    for (auto& [nLine, entry] : chain.m_Entries) {
        bool bHas = false;
        if (!reg.HasCorrection(entry.m_Path, entry.m_Kept, bHas, error)) {
            return 0;
        }
        if (!bHas) {
            entry.m_Archive = reg.Archive();
            JournalEnd end{nLine, chain.m_Hashes[size_t(nLine - 1)]};
            if (!reg.AddCorrection(entry, error, &end)) {
                return 0;
            }
            ++nTaken;
        }
    }
    return 1;
}

}  // namespace lumbra
