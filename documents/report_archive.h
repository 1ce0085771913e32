#pragma once

#include <functional>
#include <string>

#include "documents/archive_observer.h"
#include "documents/pdf_info.h"
#include "documents/report_date.h"
#include "documents/report_dialogs.h"
#include "documents/report_environment.h"
#include "documents/report_view.h"

// The protocol archive: files the shown protocol into the tree below
// ArchCatalog ("ОТК/29-8-2005/№7 M2 29-8-2005.htm", or "ПОВЕРИТЕЛЬ/..."),
// opens stored protocols for viewing, and carries out the actions dialog that
// the start button shows while the protocol of the last run is still shown.
// Folder and file names are UTF-8; the files keep their Windows-1251 bytes.

namespace lumbra {

// Where a print of the shown protocol to a PDF file is proposed, and the
// title and author the file gets (UTF-8).
struct PdfProposal {
    std::string m_Path;
    PdfInfo m_Info;
    // Called once the print dialog is closed, with the file chosen (empty:
    // a print to paper, or none): a day folder made for the proposal, which
    // the dialog needs to be there, goes again when the file did not go into
    // it and it is empty. Empty when nothing was made.
    std::function<void(const std::string& chosen)> m_Closed;
};

// Longest suggested file name, in bytes: with "(error)" and ".htm" appended
// it still fits the file-system's limit of 255 bytes for one name.
inline constexpr size_t kMaxSuggestedNameBytes = 255 - 7 - 4;

class CReportArchive {
  public:
    CReportArchive(IReportView& view, IReportDialogs& dialogs, IReportEnvironment& environment);

    // Command 57603 "Сохранить отчет...". The run record and the frame trace
    // of the shown protocol, where it has them, are stored beside it under
    // its name (report_companions.h). Returns 1 when the protocol was filed
    // (the observer has then been told), 0 when the operator cancelled or
    // the file could not be written (after its message).
    int SaveShownProtocol();
    // The PDF file a print of the shown protocol proposes: a stored protocol's
    // beside it, under its own name; the protocol of the last run's (or
    // nothing shown) in the day folder of the save, made when missing (and
    // removed again by m_Closed when unused), under the name the save
    // suggests; ".pdf" either way. The title is the name
    // without extension, the author the surname the protocol is signed with,
    // else the pane's surname field.
    PdfProposal ProposePdf();
    // Command 57601 "Открыть отчет...".
    void OpenProtocol();
    // The actions dialog "Действия?": "Сохранить", "Печатать" and "Удалить"
    // keep it open; "Удалить" and the close box empty the view, no file is
    // deleted.
    ActionsResult RunActionsDialog();

    // The path of the shown file, or "about:blank". Returns 0 when the
    // location holds a broken escape (after its message); file is then left
    // as it was.
    int ShownFile(std::string& file);

    // Whether the shown document may be filed or corrected: false only for
    // a document the program made that is no protocol (IsProtocolText); a
    // location that cannot be read is left to the command to report.
    bool ShownIsProtocol();
    // ShownIsProtocol, with the message that refuses the command when not.
    int CheckShownIsProtocol();

    // The calculator's serial number from the header of the shown protocol
    // (Windows-1251); the pane's serial-number field when nothing is shown,
    // the file cannot be read (after the system's error text) or holds no
    // "зав. №" record.
    std::string SerialNumberOfShownProtocol();

    // The day folder of the archive for a report mode: root/ОТК/d-m-y or
    // root/ПОВЕРИТЕЛЬ/d-m-y.
    static std::string DayFolder(const std::string& root, int nReportMode, const ReportDate& date);

    // "№<serial> M<model> d-m-y" in UTF-8, without extension. Path separators,
    // dots and control bytes of the serial become "_", so the name always
    // stays a single name inside the day folder and keeps its model and date
    // when the extension is forced; a serial too long for the name limit is
    // cut.
    static std::string SuggestedFileName(const std::string& serial, int nModel,
                                         const ReportDate& date);

    // The register that learns of every filed protocol and every
    // correction; none by default.
    void SetObserver(IArchiveObserver* pObserver) { m_pObserver = pObserver; }
    IArchiveObserver* Observer() const { return m_pObserver; }

    // The destination with its extension forced to ".htm": whatever follows
    // the first "." of the last path element is replaced.
    static std::string WithHtmExtension(const std::string& path) {
        return WithExtension(path, ".htm");
    }
    static std::string WithExtension(const std::string& path, const std::string& extension);

    // The save dialog's question for a chosen path, about the file that will
    // really be written (the path with its extension forced): replace it
    // when it exists, create it when it does not.
    static SaveConfirmation ConfirmationFor(const std::string& chosen);

    // What the operator is told after a protocol has been filed at path:
    // "Протокол сохранен: <path>", in UTF-8.
    static std::string SavedNotice(const std::string& path);

  private:
    // What a save or a print proposes: the day folder of the mode and date
    // (made when missing, if asked), the suggested name, and the serial
    // number and text of the shown protocol the name was made from.
    struct Suggestion {
        ReportDate m_Date;
        std::string m_DayFolder;
        std::string m_Name;
        std::string m_Serial;
        std::string m_ShownText;
    };
    Suggestion Suggest(bool bMakeDayFolder);
    // Reads the shown protocol. Returns 0, silently, when nothing is shown or
    // the location cannot be decoded, and 0 after the system's error text when
    // the file cannot be read.
    int ReadShownProtocol(std::string& text);
    int ModelForFileName(const std::string& shownText);
    void TellSaved(const std::string& path);
    void CreateFolderLevels(const std::string& folder);

    IReportView& m_View;
    IReportDialogs& m_Dialogs;
    IReportEnvironment& m_Environment;
    IArchiveObserver* m_pObserver = nullptr;
};

// The serial record of a protocol's text: from the first "зав. №" up to (not
// including) the first "<NOBR>" after it. Returns 0 when either marker is
// missing; from and to are then unspecified.
int FindSerialRecord(const std::string& text, size_t& from, size_t& to);

// The serial number in a protocol's text: between the first "зав. №" and the
// first "<NOBR>" after it, less every "&nbsp;", "зав. №", "<U>", "</U>" and
// space, with "&amp;", "&lt;" and "&gt;" decoded: the number as typed.
// Returns 0 when either marker is missing.
int FindSerialNumber(const std::string& text, std::string& serial);

// The model in a protocol's header: the digits that open the text between
// "модель" and "зав. №" less its "&nbsp;", "<U>", "</U>" and spaces
// ("...4P..." gives 4). Returns 0 when either marker or the digits are
// missing.
int FindModel(const std::string& text, int& nModel);

}  // namespace lumbra
