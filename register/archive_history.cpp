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
#include "platform/real_path.h"
#include "platform/sha256.h"
#include "platform/system_error.h"
#include "platform/text.h"
#include "register/register_time.h"

namespace lumbra {

namespace {

void Warn(const std::string& cp1251) {
    ShowMessage(cp1251, MsgIcon::kWarning, "Предупреждение..."_w);
}

std::string FieldName(CorrectedField field) {
    return CorrectedFieldWord(field);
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

}  // namespace

std::string KeptVersionName(const std::string& relative,
                            std::chrono::system_clock::time_point now) {
    return KeptName(relative, Stamp(now));
}

void CArchiveHistory::ProtocolSaved(const std::string& path) {
    if (!InArchive(path)) {
        return;  // filed outside the archive: nothing to index
    }
    std::string error;
    CProtocolRegister* pRegister = m_Source(error);
    if (pRegister == nullptr || !pRegister->IndexFile(path, std::time(nullptr), error, true)) {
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
    CorrectionEntry& entry = pending.m_Entry;
    if (!pRegister->RelativePath(correction.m_File, entry.m_Path)) {
        return 1;  // the root setting changed in between: no protocol of this archive
    }
    std::string root = pRegister->ArchiveRoot();
    // A correction of this protocol that a kill cut off is finished or undone
    // first, under the lock the caller holds, so that this one follows it.
    IntentsResolved resolved;
    ResolveIntents(root, pRegister, RealPath(correction.m_File), resolved);
    for (const std::string& note : resolved.m_Notes) {
        Warn(Utf8ToCp1251(note));
    }
    auto now = std::chrono::system_clock::now();
    entry.m_Archive = pRegister->Archive();
    entry.m_nAtUtc = int64_t(std::chrono::system_clock::to_time_t(now));
    entry.m_At = LocalTimeText(std::time_t(entry.m_nAtUtc));
    entry.m_User = OsUserName();
    entry.m_Host = HostName();
    entry.m_Field = FieldName(correction.m_Field);
    entry.m_OldValue = Cp1251ToUtf8(correction.m_OldValue);
    entry.m_NewValue = Cp1251ToUtf8(correction.m_NewValue);
    entry.m_ShaBefore = Sha256Hex(correction.m_OldText);
    entry.m_ShaAfter = Sha256Hex(correction.m_NewText);
    entry.m_Kept = KeptVersionName(entry.m_Path, now);
    std::filesystem::path kept = std::filesystem::path(root) / entry.m_Kept;
    pending.m_Root = root;
    pending.m_KeptPath = kept.string();
    pending.m_Journal = root + "/" + kJournalName;
    int nError = 0;
    if (!PrepareJournal(pending.m_Journal, JournalLine(entry).size(), nError)) {
        ShowMessage("Исправление не внесено: журнал исправлений \""_w +
                        Utf8ToCp1251(pending.m_Journal) + "\" не может принять его:\r\n"_w +
                        SystemErrorText(nError),
                    MsgIcon::kError, "Ошибка"_w);
        return 0;
    }
    pending.m_pIntent = std::make_unique<CCorrectionIntent>();
    std::error_code failure;
    std::filesystem::create_directories(kept.parent_path(), failure);
    nError = failure.value();
    if (failure || !pending.m_pIntent->Write(root, entry, nError) ||
        std::filesystem::exists(kept, failure) || failure ||
        !ReplaceFileContents(kept.string(), correction.m_OldText, nError)) {
        pending.m_pIntent->Remove();
        RemoveEmptyHistoryFolders(root, kept.parent_path().string());
        ShowSystemError(nError != 0 ? nError : (failure ? failure.value() : EEXIST));
        return 0;
    }
    m_Pending[correction.m_File] = std::move(pending);
    return 1;
}

void CArchiveHistory::Drop(Pending& pending) {
    unlink(pending.m_KeptPath.c_str());
    RemoveEmptyHistoryFolders(pending.m_Root,
                              std::filesystem::path(pending.m_KeptPath).parent_path().string());
    pending.m_pIntent->Remove();
}

void CArchiveHistory::CorrectionAbandoned(const Correction& correction) {
    auto found = m_Pending.find(correction.m_File);
    if (found != m_Pending.end()) {
        Drop(found->second);
        m_Pending.erase(found);
    }
}

int CArchiveHistory::CorrectionWritten(const Correction& correction) {
    auto found = m_Pending.find(correction.m_File);
    if (found == m_Pending.end()) {
        return 1;  // outside the archive: no history
    }
    Pending pending = std::move(found->second);
    m_Pending.erase(found);
    CorrectionEntry& entry = pending.m_Entry;
    int nError = 0;
    JournalEnd end;
    if (!AppendJournalEntry(pending.m_Journal, entry, end, nError)) {
        // Not traced, so not made: the old text goes back.
        int nUndoError = 0;
        std::string why = "\r\n"_w + SystemErrorText(nError);
        if (ReplaceFileContents(correction.m_File, correction.m_OldText, nUndoError)) {
            Drop(pending);
            ShowMessage(
                "Исправление не внесено: его не удалось записать в журнал исправлений \""_w +
                    Utf8ToCp1251(pending.m_Journal) + "\":"_w + why,
                MsgIcon::kError, "Ошибка"_w);
        } else {
            // The intent stays: the next program that opens the register
            // writes the line.
            pending.m_pIntent->Leave();
            ShowMessage(
                "Протокол исправлен, но исправление не записано в журнал \""_w +
                    Utf8ToCp1251(pending.m_Journal) + "\":"_w + why +
                    "\r\nОно будет записано при следующем обращении к реестру протоколов."_w,
                MsgIcon::kError, "Ошибка"_w);
        }
        return 0;
    }
    std::string error;
    CProtocolRegister* pRegister = m_Source(error);
    // The correction and the journal's end in one transaction, then the
    // bytes written: a kill between leaves the intent, which finishes both.
    if (pRegister == nullptr || !pRegister->AddCorrection(entry, error, &end) ||
        !pRegister->IndexFile(correction.m_File, std::nullopt, error, true)) {
        // Made and in the journal; the intent stays for the register.
        pending.m_pIntent->Leave();
        Warn(
            "Протокол исправлен и исправление записано в журнал, но не внесено в реестр "
            "протоколов:\r\n"_w +
            Utf8ToCp1251(error) + "\r\nРеестр будет дополнен при следующем обращении к нему."_w);
        return 1;
    }
    pending.m_pIntent->Remove();
    return 1;
}

}  // namespace lumbra
