#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "register/protocol_register.h"

// "Архив протоколов": the protocol register's window. Filter fields for the
// serial number, the dates, the surname, the mode and the result; the
// matching protocols newest first; Enter or a double click shows the
// protocol in the report view; the correction history of the protocol
// selected below the table. Modeless, one for the main window.

class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace lumbra {

class CRegisterAccess;
class IReportView;

class CRegisterWindow : public QDialog {
    Q_OBJECT

  public:
    CRegisterWindow(CRegisterAccess& access, IReportView& view, QWidget* pParent);

    // Runs the find with the filters as they stand; shows why in the status
    // line when it cannot.
    void Find();
    // Shows the protocol of the row in the report view.
    void ShowRow(int nRow);

    QTableWidget* Table() const { return m_pTable; }
    QTableWidget* HistoryTable() const { return m_pHistory; }

  protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

  private:
    void ShowHistory(int nRow);
    // The filter of the fields; false (with the reason shown) when a date
    // cannot be read.
    bool Filter(RegisterFilter& filter);

    CRegisterAccess& m_Access;
    IReportView& m_View;
    QLineEdit* m_pSerial = nullptr;
    QLineEdit* m_pFrom = nullptr;
    QLineEdit* m_pTo = nullptr;
    QLineEdit* m_pSurname = nullptr;
    QComboBox* m_pMode = nullptr;
    QComboBox* m_pResult = nullptr;
    QTableWidget* m_pTable = nullptr;
    QTableWidget* m_pHistory = nullptr;
    QLabel* m_pStatus = nullptr;
    std::vector<RegisterProtocol> m_Found;
};

}  // namespace lumbra
