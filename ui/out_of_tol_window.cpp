/*
 * Builds a fixed-size dialog once and lets its owner refill it. SetCaption and SetListText replace
 * the texts without showing the window; ShowOnTop brings it up, so the texts can be set first.
 */
#include "ui/out_of_tol_window.h"

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include "platform/text.h"
#include "ui/command_ids.h"
#include "ui/dialog_units.h"
#include "ui/qt_text.h"

namespace lumbra {

COutOfTolWindow::COutOfTolWindow(QWidget* pParent) : QDialog(pParent) {
    // The font is set first, because du is made from it and gives the window its size and the
    // controls their places.
    setFont(DialogFont());
    CDialogUnits du(font());
    setFixedSize(du.Size(186, 95));
    setWindowTitle(FromCp1251("Значения вне допусков"_w));
    setModal(false);

    m_pLabel = new QLabel(FromCp1251("Следующие значения находятся вне допуска:"_w), this);
    du.Place(m_pLabel, 7, 7, 156, 8);

    m_pList = new QTextEdit(this);
    SetControlId(m_pList, kIdOutOfTolList);
    m_pList->setReadOnly(true);
    m_pList->setAcceptRichText(false);
    // A long line stays in one piece and is reached with the horizontal scroll bar.
    m_pList->setLineWrapMode(QTextEdit::NoWrap);
    m_pList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pList->setAccessibleName(m_pLabel->text());
    m_pLabel->setBuddy(m_pList);
    du.Place(m_pList, 7, 16, 172, 56);

    m_pClose = new QPushButton(FromCp1251("Закрыть"_w), this);
    SetControlId(m_pClose, kIdCancel);
    m_pClose->setAccessibleName(m_pClose->text());
    du.Place(m_pClose, 129, 74, 50, 14);
    // Esc and the close box reject the dialog, which hides it, as this does.
    connect(m_pClose, &QPushButton::clicked, this, &QDialog::reject);
}

void COutOfTolWindow::SetCaption(std::string_view caption) {
    setWindowTitle(WidgetText(caption));
}

void COutOfTolWindow::SetListText(std::string_view text) {
    m_pList->setPlainText(WidgetText(text));
}

// A window already open may lie behind others, where show alone changes nothing; raise lifts it
// and activateWindow asks for the keyboard.
void COutOfTolWindow::ShowOnTop() {
    show();
    raise();
    activateWindow();
}

}  // namespace lumbra
