/*
 * Turns register entries into cell texts and compares an entry with its file on disk. The cell
 * functions pick a text by column number and give an empty string for a number they do not know.
 * CheckProtocolFile may overwrite the entry it is given, so cells formatted afterwards show the
 * newly read facts. The archive and root in RegisterOrigin decide which files are looked for
 * locally.
 */
#include "register/register_rows.h"

#include <sys/stat.h>

#include "documents/report_words.h"
#include "platform/text.h"
#include "register/protocol_facts.h"
#include "register/register_time.h"

namespace lumbra {

namespace {

// The labels are CP1251 literals, while the cells are UTF-8, so they are converted here.
std::string Label(const char* pCp1251) {
    return Cp1251ToUtf8(pCp1251);
}

std::string FileOf(const RegisterOrigin& origin, const std::string& relative) {
    return origin.m_Root + "/" + relative;
}

}  // namespace

std::string ProtocolCellText(const RegisterProtocol& entry, int nColumn,
                             const RegisterOrigin& origin) {
    switch (nColumn) {
        case 0:
            return LocalTimeShown(entry.m_SavedAt);
        case 1:
            return entry.m_Serial;
        case 2:
            return entry.m_nModel ? std::to_string(*entry.m_nModel) : std::string();
        case 3:
            // A mode word other than that of kOtk gets the second label, so a further mode would
            // need a case of its own.
            return entry.m_Mode == ReportModeWord(ReportMode::kOtk) ? Label("ОТК"_w)
                                                                    : Label("Поверитель"_w);
        case 4:
            return entry.m_Surname;
        case 5:
            return entry.m_Result == ProtocolResultWord(ProtocolResult::kPassed)
                       ? Label("в допуске"_w)
                       : Label("вне допуска"_w);
        case 6:
            return (entry.m_Archive == origin.m_Archive ? FileOf(origin, entry.m_Path)
                                                        : entry.m_Archive + "/" + entry.m_Path) +
                   (entry.ChangedOutside() ? " " + std::string(kChangedOutsideMark)
                                           : std::string());
        default:
            return std::string();
    }
}

std::string CorrectionCellText(const CorrectionEntry& entry, int nColumn,
                               const RegisterOrigin& origin) {
    switch (nColumn) {
        case 0:
            return LocalTimeShown(entry.m_At);
        case 1:
            return entry.m_User + "@" + entry.m_Host;
        case 2:
            // Checked before the field, since an acceptance would otherwise get one of the two
            // field labels below.
            if (!entry.KeepsVersion()) {
                return kAcceptedShown;
            }
            return entry.m_Field == CorrectedFieldWord(CorrectedField::kSerialNumber)
                       ? Label("№ прибора"_w)
                       : Label("Фамилия"_w);
        case 3:
            return entry.m_OldValue;
        case 4:
            return entry.m_NewValue;
        case 5:
            return entry.KeepsVersion() ? FileOf(origin, entry.m_Kept) : std::string();
        default:
            return std::string();
    }
}

ProtocolFileState CheckProtocolFile(RegisterProtocol& entry, const RegisterOrigin& origin) {
    if (entry.m_Archive != origin.m_Archive) {
        return ProtocolFileState::kAsHeld;
    }
    const std::string path = FileOf(origin, entry.m_Path);
    int64_t nSize = 0;
    int64_t nMtimeNs = 0;
    if (FileStamp(path, nSize, nMtimeNs)) {
        // Size and time must both match; then the file is not read at all, which keeps the check
        // of an unchanged row cheap.
        if (nSize == entry.m_nSize && nMtimeNs == entry.m_nMtimeNs) {
            return ProtocolFileState::kAsHeld;
        }
        // Unreadable since (or held by another program): it stands as held.
        RegisterProtocol current;
        // The facts go into a separate object, so a failed read leaves the caller's entry
        // untouched.
        int nError = 0;
        if (!ReadProtocolFacts(path, entry.m_Path, current, nError)) {
            return ProtocolFileState::kAsHeld;
        }
        // These values are carried over from the held entry before it is replaced. The saving time
        // keeps the row's place in time, and the written hash still stands for the program's own
        // bytes, not those just read.
        current.m_Archive = entry.m_Archive;
        current.m_SavedAt = entry.m_SavedAt;
        current.m_nSavedDay = entry.m_nSavedDay;
        current.m_nSavedUtc = entry.m_nSavedUtc;
        current.m_WrittenSha256 = entry.m_WrittenSha256;
        entry = std::move(current);
        return ProtocolFileState::kChanged;
    }
    // No stamp could be had for the file. Only when the root itself answers does that count as
    // gone; otherwise an unmounted share would make its whole archive look deleted.
    struct stat root {};
    return stat(origin.m_Root.c_str(), &root) == 0 ? ProtocolFileState::kGone
                                                   : ProtocolFileState::kAsHeld;
}

}  // namespace lumbra
