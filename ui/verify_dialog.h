#pragma once

#include <QDialog>
#include <string>

#include "register/archive_verify.h"

// "Проверка архива": the report of a check of this bench's archive
// (VerifyArchive), each class with its count and, but for the unchanged
// protocols, its entries; the files that could not be read; the verdict.
// A protocol that is there ("Открыть", or a double click) is asked to be
// shown; one changed outside the program may be asked to be taken as it is
// ("Принять изменения..."). The dialog itself asks nothing of the register:
// its owner does, off the window's thread, and gives it the next report.

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace lumbra {

class CVerifyDialog : public QDialog {
    Q_OBJECT

  public:
    explicit CVerifyDialog(QWidget* pParent);

    // Shows report in place of the one shown.
    void Show(const VerifyReport& report);
    // Whether a check asked for is under way: "Проверить снова" waits.
    void SetChecking(bool bChecking);

    QTreeWidget* Findings() const { return m_pFindings; }

  signals:
    // The protocol at path (absolute) to be shown.
    void OpenAsked(const QString& path);
    // The protocol at path (absolute) to be taken as it is, after asking.
    void AcceptAsked(const QString& path);
    void CheckAsked();

  private:
    // The finding of the current item; null for a class or an unreadable
    // file.
    const VerifyFinding* Current() const;
    void UpdateButtons();
    QString PathOf(const VerifyFinding& finding) const;

    VerifyReport m_Report;
    QLabel* m_pVerdict = nullptr;
    QTreeWidget* m_pFindings = nullptr;
    QPushButton* m_pOpen = nullptr;
    QPushButton* m_pAccept = nullptr;
    QPushButton* m_pAgain = nullptr;
};

}  // namespace lumbra
