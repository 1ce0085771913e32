/*
 * Builds and runs the small modal forms that each change one text of a protocol. The constructor
 * picks one of two constant layouts by kind and makes the same label, field and buttons from it,
 * so the forms differ in data and filtering, not in construction. Text arrives and leaves in code
 * page 1251 and is a Qt string in between. Run gives the caller the field's text after OK.
 */
#include "ui/correction_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "documents/field_filters.h"
#include "platform/text.h"
#include "ui/command_ids.h"
#include "ui/dialog_units.h"
#include "ui/qt_text.h"

namespace lumbra {

namespace {

constexpr int kIdPriborNoField = 1011;
constexpr int kIdFamilyField = 1008;

// A control's place in dialog units.
struct Box {
    int m_nX, m_nY, m_nW, m_nH;
};

// The dialog's size, its label, its field and its two buttons (OK, then
// "Отмена", on one row), in dialog units.
struct Layout {
    int m_nWidth, m_nHeight;
    const char* m_pLabel;
    Qt::Alignment m_Align;
    Box m_Label;
    int m_nFieldId;
    Box m_Field;
    int m_nOkX, m_nCancelX, m_nButtonY;
};

// Both buttons are 50 units wide, so here OK ends at 7 + 50 = 57, just where Cancel starts;
// kFamily leaves a gap of 2 units, 17 + 50 = 67 against 69.
const Layout kPriborNo = {
    .m_nWidth = 114,
    .m_nHeight = 66,
    .m_pLabel = "Изменить номер прибора\r\n в протоколе на:"_w,
    .m_Align = Qt::AlignHCenter | Qt::AlignTop,
    .m_Label = {.m_nX = 7, .m_nY = 7, .m_nW = 92, .m_nH = 18},
    .m_nFieldId = kIdPriborNoField,
    .m_Field = {.m_nX = 7, .m_nY = 26, .m_nW = 49, .m_nH = 14},
    .m_nOkX = 7,
    .m_nCancelX = 57,
    .m_nButtonY = 45,
};
const Layout kFamily = {
    .m_nWidth = 142,
    .m_nHeight = 63,
    .m_pLabel = "Изменить фамилию в протоколе на:"_w,
    .m_Align = Qt::AlignLeft | Qt::AlignTop,
    .m_Label = {.m_nX = 7, .m_nY = 7, .m_nW = 124, .m_nH = 8},
    .m_nFieldId = kIdFamilyField,
    .m_Field = {.m_nX = 17, .m_nY = 18, .m_nW = 102, .m_nH = 14},
    .m_nOkX = 17,
    .m_nCancelX = 69,
    .m_nButtonY = 36,
};

void Place(const CDialogUnits& du, QWidget* pControl, const Box& box) {
    du.Place(pControl, box.m_nX, box.m_nY, box.m_nW, box.m_nH);
}

}  // namespace

CCorrectionDialog::CCorrectionDialog(QWidget* pParent, Kind kind, const std::string& text)
    : QDialog(pParent), m_Kind(kind) {
    const Layout& l = kind == Kind::kPriborNo ? kPriborNo : kFamily;
    setFont(DialogFont());
    CDialogUnits du(font());
    setFixedSize(du.Size(l.m_nWidth, l.m_nHeight));
    setWindowTitle(QString());

    auto* pLabel = new QLabel(WidgetText(l.m_pLabel), this);
    pLabel->setAlignment(l.m_Align);
    Place(du, pLabel, l.m_Label);

    m_pField = new QLineEdit(this);
    SetControlId(m_pField, l.m_nFieldId);
    m_pField->setAccessibleName(pLabel->text().simplified());
    pLabel->setBuddy(m_pField);
    Place(du, m_pField, l.m_Field);
    connect(m_pField, &QLineEdit::textChanged, this, &CCorrectionDialog::OnChanged);
    // Set after the connection is made and m_pField is assigned, so that a starting serial number
    // passes through the filter in OnChanged too.
    m_pField->setText(FromCp1251(text));

    auto* pOk = new QPushButton(QStringLiteral("OK"), this);
    SetControlId(pOk, kIdOk);
    pOk->setDefault(true);
    du.Place(pOk, l.m_nOkX, l.m_nButtonY, 50, 14);
    connect(pOk, &QPushButton::clicked, this, &QDialog::accept);
    auto* pCancel = new QPushButton(FromCp1251("Отмена"_w), this);
    SetControlId(pCancel, kIdCancel);
    du.Place(pCancel, l.m_nCancelX, l.m_nButtonY, 50, 14);
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CCorrectionDialog::OnChanged(const QString& text) {
    if (m_Kind != Kind::kPriborNo) {
        return;
    }
    QString filtered = FromCp1251(FilterPriborNo(ToCp1251(text)));
    // setText emits textChanged and so enters OnChanged again; the comparison ends that recursion
    // once filtering changes nothing. Rewriting the field also moves the cursor to its end, so
    // text that needs no change is left alone.
    if (filtered != text) {
        m_pField->setText(filtered);
    }
}

DialogAnswer CCorrectionDialog::Run(std::string& text) {
    if (exec() != QDialog::Accepted) {
        // On Cancel, Escape or closing, the caller's text keeps its old value.
        return DialogAnswer::kCancelled;
    }
    text = ToCp1251(m_pField->text());
    return DialogAnswer::kConfirmed;
}

}  // namespace lumbra
