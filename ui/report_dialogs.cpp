#include "ui/report_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeView>

#include "platform/text.h"
#include "ui/actions_dialog.h"
#include "ui/correction_dialog.h"
#include "ui/qt_text.h"

namespace lumbra {

namespace {

// Qt's save dialog asks only before replacing a file, and in English: this
// one asks both questions of the archive, in Russian, about the file that
// will really be written, and stays open on "Нет". Enter gives the answer
// the question names as its default.
class CSaveFileDialog : public QFileDialog {
  public:
    CSaveFileDialog(QWidget* pParent, const SaveDialogRequest& request)
        : QFileDialog(pParent, FromCp1251(request.m_Title), FromUtf8Path(request.m_InitialDir),
                      FromCp1251(request.m_FileType)),
          m_Confirm(request.m_Confirm) {
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        setOption(QFileDialog::DontConfirmOverwrite);
        selectFile(FromUtf8Path(request.m_InitialName));
    }

    void accept() override {
        const QStringList files = selectedFiles();
        if (!m_Confirm || files.isEmpty() || QFileInfo(files.first()).isDir()) {
            // A folder typed into the name field is opened, as ever.
            QFileDialog::accept();
            return;
        }
        const SaveConfirmation question = m_Confirm(ToUtf8Path(files.first()));
        QMessageBox box(question.m_bReplaces ? QMessageBox::Warning : QMessageBox::Question,
                        windowTitle(), WidgetText(question.m_Text),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.button(QMessageBox::Yes)->setText(FromCp1251("Да"_w));
        box.button(QMessageBox::No)->setText(FromCp1251("Нет"_w));
        box.setDefaultButton(question.m_bYesIsDefault ? QMessageBox::Yes : QMessageBox::No);
        if (box.exec() == QMessageBox::Yes) {
            QFileDialog::accept();
        }
    }

  private:
    std::function<SaveConfirmation(const std::string&)> m_Confirm;
};

FileDialogResult RunFileDialog(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Wide enough for the size, type and date columns of a day folder, and
    // those columns as wide as what they show (the dialog's detail view is
    // its child "treeView").
    dialog.resize(dialog.sizeHint().expandedTo(QSize(900, 520)));
    if (auto* pDetails = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        pDetails->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    }
    FileDialogResult result;
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        result.m_Answer = DialogAnswer::kConfirmed;
        result.m_Path = ToUtf8Path(dialog.selectedFiles().first());
    }
    return result;
}

}  // namespace

FileDialogResult CReportDialogs::AskSavePath(const SaveDialogRequest& request) {
    CSaveFileDialog dialog(m_pParent, request);
    return RunFileDialog(dialog);
}

FileDialogResult CReportDialogs::AskOpenPath(const OpenDialogRequest& request) {
    QFileDialog dialog(m_pParent, FromCp1251("Открыть"_w), FromUtf8Path(request.m_InitialDir),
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

void CReportDialogs::TellSaved(const std::string& notice) {
    // A message of the status bar's own: the next prompt replaces it, and
    // the idle text returns after that prompt.
    if (auto* pWindow = qobject_cast<QMainWindow*>(m_pParent)) {
        pWindow->statusBar()->showMessage(FromUtf8Path(notice));
    }
}

}  // namespace lumbra
