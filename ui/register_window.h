#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
//
// Below the tables, the commands on the current filter and the selection:
// "Статистика" makes the statistics report of the filter and shows it in the
// report view, "Экспорт..." writes the filter's table to an XLSX or CSV file
// (both on the worker, each told in the status line while under way and in a
// message when done), "Печать..." prints the selected protocols after one
// print dialog, and "Экспорт в PDF..." makes them one PDF or a PDF each
// (CProtocolBatch). "Проверить архив" checks the archive against the register
// and the journal on the worker and shows the report (CVerifyDialog), from
// which a protocol changed outside the program is shown, or taken as it is
// on purpose after a question (AcceptProtocol, on the worker too).
// "Резервная копия..." copies the archive and its register rows into the
// empty folder chosen (BackupArchive, on the worker), and tells what the
// copy holds, checked against its manifest, or why there is none.

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTableView;
class QTemporaryDir;

namespace lumbra {

class CCorrectionModel;
class CProtocolBatch;
class CProtocolModel;
class CRegisterAccess;
class CVerifyDialog;
class IReportView;
struct VerifyReport;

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
    // The save dialog, then the table of the filter into the file chosen.
    void Export();
    // The statistics report of the filter, shown in the report view.
    void Statistics();
    // The selected protocols: printed, or made into PDF.
    void PrintSelected();
    void PdfSelected();
    // The check of the archive, its report shown when it is done.
    void CheckArchive();
    // After a question, the bytes of the protocol at path (absolute) taken as
    // they are, and the archive checked again.
    void AcceptChanged(const QString& path);
    bool Checking() const { return m_nVerify != 0 || m_nAccept != 0; }
    // The folder dialog, then the backup into the folder chosen.
    void Backup();
    bool BackingUp() const { return m_nBackup != 0; }
    // The report of the last check; null before one.
    CVerifyDialog* VerifyReportDialog() const { return m_pVerifyDialog; }
    // Whether an export, a report or a batch of the selection is under way.
    bool Exporting() const { return m_nExport != 0; }
    bool Reporting() const { return m_nReport != 0; }
    bool Batching() const;
    // The files of the selected protocols of this bench's archive, in the
    // order of the table; a row whose file is gone leaves the table.
    std::vector<std::string> SelectedFiles();
    // The file the statistics report is shown from.
    std::string ReportFile() const;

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
    // The commands below the tables.
    QHBoxLayout* MakeCommands();
    void Called(const std::shared_ptr<RegisterAnswer>& pAnswer);
    // The answers to a check of the archive and to an acceptance.
    void Checked(const std::shared_ptr<RegisterAnswer>& pAnswer);
    void Accepted(const std::shared_ptr<RegisterAnswer>& pAnswer);
    void BackedUp(const std::shared_ptr<RegisterAnswer>& pAnswer);
    // A call's failure, in the status line and in a message.
    void TellFailed(const char* pWhat, const std::string& error);
    // The selection's files for a batch; false (with the reason shown) when
    // there are none or a batch is under way.
    bool BatchFiles(std::vector<std::string>& files);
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
    uint64_t m_nExport = 0;   // the export awaited, 0 for none
    uint64_t m_nReport = 0;   // the statistics report awaited, 0 for none
    uint64_t m_nVerify = 0;   // the check of the archive awaited, 0 for none
    uint64_t m_nAccept = 0;   // the acceptance awaited, 0 for none
    uint64_t m_nBackup = 0;   // the backup awaited, 0 for none
    // What the worker's check fills in, read once it has answered.
    std::shared_ptr<VerifyReport> m_pVerifying;
    CVerifyDialog* m_pVerifyDialog = nullptr;
    CProtocolBatch* m_pBatch = nullptr;
    std::unique_ptr<QTemporaryDir> m_pScratch;  // the statistics report's folder
    std::unique_ptr<CRegisterWorker> m_pWorker;
};

}  // namespace lumbra
