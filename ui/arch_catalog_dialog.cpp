/*
 * Edits one setting, the archive root, as a copy in a text field. The constructor fills the field
 * from the settings store, and accept alone writes it back, so leaving by any other way changes
 * nothing. The store is held by reference and must outlive the dialog.
 */
#include "ui/arch_catalog_dialog.h"

#include <QLineEdit>
#include <QPushButton>

#include "documents/archive_root.h"
#include "platform/text.h"
#include "settings/settings_store.h"
#include "ui/command_ids.h"
#include "ui/dialog_units.h"
#include "ui/qt_text.h"

namespace lumbra {

CArchCatalogDialog::CArchCatalogDialog(QWidget* pParent, CSettingsStore& settings)
    : QDialog(pParent), m_Settings(settings) {
    setFont(DialogFont());
    CDialogUnits du(font());
    setFixedSize(du.Size(279, 55));
    const QString caption = FromCp1251("Каталог по умолчанию для архивирования"_w);
    setWindowTitle(caption);

    m_pField = new QLineEdit(this);
    SetControlId(m_pField, kIdArchCatalogField);
    m_pField->setAccessibleName(caption);
    du.Place(m_pField, 7, 7, 265, 14);
    m_pField->setText(FromUtf8Path(m_Settings.ReadPath(kKeyArchCatalog, DefaultArchCatalog())));

    auto* pOk = new QPushButton(QStringLiteral("OK"), this);
    SetControlId(pOk, kIdOk);
    pOk->setDefault(true);
    du.Place(pOk, 171, 34, 50, 14);
    // accept is virtual, so the click runs the override below.
    connect(pOk, &QPushButton::clicked, this, &QDialog::accept);

    auto* pCancel = new QPushButton(FromCp1251("Отмена"_w), this);
    SetControlId(pCancel, kIdCancel);
    du.Place(pCancel, 222, 34, 50, 14);
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CArchCatalogDialog::accept() {
    std::string root = TrimArchCatalog(ToUtf8Path(m_pField->text()));
    // Stored before the base call, which closes the dialog and ends exec.
    m_Settings.WritePath(kKeyArchCatalog, root);
    QDialog::accept();
}

}  // namespace lumbra
