/*
 * Corrects the serial number or the surname in the shown protocol by finding its record between
 * text markers and replacing it. Both commands take one path: check that the document is a
 * protocol, ask the operator, read the file through ReadForEdit, change a copy of its text, and
 * hand the result to WriteBack. The lock object belongs to the command, so it outlives both steps.
 * The file is read again after the dialog closes, so the replacement works on its current text and
 * not on what filled the dialog.
 */
#include "documents/report_editor.h"

#include <cerrno>

#include "documents/field_filters.h"
#include "documents/protocol_markers.h"
#include "documents/protocol_text.h"
#include "documents/report_file.h"
#include "documents/shown_file.h"
#include "platform/message_sink.h"
#include "platform/system_error.h"
#include "platform/text.h"

namespace lumbra {

namespace {

// How long a correction waits for another program that corrects the same
// protocol: that takes milliseconds, so a holder past this is stuck.
constexpr int kEditLockWaitMs = 5000;

std::string_view FamilyStartMarker(FamilyKind kind) {
    switch (kind) {
        case FamilyKind::kPoverkuProizvodil:
            return kFamilyMarkerPoverkuProizvodil;
        case FamilyKind::kOtk:
            return kFamilyMarkerOtk;
        case FamilyKind::kPoverka:
            return kFamilyMarkerPoverka;
        case FamilyKind::kNone:
            break;
    }
    // An empty marker would match at position 0 of any text, so callers must keep kNone away from
    // FindFamilySpan, as ReplaceFamily does.
    return {};
}

// Positions of the text between the kind's start marker and the "</U>" that
// closes it: [from, to).
bool FindFamilySpan(const std::string& text, FamilyKind kind, size_t& from, size_t& to) {
    std::string_view marker = FamilyStartMarker(kind);
    size_t f = text.find(marker);
    if (f == std::string::npos) {
        return false;
    }
    // The search starts behind the marker, so the span can be empty but never runs backwards.
    size_t e = text.find(kUnderlineEnd, f + marker.size());
    if (e == std::string::npos) {
        return false;
    }
    from = f + marker.size();
    to = e;
    return true;
}

void ShowEditError(const char* pText) {
    ShowMessage(pText, MsgIcon::kInformation, "Ошибка"_w);
}

}  // namespace

FamilyRecord FindFamily(const std::string& text) {
    for (FamilyKind kind :
         {FamilyKind::kPoverkuProizvodil, FamilyKind::kOtk, FamilyKind::kPoverka}) {
        size_t from = 0;
        size_t to = 0;
        if (FindFamilySpan(text, kind, from, to)) {
            std::string family = text.substr(from, to - from);
            // Markup is erased before the entities are decoded; the other way round, a typed
            // "<U>", stored as "&lt;U&gt;", would be erased as if it were a tag.
            EraseAll(family, kNbsp);
            EraseAll(family, kUnderlineStart);
            EraseAll(family, kUnderlineEnd);
            return {DecodeTypedText(family), kind};
        }
    }
    return {};
}

int ReplaceSerialNumber(std::string& text, const std::string& serial) {
    size_t a = 0;
    size_t b = 0;
    if (!FindSerialRecord(text, a, b)) {
        return 0;
    }
    // The span found includes the marker itself, so the marker is written back; without it the
    // next search would find no record.
    text.replace(a, b - a, std::string(kSerialMarker) + " " + SerialRecordValue(serial));
    return 1;
}

int ReplaceFamily(std::string& text, FamilyKind kind, const std::string& family) {
    size_t from = 0;
    size_t to = 0;
    if (kind == FamilyKind::kNone || !FindFamilySpan(text, kind, from, to)) {
        return 0;
    }
    // The span lies between the start marker and "</U>", so both survive and the record can be
    // found again.
    text.replace(from, to - from, FamilyRecordValue(family));
    return 1;
}

CReportEditor::CReportEditor(CReportArchive& archive, IReportView& view, IReportDialogs& dialogs,
                             IReportEnvironment& environment)
    : m_Archive(archive), m_View(view), m_Dialogs(dialogs), m_Environment(environment) {}

FamilyRecord CReportEditor::FamilyOfShownProtocol() {
    FamilyRecord fallback{m_Environment.FamilyText(), FamilyKind::kNone};
    std::string file;
    if (!m_Archive.ShownFile(file) || file == kAboutBlank) {
        return fallback;
    }
    std::string text;
    int nError = 0;
    if (!ReadWholeFile(file, text, nError)) {
        ShowSystemError(nError);
        return fallback;
    }
    FamilyRecord found = FindFamily(text);
    // Kind none tells ChangeFamily that the surname came from the pane and that there is no record
    // to replace.
    return found.m_Kind == FamilyKind::kNone ? fallback : found;
}

int CReportEditor::ReadForEdit(std::string& file, std::string& text, CProtocolLock& lock) {
    if (!m_Archive.ShownFile(file)) {
        ShowEditError("Ошибка выполнения!"_w);
        return 0;
    }
    // An empty view is no file, even if the working folder held one of that
    // name.
    int nError = ENOENT;
    if (file != kAboutBlank && !lock.Take(file, kEditLockWaitMs, nError) && nError == EWOULDBLOCK) {
        ShowEditError(
            "Протокол сейчас исправляется другой программой.\r\nПовторите исправление позже."_w);
        return 0;
    }
    // For an empty view the read is skipped and nError still holds the ENOENT set above, so the
    // operator gets the system's text for a missing file.
    if (file == kAboutBlank || !ReadWholeFile(file, text, nError)) {
        ShowSystemError(nError);
        return 0;
    }
    return 1;
}

int CReportEditor::WriteBack(const Correction& correction, CProtocolLock& lock) {
    IArchiveObserver* pObserver = m_Archive.Observer();
    // The observer is asked before the file is touched and can refuse; the command then ends with
    // the file unchanged.
    if (pObserver != nullptr && !pObserver->BeforeCorrection(correction)) {
        return 0;
    }
    int nError = 0;
    // The new file stays locked until the correction is recorded.
    if (!ReplaceFileContents(correction.m_File, correction.m_NewText, nError, &lock)) {
        if (pObserver != nullptr) {
            // The observer has already accepted this correction, so it must hear that the file was
            // not replaced.
            pObserver->CorrectionAbandoned(correction);
        }
        ShowSystemError(nError);
        return 0;
    }
    // By now the file is replaced, so it is shown again even if recording fails, and only the
    // return value tells of that. Without an observer the correction counts as recorded.
    int nRecorded = pObserver == nullptr || pObserver->CorrectionWritten(correction);
    m_View.Show(correction.m_File);
    return nRecorded;
}

int CReportEditor::ChangeSerialNumber() {
    if (!m_Archive.CheckShownIsProtocol()) {
        return 0;
    }
    std::string serial = m_Archive.SerialNumberOfShownProtocol();
    if (m_Dialogs.AskPriborNo(serial) != DialogAnswer::kConfirmed) {
        return 0;
    }
    Correction correction;
    correction.m_Field = CorrectedField::kSerialNumber;
    // Filtered here too, because the dialog filters changes to the field, while its starting text
    // comes from the protocol or the pane.
    correction.m_NewValue = FilterPriborNo(serial);
    CProtocolLock lock;
    if (!ReadForEdit(correction.m_File, correction.m_OldText, lock)) {
        return 0;
    }
    correction.m_NewText = correction.m_OldText;
    // The old value is taken from the untouched text and the replacement is made in the copy; if
    // either finds no record, nothing has been written.
    if (!FindSerialNumber(correction.m_OldText, correction.m_OldValue) ||
        !ReplaceSerialNumber(correction.m_NewText, correction.m_NewValue)) {
        ShowEditError(
            "В документе не найдена запись о номере прибора!\r\nПроцесс будет прерван!"_w);
        return 0;
    }
    return WriteBack(correction, lock);
}

int CReportEditor::ChangeFamily() {
    if (!m_Archive.CheckShownIsProtocol()) {
        return 0;
    }
    FamilyRecord record = FamilyOfShownProtocol();
    std::string family = record.m_Family;
    if (m_Dialogs.AskFamily(family) != DialogAnswer::kConfirmed) {
        return 0;
    }
    Correction correction;
    correction.m_Field = CorrectedField::kFamily;
    correction.m_NewValue = family;
    CProtocolLock lock;
    if (!ReadForEdit(correction.m_File, correction.m_OldText, lock)) {
        return 0;
    }
    // Tested only after ReadForEdit, so an empty view or an unreadable file ends with that
    // method's message and not this one.
    if (record.m_Kind == FamilyKind::kNone) {
        ShowEditError("Ошибка при изменении фамилии!\r\nПроцесс будет прерван!"_w);
        return 0;
    }
    correction.m_NewText = correction.m_OldText;
    // The kind was found before the dialog opened, so its record may have vanished from the file
    // since then.
    if (!ReplaceFamily(correction.m_NewText, record.m_Kind, family)) {
        ShowEditError("В документе не найдена запись о фамилии!\r\nПроцесс будет прерван!"_w);
        return 0;
    }
    // The value replaced is the one of the kind used, as the file holds it
    // now (under the lock: after any correction another program made).
    FamilyRecord current = FindFamily(correction.m_OldText);
    // FindFamily returns the first kind present: if kOtk was used but a kPoverkuProizvodil record
    // now comes first, the old value is left empty and does not take the other record's surname.
    correction.m_OldValue = current.m_Kind == record.m_Kind ? current.m_Family : std::string();
    return WriteBack(correction, lock);
}

}  // namespace lumbra
