#pragma once

#include <string>

#include "documents/report_archive.h"
#include "documents/report_file.h"

// Corrections of a stored protocol: the calculator's serial number in the
// header and the surname of the signer, by text search and replacement in the
// shown file, which is then replaced as a whole and shown again. Every failure
// ends the command with one message and leaves the file exactly as it was.
// Neither correction touches the control pane or the settings.

namespace lumbra {

// The record that holds the surname. Kind 0 ("Поверку производил") is found in
// older protocols only; the generator writes kinds 1 and 2.
enum class FamilyKind { kNone = -1, kPoverkuProizvodil = 0, kOtk = 1, kPoverka = 2 };

struct FamilyRecord {
    std::string m_Family;  // Windows-1251
    FamilyKind m_Kind = FamilyKind::kNone;
};

class CReportEditor {
  public:
    CReportEditor(CReportArchive& archive, IReportView& view, IReportDialogs& dialogs,
                  IReportEnvironment& environment);

    // Command 32772 "Изменить № прибора в протоколе...". Returns 1 when the
    // file was corrected, 0 when the operator cancelled or the correction
    // failed (after its message).
    int ChangeSerialNumber();
    // Command 32780 "Изменить фамилию в протоколе...", returning the same.
    int ChangeFamily();

    // The surname of the shown protocol and its record kind; the pane's
    // surname field with kind none when nothing is shown, the file cannot be
    // read (after the system's error text) or holds no surname record.
    FamilyRecord FamilyOfShownProtocol();

  private:
    // The shown file's path and its text, for an edit, read under the
    // file's lock, which lock then holds until the correction is recorded.
    // Shows the edit's message and returns 0 when there is nothing to edit
    // or another program holds the lock too long.
    int ReadForEdit(std::string& file, std::string& text, CProtocolLock& lock);
    // Replaces the file with the corrected text, with the archive's observer
    // told before and after, and shows it again.
    int WriteBack(const Correction& correction, CProtocolLock& lock);

    CReportArchive& m_Archive;
    IReportView& m_View;
    IReportDialogs& m_Dialogs;
    IReportEnvironment& m_Environment;
};

// The first surname record in a protocol's text, kinds tried in the order
// 0, 1, 2; the first kind whose start marker and closing "</U>" are both found
// wins. m_Family is the text between them less every "&nbsp;", "<U>" and
// "</U>", with "&amp;", "&lt;" and "&gt;" decoded: the surname as typed.
FamilyRecord FindFamily(const std::string& text);

// Replaces the first serial-number record; 0 when it is missing. serial is
// the number as typed ("&", "<" and ">" are written as entities).
int ReplaceSerialNumber(std::string& text, const std::string& serial);
// Replaces the surname inside the first record of kind; 0 when it is missing.
// family is the surname as typed, written like the serial number.
int ReplaceFamily(std::string& text, FamilyKind kind, const std::string& family);

}  // namespace lumbra
