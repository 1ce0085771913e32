#pragma once

#include <QDialog>
#include <optional>

#include "documents/report_dialogs.h"

class QCloseEvent;

// The actions dialog "Действия?": asked by the start button while the
// protocol of the last run is still shown. Every button goes to the handler
// of the archive; the dialog closes on the first button whose handler gives
// a result. Esc counts as "Отменить поверку", the close box as itself.

namespace lumbra {

class CActionsDialog : public QDialog {
    Q_OBJECT

  public:
    CActionsDialog(QWidget* pParent, ActionsHandler handler);

    // Runs the dialog modally; the result of the button that closed it.
    ActionsResult Run();

  public slots:
    // Esc: "Отменить поверку".
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* pEvent) override;

  private:
    void Press(ActionsButton button);

    ActionsHandler m_Handler;
    std::optional<ActionsResult> m_Result;
};

}  // namespace lumbra
