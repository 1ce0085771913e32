#include "ui/report_dialogs.h"

#include <QFileDialog>

#include "ui/actions_dialog.h"
#include "ui/correction_dialog.h"
#include "ui/qt_text.h"

namespace lumbra {

namespace {

FileDialogResult RunFileDialog(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    FileDialogResult result;
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        result.m_Answer = DialogAnswer::kConfirmed;
        result.m_Path = ToUtf8Path(dialog.selectedFiles().first());
    }
    return result;
}

}  // namespace

FileDialogResult CReportDialogs::AskSavePath(const SaveDialogRequest& request) {
    QFileDialog dialog(m_pParent, FromCp1251(request.m_Title), FromUtf8Path(request.m_InitialDir),
                       FromCp1251(request.m_FileType));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(FromUtf8Path(request.m_InitialName));
    return RunFileDialog(dialog);
}

FileDialogResult CReportDialogs::AskOpenPath(const OpenDialogRequest& request) {
    QFileDialog dialog(m_pParent, QString(), FromUtf8Path(request.m_InitialDir),
                       FromCp1251(request.m_FileType));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return RunFileDialog(dialog);
}

ActionsResult CReportDialogs::RunActionsDialog(const ActionsHandler& handler) {
    CActionsDialog dialog(m_pParent, handler);
    return dialog.Run();
}

DialogAnswer CReportDialogs::AskPriborNo(std::string& text) {
    CCorrectionDialog dialog(m_pParent, CCorrectionDialog::Kind::kPriborNo, text);
    return dialog.Run(text);
}

DialogAnswer CReportDialogs::AskFamily(std::string& text) {
    CCorrectionDialog dialog(m_pParent, CCorrectionDialog::Kind::kFamily, text);
    return dialog.Run(text);
}

}  // namespace lumbra
