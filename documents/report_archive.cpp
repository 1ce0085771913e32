/*
 * Files the document shown in the view into the archive, proposes where its PDF goes, and opens
 * stored protocols again. Both saving and the PDF proposal start from Suggest, which joins the
 * environment's settings with the serial number and model found in the shown text into a day
 * folder and a file name. Values read from the document go before the environment's for the serial
 * number, but after it for the model. Document and message texts are Windows-1251 while paths are
 * UTF-8, so each text is converted where it crosses from one to the other.
 */
#include "documents/report_archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "documents/protocol_markers.h"
#include "documents/protocol_text.h"
#include "documents/report_companions.h"
#include "documents/report_file.h"
#include "documents/shown_file.h"
#include "platform/message_sink.h"
#include "platform/system_error.h"
#include "platform/text.h"

namespace lumbra {

namespace {

constexpr char kSeparator = '/';

// A serial number read out of a document is outside input: it may hold
// anything that stood between "зав. №" and "<NOBR>". A dot goes as well: the
// extension is forced from the first dot of the name on (WithHtmExtension),
// so "7.5" would be filed as "№7.htm" and meet "7.6" there.
std::string SafeSerial(std::string serial) {
    for (char& c : serial) {
        // The cast matters: where char is signed, Cyrillic Windows-1251 bytes are negative and
        // would otherwise all pass as control characters and become "_".
        if (c == '/' || c == '\\' || c == '.' || static_cast<unsigned char>(c) < 0x20) {
            c = '_';
        }
    }
    return serial;
}

bool Exists(const std::string& path) {
    // A folder counts as well as a file, since this is asked both about day folders and about
    // destination files.
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

// The range begins with the marker itself and stops before "<NOBR>". Both offsets are written even
// on failure, so they may be used only after a result of 1.
int FindSerialRecord(const std::string& text, size_t& from, size_t& to) {
    from = text.find(kSerialMarker);
    to = from == std::string::npos ? from : text.find(kSerialEnd, from);
    return to != std::string::npos;
}

// Returns 0 and leaves serial alone when there is no record; callers rely on this by putting the
// environment's number there first. Spaces inside the number go too, so "12 34" gives "1234".
// Decoding comes last: a typed "<U>" stands in the document as "&lt;U&gt;", which the erasing of
// tags passes over, and so it survives as part of the number.
int FindSerialNumber(const std::string& text, std::string& serial) {
    size_t a = 0;
    size_t b = 0;
    if (!FindSerialRecord(text, a, b)) {
        return 0;
    }
    std::string found = text.substr(a, b - a);
    EraseAll(found, kNbsp);
    EraseAll(found, kSerialMarker);
    EraseAll(found, kUnderlineStart);
    EraseAll(found, kUnderlineEnd);
    EraseAll(found, " ");
    serial = DecodeTypedText(found);
    return 1;
}

CReportArchive::CReportArchive(IReportView& view, IReportDialogs& dialogs,
                               IReportEnvironment& environment)
    : m_View(view), m_Dialogs(dialogs), m_Environment(environment) {}

int CReportArchive::ShownFile(std::string& file) {
    return ShownFileOfLocation(m_View.Location(), file);
}

int CReportArchive::ReadShownProtocol(std::string& text) {
    std::string file;
    if (!ShownFile(file) || file == kAboutBlank) {
        return 0;
    }
    int nError = 0;
    if (!ReadWholeFile(file, text, nError)) {
        ShowSystemError(nError);
        return 0;
    }
    return 1;
}

bool CReportArchive::ShownIsProtocol() {
    // Asked whenever the window updates its commands: a location whose last
    // escape is cut short, which the decoding would report, is left to the
    // command itself.
    const std::string location = m_View.Location();
    const size_t escape = location.rfind('%');
    std::string file;
    std::string text;
    int nError = 0;
    // A whole escape has two characters after its "%": in "a%4" the "%" is at 1 and 1 + 2 reaches
    // the size 3, so it is cut short, while "a%41" has the size 4 and passes.
    if ((escape != std::string::npos && escape + 2 >= location.size()) ||
        !ShownFileOfLocation(location, file) || file == kAboutBlank ||
        !ReadWholeFile(file, text, nError)) {
        // Whatever cannot be read counts as a protocol; only a text that was read and holds the
        // report mark is refused.
        return true;
    }
    return IsProtocolText(text);
}

int CReportArchive::CheckShownIsProtocol() {
    if (ShownIsProtocol()) {
        return 1;
    }
    ShowMessage(
        "Показанный документ не является протоколом.\r\nОн не сохраняется в архив протоколов "
        "и не исправляется."_w,
        MsgIcon::kInformation, "Ошибка"_w);
    return 0;
}

std::string CReportArchive::SerialNumberOfShownProtocol() {
    std::string serial = m_Environment.PriborNoText();
    std::string text;
    if (ReadShownProtocol(text)) {
        FindSerialNumber(text, serial);
    }
    return serial;
}

// The model is the run of digits that opens the text between the two markers once the markup is
// gone: "4P" gives 4. On a result of 0 nModel keeps its value, which ModelForFileName relies on.
int FindModel(const std::string& text, int& nModel) {
    size_t a = text.find(kModelMarker);
    size_t b = a == std::string::npos ? a : text.find(kSerialMarker, a);
    if (b == std::string::npos) {
        return 0;
    }
    size_t from = a + kModelMarker.size();
    std::string header = text.substr(from, b - from);
    EraseAll(header, kNbsp);
    EraseAll(header, kUnderlineStart);
    EraseAll(header, kUnderlineEnd);
    EraseAll(header, " ");
    if (header.empty() || header[0] < '0' || header[0] > '9') {
        return 0;
    }
    nModel = 0;
    // The bound keeps a long run of digits from overflowing: the loop stops once the number has
    // reached 1000, so "12345" gives 1234 and no result exceeds 9999.
    for (size_t i = 0; i < header.size() && header[i] >= '0' && header[i] <= '9' && nModel < 1000;
         ++i) {
        nModel = nModel * 10 + (header[i] - '0');
    }
    return 1;
}

// Before any run the engine knows no model; a stored protocol names its own in
// the header ("модель <U>&nbsp;...4P...</U> зав. №"), so that one is taken.
int CReportArchive::ModelForFileName(const std::string& shownText) {
    int nModel = m_Environment.Model();
    if (nModel == 0) {
        FindModel(shownText, nModel);  // leaves 0 when the header names none
    }
    return nModel;
}

void CReportArchive::TellSaved(const std::string& path) {
    if (m_pObserver != nullptr) {
        m_pObserver->ProtocolSaved(path);
    }
}

// Mode 0 has a folder of its own and every other mode shares the second one. With the root
// "/arch", mode 0 and 1 March 2006 this gives "/arch/ОТК/1-3-2006".
std::string CReportArchive::DayFolder(const std::string& root, int nReportMode,
                                      const ReportDate& date) {
    const char* pMode = nReportMode == 0 ? kOtkFolder : kPoverkaFolder;
    return root + kSeparator + pMode + kSeparator + DateText(date);
}

std::string CReportArchive::SuggestedFileName(const std::string& serial, int nModel,
                                              const ReportDate& date) {
    std::string tail = " M" + std::to_string(nModel) + " " + DateText(date);
    // The serial may be as long as the document makes it, so it is cut before the conversion and
    // the loop below. A serial "7.5" with model 3 on 1 March 2006 gives "№7_5 M3 1-3-2006".
    std::string safe = SafeSerial(serial.substr(0, kMaxSuggestedNameBytes));
    std::string name = Cp1251ToUtf8("№"_w + safe) + tail;
    // The limit counts UTF-8 bytes, where a Cyrillic letter takes two. Shortening the Windows-1251
    // serial and converting again never splits a character, and the model and date stay whole.
    while (name.size() > kMaxSuggestedNameBytes && !safe.empty()) {
        safe.pop_back();
        name = Cp1251ToUtf8("№"_w + safe) + tail;
    }
    return name;
}

// The extension starts at the first dot of the file name, and dots in folder names do not count:
// "/a.b/c.d.htm" with ".pdf" gives "/a.b/c.pdf". A name without a dot just has the extension
// added.
std::string CReportArchive::WithExtension(const std::string& path, const std::string& extension) {
    size_t last = path.rfind(kSeparator);
    size_t dot = path.find('.', last == std::string::npos ? 0 : last + 1);
    return path.substr(0, dot) + extension;
}

SaveConfirmation CReportArchive::ConfirmationFor(const std::string& chosen) {
    // SaveShownProtocol forces the extension in the same way, so the question is about the file
    // that will really be written and not about the name as typed.
    const std::string destination = WithHtmExtension(chosen);
    const size_t last = destination.rfind(kSeparator);
    const std::string name =
        Utf8ToCp1251(last == std::string::npos ? destination : destination.substr(last + 1));
    SaveConfirmation confirmation;
    confirmation.m_bReplaces = Exists(destination);
    // Yes is the default only when a new file would be made; replacing one has to be chosen.
    confirmation.m_bYesIsDefault = !confirmation.m_bReplaces;
    confirmation.m_Text = "Файл \""_w + name +
                          (confirmation.m_bReplaces ? "\" уже существует.\r\nЗаменить его?"_w
                                                    : "\" не существует.\r\nСоздать его?"_w);
    return confirmation;
}

std::string CReportArchive::SavedNotice(const std::string& path) {
    return Cp1251ToUtf8("Протокол сохранен: "_w) + path;
}

// Level by level from the left. Only the root itself is skipped (the drive
// of a Windows path): a root given relative to the working folder has its
// first level made like the others. A level that cannot be made is reported
// and the walk goes on: the save dialog still lets the operator choose
// another place.
void CReportArchive::CreateFolderLevels(const std::string& folder) {
    for (size_t at = folder.find(kSeparator, 1); at != std::string::npos;
         at = folder.find(kSeparator, at + 1)) {
        // A level that exists already is the usual case and no error. For "/arch/ОТК/1-3-2006" the
        // loop makes "/arch/" and "/arch/ОТК/"; the last level has no separator after it and is
        // made below.
        if (mkdir(folder.substr(0, at + 1).c_str(), 0777) != 0 && errno != EEXIST) {
            ShowSystemError(errno);
        }
    }
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        ShowSystemError(errno);
    }
}

// The shown text is returned with the suggestion, so that ProposePdf can look for the author
// without reading the file again. The day folder is made only on request, because the PDF of a
// stored protocol does not go there.
CReportArchive::Suggestion CReportArchive::Suggest(bool bMakeDayFolder) {
    Suggestion s;
    s.m_Date = m_Environment.Today();
    s.m_DayFolder = DayFolder(m_Environment.ArchCatalog(), m_Environment.ReportMode(), s.m_Date);
    if (bMakeDayFolder && !Exists(s.m_DayFolder)) {
        CreateFolderLevels(s.m_DayFolder);
    }
    s.m_Serial = m_Environment.PriborNoText();
    if (ReadShownProtocol(s.m_ShownText)) {
        FindSerialNumber(s.m_ShownText, s.m_Serial);
    }
    s.m_Name = SuggestedFileName(s.m_Serial, ModelForFileName(s.m_ShownText), s.m_Date);
    return s;
}

PdfProposal CReportArchive::ProposePdf() {
    std::string shown;
    std::error_code error;
    // Stored means that a file other than the temporary report is shown. equivalent compares the
    // files themselves and not the spelling of their paths; when it fails it returns false, and
    // the shown file counts as stored.
    const bool bStored = ShownFile(shown) && shown != kAboutBlank &&
                         !std::filesystem::equivalent(shown, m_Environment.TempReportPath(), error);
    // This must be asked before Suggest, which makes the folder; afterwards it could not be told
    // whether the folder was there already.
    const bool bMade =
        !bStored && !Exists(DayFolder(m_Environment.ArchCatalog(), m_Environment.ReportMode(),
                                      m_Environment.Today()));
    Suggestion suggestion = Suggest(!bStored);
    PdfProposal proposal;
    if (bMade) {
        // The folder is captured by copy because the callback outlives this call. It takes back a
        // day folder made just for this proposal unless chosen lies directly in it: "/tmp/a.pdf"
        // or an empty path removes it.
        proposal.m_Closed = [folder = suggestion.m_DayFolder](const std::string& chosen) {
            const size_t slash = chosen.rfind(kSeparator);
            if (slash == std::string::npos || chosen.compare(0, slash, folder) != 0 ||
                slash != folder.size()) {
                rmdir(folder.c_str());  // only when empty
            }
        };
    }
    // A stored protocol gets its PDF beside it under the same name, any other document in today's
    // folder. The path has to be set before the next call, which takes the title from it.
    proposal.m_Path = bStored ? WithExtension(shown, ".pdf")
                              : suggestion.m_DayFolder + kSeparator + suggestion.m_Name + ".pdf";
    proposal.m_Info = PdfInfoOfProtocol(proposal.m_Path, suggestion.m_ShownText);
    // The surname in the document goes first; the environment's text stands in only when the
    // document names none.
    if (proposal.m_Info.m_Author.empty()) {
        proposal.m_Info.m_Author = Cp1251ToUtf8(m_Environment.FamilyText());
    }
    return proposal;
}

int CReportArchive::SaveShownProtocol() {
    if (!CheckShownIsProtocol()) {
        return 0;
    }
    Suggestion suggestion = Suggest(true);
    const std::string& dayFolder = suggestion.m_DayFolder;
    const std::string& serial = suggestion.m_Serial;
    const std::string& name = suggestion.m_Name;

    FileDialogResult chosen =
        m_Dialogs.AskSavePath({"Сохранить как..."_w, "HTML документы (*.htm)"_w, "*.htm", dayFolder,
                               name, &CReportArchive::ConfirmationFor});
    std::string destination;
    bool bFallback = false;
    switch (chosen.m_Answer) {
        case DialogAnswer::kConfirmed:
            destination = chosen.m_Path;
            break;
        case DialogAnswer::kCancelled:
            return 0;
        case DialogAnswer::kFailed: {
            char text[2048];
            // The serial goes into the message uncut, as the document gave it, so snprintf bounds
            // the text and drops what exceeds the buffer.
            std::snprintf(text, sizeof text,
                          "Код ошибки 0x%.4X!\r\nnomer = %s\r\nname = %s\r\nDefaultSavePath = "
                          "%s\r\nGetLastError = 0x%.8X\r\n"_w,
                          chosen.m_nErrorCode, serial.c_str(), Utf8ToCp1251(name).c_str(),
                          Utf8ToCp1251(dayFolder).c_str(), chosen.m_nSystemError);
            ShowMessage(text, MsgIcon::kInformation, "Ошибка выполнения"_w);
            // A failed dialog does not stop the saving: the suggested place is used with a mark in
            // the name. The suggested name holds no dot, so the mark survives the forced
            // extension, as in "№5 M3 1-3-2006(error).htm".
            destination = dayFolder + kSeparator + name + "(error)";
            bFallback = true;
            break;
        }
    }
    destination = WithHtmExtension(destination);

    std::string source;
    // When the view's location gives no file, the temporary report is what gets saved.
    if (!ShownFile(source)) {
        source = m_Environment.TempReportPath();
    }
    int nError = 0;
    int nSaved = 0;
    // A blank page has no file to read and is stored as an empty one.
    if (source == kAboutBlank) {
        if (!ReplaceFileContents(destination, "", nError)) {
            ShowSystemError(nError);
            return 0;
        }
        nSaved = 1;
    } else {
        std::string bytes;
        // The source is read whole before the destination is touched, so a failed read leaves an
        // existing file as it was, and a protocol can be saved onto itself.
        if (!ReadWholeFile(source, bytes, nError) ||
            !ReplaceFileContents(destination, bytes, nError)) {
            ShowMessage("Ошибка при сохранении файла!"_w, MsgIcon::kError, "Ошибка"_w);
        } else {
            nSaved = 1;
            if (auto failed = CopyCompanions(source, destination); !failed.empty()) {
                // The protocol is stored all the same; the operator learns
                // what went without it.
                ShowMessage(UnwrittenFilesText("Протокол сохранен, но не сохранены:"_w, failed),
                            MsgIcon::kWarning, "Предупреждение..."_w);
            }
        }
    }
    // The observer and the dialogs are told only once the file is stored; companions that failed
    // to copy do not hold this back.
    if (nSaved) {
        TellSaved(destination);
        m_Dialogs.TellSaved(SavedNotice(destination));
    }
    if (bFallback) {
        std::string text =
            "В процессе выполнения программы произошла ошибка!\r\nПротокол поверки был "
            "автоматически сохранен в \""_w +
            Utf8ToCp1251(destination) +
            "\".\r\n\r\nВНИМАНИЕ: Для продолжения операций поверки закройте программу и "
            "откройте снова."_w;
        ShowMessage(text, MsgIcon::kInformation, "Информация"_w);
    }
    return nSaved;
}

void CReportArchive::OpenProtocol() {
    FileDialogResult chosen = m_Dialogs.AskOpenPath(
        {"HTML документы (*.htm*)"_w, "*.htm*", m_Environment.DefaultOpenPath()});
    if (chosen.m_Answer != DialogAnswer::kConfirmed) {
        return;
    }
    m_View.Show(chosen.m_Path);
    // The next open dialog starts in the folder of this choice, "/arch" for "/arch/a.htm"; a path
    // without a separator resets it to empty.
    size_t last = chosen.m_Path.rfind(kSeparator);
    m_Environment.SetDefaultOpenPath(last == std::string::npos ? std::string()
                                                               : chosen.m_Path.substr(0, last));
}

// Saving, printing and deleting give no result, even when the save was cancelled or failed; the
// other buttons give the dialog's result.
ActionsResult CReportArchive::RunActionsDialog() {
    return m_Dialogs.RunActionsDialog([this](ActionsButton button) -> std::optional<ActionsResult> {
        switch (button) {
            case ActionsButton::kSave:
                SaveShownProtocol();
                return std::nullopt;
            case ActionsButton::kPrint:
                m_View.Print();
                return std::nullopt;
            case ActionsButton::kDelete:
                m_View.Show(kAboutBlank);
                return std::nullopt;
            case ActionsButton::kCancel:
                return ActionsResult::kCancel;
            case ActionsButton::kContinue:
                return ActionsResult::kContinue;
            case ActionsButton::kCloseBox:
                // The close box also clears the shown page, which the cancel button leaves in
                // place, though both give the same result.
                m_View.Show(kAboutBlank);
                return ActionsResult::kCancel;
        }
        return std::nullopt;
    });
}

}  // namespace lumbra
