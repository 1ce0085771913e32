#pragma once

#include <QDialog>

class QLineEdit;

// "Каталог по умолчанию для архивирования": the archive root, read from
// ArchCatalog when the dialog opens and written, without trailing
// separators, when it is confirmed with OK. "Отмена", Esc and the close box
// write nothing.

namespace lumbra {

class CSettingsStore;

class CArchCatalogDialog : public QDialog {
    Q_OBJECT

  public:
    CArchCatalogDialog(QWidget* pParent, CSettingsStore& settings);

    QLineEdit* Field() const { return m_pField; }

  public slots:
    void accept() override;

  private:
    CSettingsStore& m_Settings;
    QLineEdit* m_pField;
};

}  // namespace lumbra
