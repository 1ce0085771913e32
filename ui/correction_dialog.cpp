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

struct Layout {
    int m_nWidth, m_nHeight;
    const char* m_pLabel;
    Qt::Alignment m_Align;
    int lx, ly, lw, lh;
    int m_nFieldId;
    int fx, fy, fw, fh;
    int okx, cancelx, by;
};

const Layout kPriborNo = {114,
                          66,
                          "Изменить номер прибора\r\n в протоколе на:"_w,
                          Qt::AlignHCenter | Qt::AlignTop,
                          7,
                          7,
                          92,
                          18,
                          kIdPriborNoField,
                          7,
                          26,
                          49,
                          14,
                          7,
                          57,
                          45};
const Layout kFamily = {142,
                        63,
                        "Изменить фамилию в протоколе на:"_w,
                        Qt::AlignLeft | Qt::AlignTop,
                        7,
                        7,
                        124,
                        8,
                        kIdFamilyField,
                        17,
                        18,
                        102,
                        14,
                        17,
                        69,
                        36};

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
    du.Place(pLabel, l.lx, l.ly, l.lw, l.lh);

    m_pField = new QLineEdit(this);
    SetControlId(m_pField, l.m_nFieldId);
    m_pField->setAccessibleName(pLabel->text().simplified());
    pLabel->setBuddy(m_pField);
    du.Place(m_pField, l.fx, l.fy, l.fw, l.fh);
    connect(m_pField, &QLineEdit::textChanged, this, &CCorrectionDialog::OnChanged);
    m_pField->setText(FromCp1251(text));

    auto* pOk = new QPushButton(QStringLiteral("OK"), this);
    SetControlId(pOk, kIdOk);
    pOk->setDefault(true);
    du.Place(pOk, l.okx, l.by, 50, 14);
    connect(pOk, &QPushButton::clicked, this, &QDialog::accept);
    auto* pCancel = new QPushButton(FromCp1251("Отмена"_w), this);
    SetControlId(pCancel, kIdCancel);
    du.Place(pCancel, l.cancelx, l.by, 50, 14);
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CCorrectionDialog::OnChanged(const QString& text) {
    if (m_Kind != Kind::kPriborNo) {
        return;
    }
    QString filtered = FromCp1251(FilterPriborNo(ToCp1251(text)));
    if (filtered != text) {
        m_pField->setText(filtered);
    }
}

DialogAnswer CCorrectionDialog::Run(std::string& text) {
    if (exec() != QDialog::Accepted) {
        return DialogAnswer::kCancelled;
    }
    text = ToCp1251(m_pField->text());
    return DialogAnswer::kConfirmed;
}

}  // namespace lumbra
