/*
 * Shows a modal form of five buttons and lets one handler decide when it closes. A click, Esc or
 * the close box becomes an ActionsButton value for m_Handler, and the first result it gives is
 * kept in m_Result. Run empties m_Result, waits in exec and returns what was stored, not the code
 * from exec.
 */
#include "ui/actions_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

#include "platform/text.h"
#include "ui/dialog_units.h"
#include "ui/qt_text.h"

namespace lumbra {

CActionsDialog::CActionsDialog(QWidget* pParent, ActionsHandler handler)
    : QDialog(pParent), m_Handler(std::move(handler)) {
    setFont(DialogFont());
    CDialogUnits du(font());
    setFixedSize(du.Size(240, 90));
    setWindowTitle(FromCp1251("Действия?"_w));

    auto* pQuestion =
        new QLabel(FromCp1251("Что следует сделать с уже имеющимся протоколом о поверке?"_w), this);
    du.Place(pQuestion, 7, 7, 219, 8);

    struct Row {
        ActionsButton m_Button;
        const char* m_pText;
        int x, y, w, h;
    };
    const Row rows[] = {
        {ActionsButton::kSave, "Сохранить"_w, 7, 17, 226, 14},
        {ActionsButton::kPrint, "Печатать"_w, 7, 32, 226, 14},
        {ActionsButton::kDelete, "Удалить"_w, 7, 47, 226, 14},
        {ActionsButton::kCancel, "Отменить поверку"_w, 7, 70, 112, 14},
        {ActionsButton::kContinue, "Продолжить поверку"_w, 121, 70, 112, 14},
    };
    for (const Row& row : rows) {
        auto* pButton = new QPushButton(FromCp1251(row.m_pText), this);
        SetControlId(pButton, static_cast<int>(row.m_Button));
        pButton->setAccessibleName(pButton->text());
        // Otherwise the button with the focus would take Enter away from the default one,
        // kContinue.
        pButton->setAutoDefault(false);
        du.Place(pButton, row.x, row.y, row.w, row.h);
        // The value is copied into the lambda, because rows is gone by the time a click comes.
        connect(pButton, &QPushButton::clicked, this, [this, b = row.m_Button] { Press(b); });
        if (row.m_Button == ActionsButton::kContinue) {
            pButton->setDefault(true);
        }
    }
}

ActionsResult CActionsDialog::Run() {
    m_Result.reset();
    exec();
    return m_Result.value_or(ActionsResult::kCancel);
}

void CActionsDialog::Press(ActionsButton button) {
    std::optional<ActionsResult> result = m_Handler(button);
    if (result && !m_Result) {
        m_Result = result;
        done(*result == ActionsResult::kContinue ? QDialog::Accepted : QDialog::Rejected);
    }
}

void CActionsDialog::reject() {
    // Esc: the cancel button of the form.
    if (!m_Result) {
        // QDialog::reject is not called, so Esc leaves the dialog open when the handler gives no
        // result.
        Press(ActionsButton::kCancel);
    }
}

void CActionsDialog::closeEvent(QCloseEvent* pEvent) {
    if (!m_Result) {
        // Unlike a button, the close box closes in any case: no answer counts as kCancel.
        std::optional<ActionsResult> result = m_Handler(ActionsButton::kCloseBox);
        m_Result = result.value_or(ActionsResult::kCancel);
    }
    pEvent->accept();
    // The base closeEvent would go through reject, which does nothing once m_Result is set.
    QDialog::done(QDialog::Rejected);
}

}  // namespace lumbra
