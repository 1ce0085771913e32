#pragma once

#include <functional>
#include <optional>
#include <string>

// The dialogs of the archive and the editing commands. The desktop program
// shows native dialogs; a test implementation answers for the operator.
//
// Paths are file-system paths (UTF-8 on Linux); captions, file types and the
// texts of the number and surname fields are Windows-1251.

namespace lumbra {

enum class DialogAnswer {
    kConfirmed,  // the operator chose a file or pressed "OK"
    kCancelled,  // "Отмена" or the close box
    kFailed,     // the dialog itself could not be shown (only the file dialogs)
};

// The question the save-file dialog asks before it takes a chosen path.
struct SaveConfirmation {
    std::string m_Text;        // Windows-1251
    bool m_bReplaces = false;  // an existing file would be replaced
    // Which answer Enter gives: "Да" for a new file (the common path, a new
    // protocol in the day folder), "Нет" when a file would be replaced, which
    // stays a deliberate choice.
    bool m_bYesIsDefault = false;
};

// The save-file dialog: ask for confirmation both when the chosen file exists
// (overwrite) and when it does not (create); offer no network button. The
// dialog asks m_Confirm for the question of a chosen path and takes the path
// only when the operator says yes; otherwise it stays open.
struct SaveDialogRequest {
    std::string m_Title;        // "Сохранить как..."
    std::string m_FileType;     // "HTML документы (*.htm)"
    std::string m_Pattern;      // "*.htm"
    std::string m_InitialDir;   // the day folder
    std::string m_InitialName;  // the suggested name, without extension
    std::function<SaveConfirmation(const std::string& chosen)> m_Confirm;
};

// The open-file dialog, without the read-only check box.
struct OpenDialogRequest {
    std::string m_FileType;    // "HTML документы (*.htm*)"
    std::string m_Pattern;     // "*.htm*"
    std::string m_InitialDir;  // DefaultOpenPath
};

struct FileDialogResult {
    DialogAnswer m_Answer = DialogAnswer::kCancelled;
    std::string m_Path;           // the chosen path, on kConfirmed
    unsigned m_nErrorCode = 0;    // the dialog's own error code, on kFailed
    unsigned m_nSystemError = 0;  // the last system error code, on kFailed
};

// The buttons of the actions dialog "Действия?" (resource 134); the numbers
// are the control ids.
enum class ActionsButton {
    kSave = 1012,    // "Сохранить"
    kPrint = 1014,   // "Печатать"
    kDelete = 1013,  // "Удалить"
    kCancel = 2,     // "Отменить поверку"
    kContinue = 1,   // "Продолжить поверку"
    kCloseBox = -1,  // the close box of the dialog
};

enum class ActionsResult { kCancel, kContinue };

// What a button does; returns the result when the button closes the dialog,
// nothing when the dialog stays open.
using ActionsHandler = std::function<std::optional<ActionsResult>(ActionsButton)>;

class IReportDialogs {
  public:
    virtual ~IReportDialogs() = default;

    virtual FileDialogResult AskSavePath(const SaveDialogRequest& request) = 0;
    virtual FileDialogResult AskOpenPath(const OpenDialogRequest& request) = 0;

    // Shows the modal actions dialog, hands every button the operator presses
    // to handler and returns the result of the first button that closes it.
    virtual ActionsResult RunActionsDialog(const ActionsHandler& handler) = 0;

    // The number dialog (resource 133): field 1011 starts with text; every
    // change of the field goes through FilterPriborNo (field_filters.h). On
    // kConfirmed text holds the field's final text.
    virtual DialogAnswer AskPriborNo(std::string& text) = 0;
    // The surname dialog (resource 137): field 1008 accepts any text.
    virtual DialogAnswer AskFamily(std::string& text) = 0;

    // A protocol has been filed: notice says where (UTF-8, as the path it
    // holds, so that any file name shows as it is). The window shows it in
    // its status bar until the next prompt; a front end that reports the
    // path its own way ignores it.
    virtual void TellSaved(const std::string& notice) { (void)notice; }
};

}  // namespace lumbra
