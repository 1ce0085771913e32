#pragma once

#include "documents/report_dialogs.h"

class QWidget;

// The archive's and the corrections' dialogs on the desktop: Qt's own file
// dialogs (the same on every desktop, and drivable from the tests), the
// actions dialog and the two correction dialogs.

namespace lumbra {

class CReportDialogs : public IReportDialogs {
  public:
    explicit CReportDialogs(QWidget* pParent) : m_pParent(pParent) {}

    FileDialogResult AskSavePath(const SaveDialogRequest& request) override;
    FileDialogResult AskOpenPath(const OpenDialogRequest& request) override;
    ActionsResult RunActionsDialog(const ActionsHandler& handler) override;
    DialogAnswer AskPriborNo(std::string& text) override;
    DialogAnswer AskFamily(std::string& text) override;
    void TellSaved(const std::string& notice) override;

  private:
    QWidget* m_pParent;
};

}  // namespace lumbra
