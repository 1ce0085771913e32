#include "register/archive_history.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "documents/report_file.h"
#include "platform/local_time.h"
#include "platform/message_sink.h"
#include "platform/system_error.h"
#include "platform/text.h"
#include "register/register_time.h"
#include "register/sha256.h"

namespace lumbra {

namespace {

void Warn(const std::string& cp1251) {
    ShowMessage(cp1251, MsgIcon::kWarning, "Предупреждение..."_w);
}

std::string FieldName(CorrectedField field) {
    return field == CorrectedField::kSerialNumber ? "serialNumber" : "surname";
}

// "20061218T102500.123456Z": the moment in UTC, to the microsecond, as a
// name part that sorts by time.
std::string Stamp(std::chrono::system_clock::time_point now) {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch());
    std::time_t t = std::time_t(us.count() / 1000000);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d.%06lldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<long long>(us.count() % 1000000));
    return text;
}

// The kept version's name: the protocol's with the stamp before its
// extension. Where that is longer than a file name may be, the protocol's
// part is cut, at a whole UTF-8 character; the stamp keeps it apart.
std::string KeptName(const std::string& relative, const std::string& stamp) {
    std::filesystem::path path(relative);
    std::string extension = path.extension().string();
    std::string stem = path.stem().string();
    const std::string tail = "." + stamp + extension;
    const std::size_t nMax = NAME_MAX > tail.size() ? NAME_MAX - tail.size() : 0;
    if (stem.size() > nMax) {
        std::size_t n = nMax;
        while (n > 0 && (static_cast<unsigned char>(stem[n]) & 0xC0) == 0x80) {
            --n;
        }
        stem.resize(n);
    }
    return kHistoryFolder + std::string("/") + (path.parent_path() / (stem + tail)).string();
}

// Removes the folders below the history folder that the kept version made
// and that are empty again.
void RemoveEmptyFolders(const std::string& root, std::filesystem::path folder) {
    std::filesystem::path top = std::filesystem::path(root) / kHistoryFolder;
    while (folder.string().size() > top.string().size() && rmdir(folder.c_str()) == 0) {
        folder = folder.parent_path();
    }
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

int CArchiveHistory::AppendJournalLine(const std::string& journal, const std::string& line,
                                       int& nError) {
    int fd = open(journal.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        nError = errno;
        return 0;
    }
    // One line at a time from every process; O_APPEND alone keeps lines
    // whole on a local disk but not on every network file system.
    if (!LockExclusive(fd, nError)) {
        close(fd);
        return 0;
    }
    // Under the lock the end of the file is where this line goes. A line
    // that cannot be written whole (a full disk) is cut off again, and one
    // cut off by a kill before is ended first, so that it takes no whole
    // line with it.
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        nError = errno;
        close(fd);
        return 0;
    }
    std::string text = line;
    char last = '\n';
    if (st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') {
        text.insert(text.begin(), '\n');
    }
    bool bDone = true;
    size_t nDone = 0;
    while (bDone && nDone < text.size()) {
        ssize_t n = write(fd, text.data() + nDone, text.size() - nDone);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        bDone = n > 0;
        nDone += n > 0 ? size_t(n) : 0;
    }
    bDone = bDone && fsync(fd) == 0;
    nError = bDone ? 0 : (errno != 0 ? errno : EIO);
    if (!bDone && ftruncate(fd, st.st_size) == 0) {
        fsync(fd);
    }
    close(fd);
    return bDone ? 1 : 0;
}

void CArchiveHistory::ProtocolSaved(const std::string& path) {
    if (!InArchive(path)) {
        return;  // filed outside the archive: nothing to index
    }
    std::string error;
    CProtocolRegister* pRegister = m_Source(error);
    if (pRegister == nullptr || !pRegister->IndexFile(path, std::time(nullptr), error)) {
        Warn("Протокол сохранен, но не внесен в реестр протоколов:\r\n"_w + Utf8ToCp1251(error));
    }
}

int CArchiveHistory::BeforeCorrection(const Correction& correction) {
    if (!InArchive(correction.m_File)) {
        return 1;  // not a protocol of the archive: corrected as ever, no history
    }
    std::string error;
    CProtocolRegister* pRegister = m_Source(error);
    if (pRegister == nullptr) {
        // The history would go without its register entry: the correction
        // waits until the register can be reached.
        ShowMessage(
            "Реестр протоколов недоступен, исправление не внесено:\r\n"_w + Utf8ToCp1251(error),
            MsgIcon::kError, "Ошибка"_w);
        return 0;
    }
    Pending pending;
    if (!pRegister->RelativePath(correction.m_File, pending.m_Relative)) {
        return 1;  // the root setting changed in between: no protocol of this archive
    }
    auto now = std::chrono::system_clock::now();
    pending.m_nAtUtc = int64_t(std::chrono::system_clock::to_time_t(now));
    pending.m_At = LocalTimeText(std::time_t(pending.m_nAtUtc));
    std::string root = pRegister->ArchiveRoot();
    pending.m_Kept = KeptName(pending.m_Relative, Stamp(now));
    std::filesystem::path kept = std::filesystem::path(root) / pending.m_Kept;
    pending.m_Root = root;
    pending.m_KeptPath = kept.string();
    pending.m_Journal = root + "/" + kJournalName;
    std::error_code failure;
    std::filesystem::create_directories(kept.parent_path(), failure);
    int nError = failure.value();
    if (failure || std::filesystem::exists(kept, failure) || failure ||
        !ReplaceFileContents(kept.string(), correction.m_OldText, nError)) {
        RemoveEmptyFolders(root, kept.parent_path());
        ShowSystemError(nError != 0 ? nError : EEXIST);
        return 0;
    }
    m_Pending[correction.m_File] = std::move(pending);
    return 1;
}

void CArchiveHistory::CorrectionAbandoned(const Correction& correction) {
    auto found = m_Pending.find(correction.m_File);
    if (found == m_Pending.end()) {
        return;
    }
    const Pending& pending = found->second;
    unlink(pending.m_KeptPath.c_str());
    RemoveEmptyFolders(pending.m_Root, std::filesystem::path(pending.m_KeptPath).parent_path());
    m_Pending.erase(found);
}

void CArchiveHistory::CorrectionWritten(const Correction& correction) {
    auto found = m_Pending.find(correction.m_File);
    if (found == m_Pending.end()) {
        return;
    }
    Pending pending = std::move(found->second);
    m_Pending.erase(found);
    std::string error;
    CProtocolRegister* pRegister = m_Source(error);
    if (pRegister == nullptr) {
        Warn("Протокол исправлен, но исправление не внесено в реестр протоколов:\r\n"_w +
             Utf8ToCp1251(error));
        return;
    }
    CorrectionEntry entry;
    entry.m_Archive = pRegister->Archive();
    entry.m_Path = pending.m_Relative;
    entry.m_At = pending.m_At;
    entry.m_nAtUtc = pending.m_nAtUtc;
    entry.m_User = OsUserName();
    entry.m_Host = HostName();
    entry.m_Field = FieldName(correction.m_Field);
    entry.m_OldValue = Cp1251ToUtf8(correction.m_OldValue);
    entry.m_NewValue = Cp1251ToUtf8(correction.m_NewValue);
    entry.m_ShaBefore = Sha256Hex(correction.m_OldText);
    entry.m_ShaAfter = Sha256Hex(correction.m_NewText);
    entry.m_Kept = pending.m_Kept;
    int nError = 0;
    const std::string& journal = pending.m_Journal;
    if (!AppendJournalLine(journal, JournalLine(entry), nError)) {
        Warn("Протокол исправлен, но исправление не записано в журнал \""_w +
             Utf8ToCp1251(journal) + "\":\r\n"_w + SystemErrorText(nError));
    }
    if (!pRegister->AddCorrection(entry, error) ||
        !pRegister->IndexFile(correction.m_File, std::nullopt, error)) {
        Warn("Протокол исправлен, но исправление не внесено в реестр протоколов:\r\n"_w +
             Utf8ToCp1251(error));
    }
}

}  // namespace lumbra
