#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>

#include "register/protocol_register.h"
#include "register/register_worker.h"

// "Архив протоколов": the protocol register's window. Filter fields for the
// serial number, the dates, the surname, the mode and the result; the
// matching protocols newest first; Enter or a double click shows the
// protocol in the report view; the correction history of the protocol
// selected below the table. Modeless, one for the main window.
//
// The window never waits for the register: finds and histories go to a
// worker with a register of its own (register_worker.h), and their answers
// come back to the window's thread. While a find runs the status line says
// so and the button stays usable: a newer find supersedes it, and an answer
// to a find or a history that was superseded meanwhile is dropped.

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTableView;

namespace lumbra {

class CCorrectionModel;
class CProtocolModel;
class CRegisterAccess;
class IReportView;

class CRegisterWindow : public QDialog {
    Q_OBJECT

  public:
    CRegisterWindow(CRegisterAccess& access, IReportView& view, QWidget* pParent);
    ~CRegisterWindow() override;

    // Starts the find with the filters as they stand; shows why in the
    // status line when it cannot start or fails.
    void Find();
    // Whether a find is under way.
    bool Finding() const { return m_nFind != 0; }
    // Whether a find or a history is under way.
    bool Waiting() const { return m_nFind != 0 || m_nHistory != 0; }
    // Shows the protocol of the row in the report view.
    void ShowRow(int nRow);

    QTableView* Table() const { return m_pTable; }
    QTableView* HistoryTable() const { return m_pHistory; }

  protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

  private:
    // The filter fields and the find button, laid out above the tables.
    QHBoxLayout* MakeFilters(QPushButton*& pFind);
    // The worker that asks the register, and the models of its answers.
    void MakeWorkerAndModels();
    // The protocols over their history.
    QSplitter* MakeTables();
    void ConnectCommands(QPushButton* pFind);
    void ShowHistory(int nRow);
    void Answered(const std::shared_ptr<RegisterAnswer>& pAnswer);
    // Whether an answer to a find is still wanted.
    bool Current(const RegisterAnswer& answer) const;
    // Shows the rows of a find's answer, from a turn of the event loop of
    // its own for each column.
    void ShowFound(const std::shared_ptr<RegisterAnswer>& pAnswer, int nColumn);
    void ShowCount();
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
    QTableView* m_pTable = nullptr;
    QTableView* m_pHistory = nullptr;
    CProtocolModel* m_pFound = nullptr;
    CCorrectionModel* m_pCorrections = nullptr;
    QLabel* m_pStatus = nullptr;
    uint64_t m_nFind = 0;     // the find awaited, 0 for none
    uint64_t m_nShown = 0;    // the find whose rows are shown
    uint64_t m_nHistory = 0;  // the history awaited, 0 for none
    std::unique_ptr<CRegisterWorker> m_pWorker;
};

}  // namespace lumbra
