#pragma once

#include <QDialog>
#include <string>

#include "documents/report_dialogs.h"

class QLineEdit;

// The two small dialogs of the protocol corrections: the serial-number dialog
// (its field takes digits only, through FilterPriborNo) and the surname
// dialog (any text). Neither has a caption text.

namespace lumbra {

class CCorrectionDialog : public QDialog {
    Q_OBJECT

  public:
    enum class Kind { kPriborNo, kFamily };

    CCorrectionDialog(QWidget* pParent, Kind kind, const std::string& text);

    // Runs the dialog modally; on kConfirmed text holds the field's text.
    DialogAnswer Run(std::string& text);

    QLineEdit* Field() const { return m_pField; }

  private:
    void OnChanged(const QString& text);

    Kind m_Kind;
    QLineEdit* m_pField;
};

}  // namespace lumbra
