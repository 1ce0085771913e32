// The register window "Архив протоколов" in a real window under Xvfb: opened
// from the "Файл" menu over an archive with a correction made through the
// window's own correction dialog; its table newest first, the filters, the
// history of the protocol selected, and Enter showing the protocol in the
// report view. A register server that never answers: the window's event loop
// runs on, and the window says the register is unreachable once the connect
// gives up; an answer to a find superseded meanwhile is dropped, and a window
// closed and destroyed during a find goes at once. Below the tables:
// "Экспорт..." writes the filter's table as the core's export does,
// "Статистика" shows the filter's report in the report view (which never
// files nor corrects it), the selection prints and makes PDF (one file, or
// one a protocol, never over a file there), "Проверить архив" reports an
// archive whole and then a protocol edited by hand, which it accepts, and
// "Резервная копия..." copies the archive into an empty folder, the window's
// event loop running on throughout.

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "backup/backup_manifest.h"
#include "documents/shown_file.h"
#include "export/table_export.h"
#include "platform/text.h"
#include "register/archive_verify.h"
#include "register/register_access.h"
#include "tests/documents/protocol_files.h"
#include "tests/support/child_process.h"
#include "tests/support/silent_listener.h"
#include "tests/ui/gui_test_main.h"
#include "tests/ui/pdf_tools.h"
#include "tests/ui/window_fixture.h"
#include "ui/command_ids.h"
#include "ui/control_pane.h"
#include "ui/correction_dialog.h"
#include "ui/lumbra_view.h"
#include "ui/qt_text.h"
#include "ui/register_window.h"
#include "ui/report_printer.h"
#include "ui/verify_dialog.h"

namespace lumbra::test {

namespace {

namespace fs = std::filesystem;

std::string WriteProtocol(const std::string& root, const std::string& relative, int nMode,
                          const std::string& serial, const std::string& family) {
    std::string path = root + "/" + relative;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << Protocol(nMode, serial, family);
    return path;
}

QString Cell(QTableView* pTable, int nRow, int nColumn) {
    return pTable->model()->index(nRow, nColumn).data().toString();
}

int Rows(QTableView* pTable) {
    return pTable->model()->rowCount();
}

// Runs the event loop until the window's find and history have answered.
bool Answered(CRegisterWindow* pWindow) {
    return WaitUntil([pWindow] { return !pWindow->Waiting(); });
}

QString StatusOf(CRegisterWindow* pWindow) {
    return pWindow->findChild<QLabel*>(QStringLiteral("status"))->text();
}

// A 10 ms timer on the window's event loop: the largest gap between its
// ticks, and each status text of the window seen on a tick. A gap counts
// without the time the window's thread waited, ready to run, for a
// processor that a loaded machine gave to others: what is left is the time
// it spent working or blocked, which is what the window must never do long.
class CLoopWatch {
  public:
    explicit CLoopWatch(CRegisterWindow* pWindow = nullptr) : m_pWindow(pWindow) {
        QObject::connect(&m_Timer, &QTimer::timeout, [this] {
            auto now = std::chrono::steady_clock::now();
            auto waited = RunnableWait();
            m_Largest = std::max<std::chrono::steady_clock::duration>(
                m_Largest, (now - m_Last) - (waited - m_Waited));
            m_Last = now;
            m_Waited = waited;
            if (m_pWindow != nullptr &&
                (m_Statuses.isEmpty() || m_Statuses.last() != StatusOf(m_pWindow))) {
                m_Statuses.push_back(StatusOf(m_pWindow));
            }
        });
        m_Timer.setTimerType(Qt::PreciseTimer);
        m_Last = std::chrono::steady_clock::now();
        m_Waited = RunnableWait();
        m_Timer.start(10);
    }
    std::chrono::milliseconds Largest() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_Largest);
    }
    const QStringList& Statuses() const { return m_Statuses; }

  private:
    CRegisterWindow* m_pWindow;
    QTimer m_Timer;
    std::chrono::steady_clock::time_point m_Last;
    std::chrono::nanoseconds m_Waited{};
    std::chrono::steady_clock::duration m_Largest{};
    QStringList m_Statuses;
};

// Indexes the archive into the program's register, as a rebuild does.
void IndexArchive(CMainFrame& frame, RebuildCounts& counts) {
    std::string error;
    CProtocolRegister* pRegister = frame.Pane()->Register().Get(error);
    QVERIFY2(pRegister != nullptr, error.c_str());
    QVERIFY2(pRegister->Rebuild(counts, error), error.c_str());
}

// The register window opened from its command, shown, its first find
// answered; nullptr when it did not get that far.
CRegisterWindow* OpenedRegisterWindow(CMainFrame& frame) {
    frame.Action(kCmdRegister)->trigger();
    auto* pWindow = ShownDialog<CRegisterWindow>();
    return pWindow != nullptr && QTest::qWaitForWindowExposed(pWindow) && Answered(pWindow)
               ? pWindow
               : nullptr;
}

const QString kUnreachable = FromCp1251("Реестр протоколов недоступен: "_w);
const QString kFinding = FromCp1251("Идет поиск протоколов..."_w);

QPushButton* Button(CRegisterWindow* pWindow, const char* pName) {
    return pWindow->findChild<QPushButton*>(QString::fromLatin1(pName));
}

// Types a path into the file dialog's name field and presses Enter, as an
// operator does; with a file type, picks it first.
void ChooseFile(QFileDialog* pDialog, const std::string& path, const char* pType = nullptr) {
    if (pType != nullptr) {
        for (const QString& filter : pDialog->nameFilters()) {
            if (filter.contains(QString::fromLatin1(pType))) {
                pDialog->selectNameFilter(filter);
            }
        }
    }
    auto* pEdit = pDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(pEdit != nullptr);
    pEdit->setText(QString::fromStdString(path));
    QTest::keyClick(pEdit, Qt::Key_Return);
}

// The text of the next message box, which is then closed: the box is
// caught from a timer (inside its own event loop), and the wait runs until
// it was; empty when none shows within a minute.
QString NextMessage(const char* pScreenshot = nullptr) {
    auto pText = std::make_shared<std::optional<QString>>();
    WhenShown<QMessageBox>(
        [pText, pScreenshot](QMessageBox* pBox) {
            if (pScreenshot != nullptr) {
                SaveScreenshot(pScreenshot);
            }
            *pText = pBox->text();
            pBox->accept();
        },
        60000);
    WaitUntil([&] { return pText->has_value(); }, 60000);
    return pText->value_or(QString());
}

// Answers the next print dialog with its PDF printer, into path.
void PrintIntoPdf(bool& bAnswered, const std::string& path) {
    WhenShown<QPrintDialog>([&bAnswered, path](QPrintDialog* pDialog) {
        auto* pPrinters = pDialog->findChild<QComboBox*>(QStringLiteral("printers"));
        QVERIFY(pPrinters != nullptr);
        pPrinters->setCurrentIndex(pPrinters->findText(QStringLiteral("PDF"), Qt::MatchContains));
        pDialog->findChild<QLineEdit*>(QStringLiteral("filename"))
            ->setText(QString::fromStdString(path));
        bAnswered = true;
        pDialog->accept();
    });
}

// An XLSX workbook's first sheet as openpyxl reads it: the title, then a
// line a row of cells, each with its Python type.
std::string XlsxCells(const std::string& path) {
    static const char* kRead = R"(
import sys, openpyxl
sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(sheet.title, sheet.freeze_panes)
for row in sheet.iter_rows():
    print([(type(c.value).__name__, c.value) for c in row])
)";
    ProcessResult result = RunProcess("/usr/bin/python3", {"-c", kRead, path}, {}, {}, 60);
    return result.m_nExitCode == 0 ? result.m_Out : "failed: " + result.m_Err;
}

}  // namespace

class CRegisterWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        m_pEnv = std::make_unique<CWindowEnvironment>();
        m_pEnv->MapPseudoTerminals();
        m_Root = m_pEnv->Dir() + "/arch";
        m_pEnv->Settings().WritePath(kKeyArchCatalog, m_Root);
    }
    void cleanup() {
        m_pApp.reset();
        m_pEnv.reset();
    }

    void findsShowsAndKeepsHistory() {
        WriteProtocol(m_Root, "ОТК/1-3-2006/№5 M3 1-3-2006.htm", 0, "5", "Иванов");
        WriteProtocol(m_Root, "ПОВЕРИТЕЛЬ/2-3-2006/№6 M3 2-3-2006.htm", 1, "6", "Петрова");
        std::string corrected =
            WriteProtocol(m_Root, "ОТК/3-3-2006/№7 M3 3-3-2006.htm", 0, "7", "Сидоров");
        m_pApp = StartProgram();
        CMainFrame& frame = m_pApp->Frame();
        RebuildCounts counts;
        IndexArchive(frame, counts);
        QCOMPARE(counts.m_nIndexed, 3);

        // The window's own correction, through its dialog.
        frame.View()->Show(corrected);
        WhenShown<CCorrectionDialog>([](CCorrectionDialog* pDialog) {
            pDialog->Field()->setText(QStringLiteral("8"));
            pDialog->accept();
        });
        frame.OnCommand(kCmdChangePriborNo);

        QVERIFY(frame.Action(kCmdRegister) != nullptr);
        frame.Action(kCmdRegister)->trigger();
        auto* pWindow = ShownDialog<CRegisterWindow>();
        QVERIFY(pWindow != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(pWindow));
        QVERIFY(Answered(pWindow));
        QTableView* pTable = pWindow->Table();
        QCOMPARE(Rows(pTable), 3);
        // Newest first: the corrected protocol of 3 March, under its new
        // number, with its correction below.
        QCOMPARE(Cell(pTable, 0, 1), QStringLiteral("8"));
        QCOMPARE(Cell(pTable, 1, 1), QStringLiteral("6"));
        QCOMPARE(Cell(pTable, 2, 1), QStringLiteral("5"));
        QCOMPARE(Cell(pTable, 0, 0), QStringLiteral("03.03.2006 00:00"));
        QTableView* pHistory = pWindow->HistoryTable();
        QCOMPARE(Rows(pHistory), 1);
        QCOMPARE(Cell(pHistory, 0, 3), QStringLiteral("7"));
        QCOMPARE(Cell(pHistory, 0, 4), QStringLiteral("8"));
        QVERIFY(fs::exists(Cell(pHistory, 0, 5).toStdString()));
        SaveScreenshot("register-window");

        // The filters: the surname in part, then the mode.
        auto* pSurname = pWindow->findChild<QLineEdit*>(QStringLiteral("surname"));
        TypeText(pSurname, FromCp1251("петр"_w));
        QTest::keyClick(pSurname, Qt::Key_Return);
        QVERIFY(Answered(pWindow));
        QCOMPARE(Rows(pTable), 1);
        QCOMPARE(Cell(pTable, 0, 1), QStringLiteral("6"));
        pSurname->clear();
        pWindow->findChild<QComboBox*>(QStringLiteral("mode"))->setCurrentIndex(1);
        auto* pTo = pWindow->findChild<QLineEdit*>(QStringLiteral("to"));
        QTest::keyClicks(pTo, QStringLiteral("2006-03-02"));
        pWindow->findChild<QPushButton*>(QStringLiteral("find"))->click();
        QVERIFY(Answered(pWindow));
        QCOMPARE(Rows(pTable), 1);
        QCOMPARE(Cell(pTable, 0, 1), QStringLiteral("5"));
        pTo->setText(QStringLiteral("31-2-2006"));
        pWindow->Find();
        QVERIFY(Answered(pWindow));
        QCOMPARE(Rows(pTable), 1);  // the table stays; the status says why

        // Enter shows the protocol in the report view.
        pTo->clear();
        pWindow->findChild<QComboBox*>(QStringLiteral("mode"))->setCurrentIndex(0);
        pWindow->Find();
        QVERIFY(Answered(pWindow));
        pTable->setFocus();
        pTable->setCurrentIndex(pTable->model()->index(2, 0));
        QTest::keyClick(pTable, Qt::Key_Return);
        std::string shown;
        QVERIFY(ShownFileOfLocation(frame.Location(), shown));
        QCOMPARE(QString::fromStdString(shown),
                 QString::fromStdString(m_Root + "/ОТК/1-3-2006/№5 M3 1-3-2006.htm"));
        // A double click as well (the press that opens it first).
        QPoint at = pTable->visualRect(pTable->model()->index(0, 1)).center();
        QTest::mouseClick(pTable->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(pTable->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(ShownFileOfLocation(frame.Location(), shown));
        QCOMPARE(QString::fromStdString(shown), QString::fromStdString(corrected));
    }

    // The dates typed key by key as the window shows them (dotted) and with
    // slashes filter the table, both ends included; a day that does not
    // exist is refused, named in the status, and the table stays.
    void datesTypedAsTheWindowShowsThemFilter() {
        WriteProtocol(m_Root, "ОТК/1-3-2006/№5 M3 1-3-2006.htm", 0, "5", "Иванов");
        WriteProtocol(m_Root, "ОТК/2-3-2006/№6 M3 2-3-2006.htm", 0, "6", "Петрова");
        WriteProtocol(m_Root, "ОТК/3-3-2006/№7 M3 3-3-2006.htm", 0, "7", "Сидоров");
        m_pApp = StartProgram();
        CMainFrame& frame = m_pApp->Frame();
        RebuildCounts counts;
        IndexArchive(frame, counts);
        CRegisterWindow* pWindow = OpenedRegisterWindow(frame);
        QVERIFY(pWindow != nullptr);
        QTableView* pTable = pWindow->Table();
        QCOMPARE(Rows(pTable), 3);
        auto* pFrom = pWindow->findChild<QLineEdit*>(QStringLiteral("from"));
        auto* pTo = pWindow->findChild<QLineEdit*>(QStringLiteral("to"));
        // The day of the middle row as its cell shows it.
        const QString shownDay = Cell(pTable, 1, 0).left(10);
        QCOMPARE(shownDay, QStringLiteral("02.03.2006"));
        QTest::keyClicks(pFrom, shownDay);
        QTest::keyClicks(pTo, QStringLiteral("2/3/2006"));
        QCOMPARE(pTo->text(), QStringLiteral("2/3/2006"));
        QTest::keyClick(pTo, Qt::Key_Return);
        QVERIFY(Answered(pWindow));
        QCOMPARE(Rows(pTable), 1);
        QCOMPARE(Cell(pTable, 0, 1), QStringLiteral("6"));
        SaveScreenshot("register-window-dotted-dates");

        pTo->clear();
        pFrom->clear();
        QTest::keyClicks(pFrom, QStringLiteral("2.3.2006"));
        QTest::keyClick(pFrom, Qt::Key_Return);
        QVERIFY(Answered(pWindow));
        QCOMPARE(Rows(pTable), 2);
        QCOMPARE(Cell(pTable, 0, 1), QStringLiteral("7"));

        pFrom->clear();
        QTest::keyClicks(pTo, QStringLiteral("31.02.2006"));
        QTest::keyClick(pTo, Qt::Key_Return);
        QVERIFY(Answered(pWindow));
        QCOMPARE(StatusOf(pWindow), FromCp1251("Дата не распознана: 31.02.2006"_w));
        QCOMPARE(Rows(pTable), 2);
        QVERIFY(pTo->hasFocus());
    }

    void aFileChangedOrRemovedBehindTheRegistersBackIsShownAsItIsNow() {
        CMainFrame* pFrame = StartIndexed(3);
        QVERIFY(pFrame != nullptr);
        CMainFrame& frame = *pFrame;
        // Edited and removed by hand, the register not told.
        WriteProtocol(m_Root, kSix, 1, "66", "Петрова");
        fs::remove(m_Root + "/ОТК/1-3-2006/№5 M3 1-3-2006.htm");

        frame.Action(kCmdRegister)->trigger();
        auto* pWindow = ShownDialog<CRegisterWindow>();
        QVERIFY(pWindow != nullptr);
        QVERIFY(Answered(pWindow));
        QTableView* pTable = pWindow->Table();
        QVERIFY(WaitUntil([&] { return Rows(pTable) == 2; }));
        QCOMPARE(Cell(pTable, 0, 1), QStringLiteral("7"));
        QCOMPARE(Cell(pTable, 1, 1), QStringLiteral("66"));
        QCOMPARE(Cell(pTable, 1, 0), QStringLiteral("02.03.2006 00:00"));
        QCOMPARE(StatusOf(pWindow), FromCp1251("Найдено протоколов: 2"_w));
        // The register has followed: the new number finds the protocol.
        pWindow->findChild<QLineEdit*>(QStringLiteral("serial"))->setText(QStringLiteral("66"));
        pWindow->Find();
        QVERIFY(Answered(pWindow));
        QCOMPARE(Rows(pTable), 1);
        QCOMPARE(Cell(pTable, 0, 4), FromCp1251("Петрова"_w));
    }

    void theSerialFieldKeepsTheLeadingDigitsAsThePanesDoes() {
        m_pApp = StartProgram();
        m_pApp->Frame().Action(kCmdRegister)->trigger();
        auto* pWindow = ShownDialog<CRegisterWindow>();
        QVERIFY(pWindow != nullptr);
        auto* pSerial = pWindow->findChild<QLineEdit*>(QStringLiteral("serial"));
        QTest::keyClicks(pSerial, QStringLiteral("12a3"));
        QCOMPARE(pSerial->text(), QStringLiteral("123"));
        pSerial->setText(QStringLiteral("0042 7"));
        QCOMPARE(pSerial->text(), QStringLiteral("0042"));
        QVERIFY(Answered(pWindow));
    }

    void anUnansweringServerNeverPausesTheWindow() {
        CSilentListener server;
        m_pEnv->Settings().WriteString(kKeyRegister, server.ConnectionString(2));
        m_pApp = StartProgram();
        CMainFrame& frame = m_pApp->Frame();
        QTest::qWait(500);  // the main window's own start settles
        CLoopWatch watch;
        auto started = std::chrono::steady_clock::now();
        frame.Action(kCmdRegister)->trigger();
        auto* pWindow = ShownDialog<CRegisterWindow>();
        QVERIFY(pWindow != nullptr);
        QVERIFY(pWindow->Finding());
        QCOMPARE(StatusOf(pWindow), kFinding);
        SaveScreenshot("register-window-finding");
        QVERIFY(WaitUntil([&] { return StatusOf(pWindow).startsWith(kUnreachable); }, 5000));
        auto took = std::chrono::steady_clock::now() - started;
        QVERIFY2(took < std::chrono::milliseconds(2000 + 1500),
                 qPrintable(QString::number(took / std::chrono::milliseconds(1)) + " ms"));
        QVERIFY2(watch.Largest() < std::chrono::milliseconds(200),
                 qPrintable(QString::number(watch.Largest().count()) + " ms"));
        QVERIFY(!pWindow->Finding());
        // The connection string names the register, without a password.
        QVERIFY2(
            StatusOf(pWindow).contains(QStringLiteral("port=") + QString::number(server.Port())),
            qPrintable(StatusOf(pWindow)));
    }

    void aStaleFindIsDroppedAndAWindowClosedDuringAFindGoesAtOnce() {
        CMainFrame* pFrame = StartIndexed(2);
        QVERIFY(pFrame != nullptr);
        CMainFrame& frame = *pFrame;
        CSilentListener server;
        auto* pWindow = new CRegisterWindow(frame.Pane()->Register(), *frame.View(), nullptr);
        pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(pWindow));
        {
            CLoopWatch watch(pWindow);
            // A find that the server holds, superseded by one over the register
            // that answers: the first one's failure, when it comes, is dropped.
            m_pEnv->Settings().WriteString(kKeyRegister, server.ConnectionString(1));
            pWindow->Find();
            QTest::qWait(200);  // the worker waits in the connect
            m_pEnv->Settings().WriteString(kKeyRegister, "");
            pWindow->findChild<QLineEdit*>(QStringLiteral("surname"))
                ->setText(FromCp1251("петр"_w));
            pWindow->Find();
            QCOMPARE(StatusOf(pWindow), kFinding);
            QVERIFY(WaitUntil([&] { return !pWindow->Finding(); }, 5000));
            QVERIFY(Answered(pWindow));
            QCOMPARE(Rows(pWindow->Table()), 1);
            QCOMPARE(Cell(pWindow->Table(), 0, 1), QStringLiteral("6"));
            QCOMPARE(StatusOf(pWindow), FromCp1251("Найдено протоколов: 1"_w));
            SaveScreenshot("register-window-found");
            for (const QString& status : watch.Statuses()) {
                QVERIFY2(!status.startsWith(kUnreachable), qPrintable(status));
            }
            QVERIFY2(watch.Largest() < std::chrono::milliseconds(200),
                     qPrintable(QString::number(watch.Largest().count()) + " ms"));
        }

        // Closed and destroyed while the server holds its find.
        m_pEnv->Settings().WriteString(kKeyRegister, server.ConnectionString(1));
        pWindow->Find();
        QTest::qWait(100);
        auto started = std::chrono::steady_clock::now();
        pWindow->close();
        delete pWindow;
        QVERIFY(std::chrono::steady_clock::now() - started < std::chrono::milliseconds(100));
        // The worker's connect gives up after the window has gone: nothing
        // is delivered to it.
        QTest::qWait(1500);
        QVERIFY(frame.isVisible());
    }

    // "Экспорт..." over the filter "ОТК": the file chosen in the dialog gets
    // what the core's export writes for the same filter (the workbook read
    // back by openpyxl, the CSV byte for byte), the type coming from the
    // file type picked when the name has no suffix; the message names the
    // rows and the file. A folder that is not there fails with its reason.
    void exportWritesTheFiltersTableAsTheCoreDoes() {
        CMainFrame* pFrame = StartWithValues();
        QVERIFY(pFrame != nullptr);
        CRegisterWindow* pWindow = OpenedRegisterWindow(*pFrame);
        QVERIFY(pWindow != nullptr);
        pWindow->findChild<QComboBox*>(QStringLiteral("mode"))->setCurrentIndex(1);
        pWindow->Find();
        QVERIFY(Answered(pWindow));
        QCOMPARE(Rows(pWindow->Table()), 2);
        SaveScreenshot("register-window-commands");

        const std::string dir = m_pEnv->Dir() + "/out";
        fs::create_directories(dir);
        struct Case {
            const char* m_pTyped;
            const char* m_pType;
            const char* m_pWritten;
            TableFormat m_Format;
        };
        const Case cases[] = {
            {"table", "xlsx", "table.xlsx", TableFormat::kXlsx},
            {"table", "csv", "table.csv", TableFormat::kCsv},
            {"other.csv", "xlsx", "other.csv", TableFormat::kCsv},
        };
        for (const Case& c : cases) {
            std::optional<CLoopWatch> watch;  // from the dialog's answer on
            bool bChosen = false;
            WhenShown<QFileDialog>([&](QFileDialog* pDialog) {
                if (!bChosen) {
                    SaveScreenshot("register-export-dialog");
                }
                bChosen = true;
                watch.emplace();
                ChooseFile(pDialog, dir + "/" + c.m_pTyped, c.m_pType);
            });
            Button(pWindow, "export")->click();
            QVERIFY(bChosen);
            QVERIFY(pWindow->Exporting());
            const QString told =
                NextMessage(c.m_Format == TableFormat::kXlsx ? "register-export-done" : nullptr);
            const std::string written = dir + "/" + c.m_pWritten;
            QCOMPARE(told, FromCp1251("Записано протоколов: 2\nв файл "_w) +
                               QString::fromStdString(written));
            QVERIFY(!pWindow->Exporting());
            QVERIFY2(watch->Largest() < std::chrono::milliseconds(200),
                     qPrintable(QString::number(watch->Largest().count()) + " ms"));

            // The core's own export of the same filter.
            std::string error;
            CProtocolRegister* pRegister = pFrame->Pane()->Register().Get(error);
            QVERIFY2(pRegister != nullptr, error.c_str());
            const std::string core = dir + "/core-" + c.m_pWritten;
            int nRows = 0;
            QVERIFY2(ExportTableFile(*pRegister, RegisterFilter{.m_Mode = "otk"}, core, c.m_Format,
                                     nRows, error),
                     error.c_str());
            QCOMPARE(nRows, 2);
            if (c.m_Format == TableFormat::kCsv) {
                QCOMPARE(CTempEnvironment::ReadFile(written), CTempEnvironment::ReadFile(core));
            } else {
                const std::string cells = XlsxCells(written);
                QVERIFY2(cells.find("('float', 66.7)") != std::string::npos, cells.c_str());
                QVERIFY2(
                    cells.find("('datetime', datetime.datetime(2006, 3, 1") != std::string::npos,
                    cells.c_str());
                QCOMPARE(QString::fromStdString(cells), QString::fromStdString(XlsxCells(core)));
            }
        }

        WhenShown<QFileDialog>([&](QFileDialog* pDialog) {
            ChooseFile(pDialog, m_pEnv->Dir() + "/absent/table.xlsx");
        });
        Button(pWindow, "export")->click();
        const QString failed = NextMessage();
        QVERIFY2(failed.startsWith(FromCp1251("Не удалось записать таблицу:"_w)),
                 qPrintable(failed));
        QVERIFY2(failed.contains(QStringLiteral("absent")), qPrintable(failed));
        QVERIFY(!fs::exists(m_pEnv->Dir() + "/absent"));
    }

    // The three protocols selected: one PDF with all of them (a page each,
    // in the table's order), a PDF each in a folder (twice: the second time
    // beside the first's, never over them), and one print dialog
    // printing them all to a file; the window's event loop runs on.
    void theSelectionPrintsAndMakesPdfs() {
        CMainFrame* pFrame = StartWithValues();
        QVERIFY(pFrame != nullptr);
        CRegisterWindow* pWindow = OpenedRegisterWindow(*pFrame);
        QVERIFY(pWindow != nullptr);
        QTableView* pTable = pWindow->Table();
        QCOMPARE(Rows(pTable), 3);
        pTable->selectAll();
        const std::string out = m_pEnv->Dir() + "/pdf";
        fs::create_directories(out);

        // The window's loop is watched from each dialog's answer on: the
        // dialogs themselves are the operator's time.
        std::optional<CLoopWatch> watch;
        auto held = [&] { return QString::number(watch->Largest().count()) + " ms"; };
        // Each in its own file.
        WhenShown<QMessageBox>([&](QMessageBox* pBox) {
            SaveScreenshot("register-pdf-question");
            WhenShown<QFileDialog>([&](QFileDialog* pDialog) {
                watch.emplace();
                ChooseFile(pDialog, out);
            });
            pBox->findChild<QPushButton*>(QStringLiteral("pdfEach"))->click();
        });
        Button(pWindow, "pdfSelected")->click();
        QCOMPARE(NextMessage(),
                 FromCp1251("Записано файлов PDF: 3\nв папку "_w) + QString::fromStdString(out));
        QVERIFY2(watch->Largest() < std::chrono::milliseconds(200), qPrintable(held()));
        int nPages = 0;
        for (const char* pName :
             {"№7 M3 3-3-2006.pdf", "№6 M3 2-3-2006.pdf", "№5 M3 1-3-2006.pdf"}) {
            PdfFacts facts = ReadPdf(out + "/" + pName);
            QVERIFY2(facts.m_nPages >= 1, pName);
            nPages += facts.m_nPages;
        }
        QCOMPARE(int(std::distance(fs::directory_iterator(out), fs::directory_iterator())), 3);
        // Again into the same folder: the PDFs there are kept, the new ones
        // numbered beside them.
        const std::string first = CTempEnvironment::ReadFile(out + "/№7 M3 3-3-2006.pdf");
        WhenShown<QMessageBox>([&](QMessageBox* pBox) {
            WhenShown<QFileDialog>([&](QFileDialog* pDialog) { ChooseFile(pDialog, out); });
            pBox->findChild<QPushButton*>(QStringLiteral("pdfEach"))->click();
        });
        Button(pWindow, "pdfSelected")->click();
        QCOMPARE(NextMessage(),
                 FromCp1251("Записано файлов PDF: 3\nв папку "_w) + QString::fromStdString(out));
        QCOMPARE(int(std::distance(fs::directory_iterator(out), fs::directory_iterator())), 6);
        QVERIFY(CTempEnvironment::ReadFile(out + "/№7 M3 3-3-2006.pdf") == first);
        QVERIFY(ReadPdf(out + "/№5 M3 1-3-2006 (2).pdf").m_nPages >= 1);

        // All in one: as many pages as the three, each protocol from a page
        // of its own, newest first as the table shows them.
        const std::string all = m_pEnv->Dir() + "/all.pdf";
        WhenShown<QMessageBox>([&](QMessageBox* pBox) {
            WhenShown<QFileDialog>([&](QFileDialog* pDialog) {
                watch.emplace();
                ChooseFile(pDialog, m_pEnv->Dir() + "/all");
            });
            pBox->findChild<QPushButton*>(QStringLiteral("pdfOne"))->click();
        });
        Button(pWindow, "pdfSelected")->click();
        QCOMPARE(NextMessage(),
                 FromCp1251("Протоколов в файле PDF: 3\n"_w) + QString::fromStdString(all));
        QVERIFY2(watch->Largest() < std::chrono::milliseconds(200), qPrintable(held()));
        PdfFacts facts = ReadPdf(all);
        QCOMPARE(facts.m_nPages, nPages);
        if (ScreenshotsWanted()) {  // kept for a look at its pages
            fs::copy_file(all, qgetenv("LUMBRA_SCREENSHOT_DIR").toStdString() + "/selection.pdf",
                          fs::copy_options::overwrite_existing);
        }
        const size_t n7 = facts.m_Text.find("Сидоров");
        const size_t n6 = facts.m_Text.find("Петрова");
        const size_t n5 = facts.m_Text.find("Иванов");
        QVERIFY2(n7 < n6 && n6 < n5 && n5 != std::string::npos, facts.m_Text.c_str());
        QCOMPARE(std::count(facts.m_Text.begin(), facts.m_Text.end(), '\f'), nPages);

        // Printed after one dialog, to a PDF file.
        const std::string printed = m_pEnv->Dir() + "/printed.pdf";
        bool bAnswered = false;
        PrintIntoPdf(bAnswered, printed);
        Button(pWindow, "printSelected")->click();
        QVERIFY(WaitUntil([&] { return bAnswered; }, 60000));
        watch.emplace();
        QCOMPARE(NextMessage(), FromCp1251("Протоколы отправлены на печать: 3"_w));
        QCOMPARE(ReadPdf(printed).m_nPages, nPages);
        QVERIFY2(watch->Largest() < std::chrono::milliseconds(200), qPrintable(held()));
    }

    // "Статистика" over a register of some thousands of protocols: the report
    // of the filter is made on the worker and shown in the report view as a
    // document of its own (UTF-8, read as such), the window's event loop
    // running on meanwhile; a register that does not answer is told.
    void statisticsShowsTheFiltersReportInTheView() {
        constexpr int kProtocols = 3000;
        for (int i = 0; i < kProtocols; ++i) {
            const int nDay = 1 + i % 28;
            const std::string date = std::to_string(nDay) + "-2-2006";
            const std::string serial = std::to_string(1000 + i);
            const std::string path = m_Root + (i % 2 ? "/ПОВЕРИТЕЛЬ/" : "/ОТК/") + date + "/№" +
                                     serial + " M3 " + date + ".htm";
            fs::create_directories(fs::path(path).parent_path());
            const std::string value = "66." + std::to_string(10 + i % 80);
            std::ofstream(path, std::ios::binary) << ProtocolWithValues(
                i % 2, serial, "Иванов", 3, {{0, "t1.1", value.c_str(), i % 40 != 0}});
        }
        m_pApp = StartProgram();
        CMainFrame& frame = m_pApp->Frame();
        RebuildCounts counts;
        IndexArchive(frame, counts);
        QCOMPARE(counts.m_nIndexed, kProtocols);
        CRegisterWindow* pWindow = OpenedRegisterWindow(frame);
        QVERIFY(pWindow != nullptr);
        QCOMPARE(StatusOf(pWindow),
                 FromCp1251("Найдено протоколов: "_w) + QString::number(kProtocols));

        {
            CLoopWatch watch(pWindow);
            // A box would hold the wait below: one that shows fails the test.
            QString unexpected;
            QTimer guard;
            QObject::connect(&guard, &QTimer::timeout, [&unexpected] {
                if (QMessageBox* pBox = ShownBox()) {
                    unexpected = pBox->text();
                    pBox->accept();
                }
            });
            guard.start(20);
            Button(pWindow, "statistics")->click();
            QVERIFY(pWindow->Reporting());
            QCOMPARE(StatusOf(pWindow), FromCp1251("Идет подготовка отчета по протоколам..."_w));
            QVERIFY(WaitUntil([&] { return !pWindow->Reporting(); }, 120000));
            QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected));
            std::string shown;
            QVERIFY(ShownFileOfLocation(frame.Location(), shown));
            QCOMPARE(QString::fromStdString(shown), QString::fromStdString(pWindow->ReportFile()));
            std::optional<QString> text;
            QVERIFY(WaitUntil(
                [&] {
                    text = PagePlainText(frame.View()->page());
                    return text && text->contains(QStringLiteral("Статистика протоколов"));
                },
                30000));
            QVERIFY2(text->contains(QStringLiteral("t1.1")), qPrintable(*text));
            QVERIFY2(watch.Largest() < std::chrono::milliseconds(200),
                     qPrintable(QString::number(watch.Largest().count()) + " ms"));
        }
        QCOMPARE(StatusOf(pWindow), FromCp1251("Отчет по протоколам показан в окне протокола"_w));
        pWindow->hide();
        SaveScreenshot("register-statistics-report");
        // Printed from the report view as a protocol is: a page or more,
        // the report's own text.
        const std::string printed = m_pEnv->Dir() + "/statistics.pdf";
        bool bAnswered = false;
        PrintIntoPdf(bAnswered, printed);
        QSignalSpy done(&frame.View()->Printer(), &CReportPrinter::PrintDone);
        frame.OnCommand(kCmdFilePrint);
        QVERIFY(WaitUntil([&] { return done.count() > 0; }, 60000));
        QVERIFY(bAnswered);
        const PdfFacts facts = ReadPdf(printed);
        QVERIFY2(facts.m_nPages >= 2, printed.c_str());
        QVERIFY2(facts.m_Text.find("Статистика протоколов") != std::string::npos,
                 facts.m_Text.substr(0, 400).c_str());
        pWindow->show();

        CSilentListener server;
        m_pEnv->Settings().WriteString(kKeyRegister, server.ConnectionString(1));
        CLoopWatch watch;
        Button(pWindow, "statistics")->click();
        const QString failed = NextMessage();
        QVERIFY2(failed.startsWith(FromCp1251("Не удалось составить отчет по протоколам:"_w)),
                 qPrintable(failed));
        QVERIFY(!pWindow->Reporting());
        QVERIFY2(watch.Largest() < std::chrono::milliseconds(200),
                 qPrintable(QString::number(watch.Largest().count()) + " ms"));
    }

    // The statistics report shown in the report view prints and previews,
    // but is never filed into the archive nor corrected as a protocol: the
    // commands are disabled in the menu and on the toolbar while it is shown,
    // and refused by the core when reached anyway; a protocol shown again
    // has them back.
    void aShownReportIsNeverFiledNorCorrected() {
        CMainFrame* pFrame = StartWithValues();
        QVERIFY(pFrame != nullptr);
        CMainFrame& frame = *pFrame;
        CRegisterWindow* pWindow = OpenedRegisterWindow(frame);
        QVERIFY(pWindow != nullptr);
        const int filing[] = {kCmdFileSave, kCmdChangePriborNo, kCmdChangeFamily};
        // In the menu and, where it has one, on the toolbar.
        auto enabled = [&frame](int nCommand, bool bEnabled) {
            QAction* pTool = frame.findChild<QAction*>(QStringLiteral("tool%1").arg(nCommand));
            return frame.Action(nCommand)->isEnabled() == bEnabled &&
                   (pTool == nullptr || pTool->isEnabled() == bEnabled);
        };
        pWindow->ShowRow(0);
        for (int nCommand : filing) {
            QVERIFY2(enabled(nCommand, true), qPrintable(QString::number(nCommand)));
        }

        Button(pWindow, "statistics")->click();
        QVERIFY(WaitUntil([&] { return !pWindow->Reporting(); }, 120000));
        std::string shown;
        QVERIFY(ShownFileOfLocation(frame.Location(), shown));
        QCOMPARE(QString::fromStdString(shown), QString::fromStdString(pWindow->ReportFile()));
        for (int nCommand : filing) {
            QVERIFY2(enabled(nCommand, false), qPrintable(QString::number(nCommand)));
        }
        for (int nCommand : {kCmdFilePrint, kCmdFilePrintPreview}) {
            QVERIFY2(enabled(nCommand, true), qPrintable(QString::number(nCommand)));
        }
        pWindow->hide();
        SaveScreenshot("statistics-report-not-filed");
        pWindow->show();

        auto files = [this] {
            std::vector<std::string> all;
            for (const auto& entry : fs::recursive_directory_iterator(m_Root)) {
                all.push_back(entry.path().string());
            }
            std::sort(all.begin(), all.end());
            return all;
        };
        const std::vector<std::string> before = files();
        // The frame's command asks nothing; the pane's own handlers, as the
        // actions dialog's "Сохранить" reaches the save, are refused.
        bool bAsked = false;
        WhenShown<QFileDialog>(
            [&bAsked](QFileDialog* pDialog) {
                bAsked = true;
                pDialog->reject();
            },
            1000);
        frame.OnCommand(kCmdFileSave);
        QTest::qWait(1200);
        QVERIFY(!bAsked);
        const QString refused = FromCp1251(
            "Показанный документ не является протоколом.\nОн не сохраняется в архив протоколов "
            "и не исправляется."_w);
        for (int nCommand : filing) {
            auto pText = std::make_shared<QString>();
            WhenShown<QMessageBox>([pText](QMessageBox* pBox) {
                *pText = pBox->text();
                pBox->accept();
            });
            QVERIFY(frame.Pane()->OnCommand(nCommand));
            QCOMPARE(*pText, refused);
        }
        QCOMPARE(files(), before);

        pWindow->ShowRow(0);
        for (int nCommand : filing) {
            QVERIFY2(enabled(nCommand, true), qPrintable(QString::number(nCommand)));
        }
    }

    // "Проверить архив" runs on the worker, the window's event loop running
    // on: over the untouched archive its report says it is whole; a protocol
    // edited by hand is then named as changed outside the program, shown
    // from the report, and taken as it is after the question (cancelled
    // first), with an acceptance in its history, and the archive checked
    // again is whole. A register that does not answer is told.
    void checkingTheArchiveNamesAProtocolEditedByHandAndAcceptsIt() {
        CMainFrame* pFrame = StartIndexed(3);
        QVERIFY(pFrame != nullptr);
        CMainFrame& frame = *pFrame;
        CRegisterWindow* pWindow = OpenedRegisterWindow(frame);
        QVERIFY(pWindow != nullptr);
        auto check = [pWindow](QPushButton* pButton) {
            CLoopWatch watch(pWindow);
            pButton->click();
            QVERIFY(pWindow->Checking());
            QCOMPARE(StatusOf(pWindow), FromCp1251("Идет проверка архива..."_w));
            QVERIFY(WaitUntil([&] { return !pWindow->Checking(); }, 60000));
            QVERIFY2(watch.Largest() < std::chrono::milliseconds(200),
                     qPrintable(QString::number(watch.Largest().count()) + " ms"));
        };
        check(Button(pWindow, "verify"));
        CVerifyDialog* pDialog = pWindow->VerifyReportDialog();
        QVERIFY(pDialog != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(pDialog));
        QCOMPARE(StatusOf(pWindow), FromCp1251("Проверка архива: Архив цел."_w));
        auto* pVerdict = pDialog->findChild<QLabel*>(QStringLiteral("verdict"));
        QVERIFY2(pVerdict->text().endsWith(FromCp1251("\nАрхив цел."_w)),
                 qPrintable(pVerdict->text()));
        QTreeWidget* pTree = pDialog->Findings();
        auto classes = [pTree] {
            QStringList texts;
            for (int i = 0; i < pTree->topLevelItemCount(); ++i) {
                texts << pTree->topLevelItem(i)->text(0);
            }
            return texts.join(QStringLiteral("; "));
        };
        const QString whole = FromCp1251(
            "без изменений: 3; изменен вне программы: 0; отсутствует: 0; нет в реестре: 0; "
            "нет сохраненной версии в history/: 0; цепочка журнала исправлений нарушена: 0; "
            "журнал исправлений укорочен: 0; реестр расходится с архивом: 0"_w);
        QCOMPARE(classes(), whole);
        SaveScreenshot("verify-archive-whole");

        // Edited by hand: the number of 6 is now 66.
        const std::string edited = WriteProtocol(m_Root, kSix, 1, "66", "Петрова");
        check(pDialog->findChild<QPushButton*>(QStringLiteral("again")));
        QCOMPARE(StatusOf(pWindow), FromCp1251("Проверка архива: Обнаружено расхождений: 1."_w));
        QTreeWidgetItem* pChanged = pTree->topLevelItem(1);
        QCOMPARE(pChanged->text(0), FromCp1251("изменен вне программы: 1"_w));
        QCOMPARE(pChanged->childCount(), 1);
        QCOMPARE(pChanged->child(0)->text(0), QString::fromStdString(kSix));
        QVERIFY(!pChanged->child(0)->text(2).isEmpty());
        auto* pOpen = pDialog->findChild<QPushButton*>(QStringLiteral("open"));
        auto* pAccept = pDialog->findChild<QPushButton*>(QStringLiteral("accept"));
        pTree->setCurrentItem(pChanged);
        QVERIFY(!pOpen->isEnabled() && !pAccept->isEnabled());
        pTree->setCurrentItem(pChanged->child(0));
        QVERIFY(pOpen->isEnabled() && pAccept->isEnabled());
        SaveScreenshot("verify-archive-changed");
        pOpen->click();
        std::string shown;
        QVERIFY(ShownFileOfLocation(frame.Location(), shown));
        QCOMPARE(QString::fromStdString(shown), QString::fromStdString(edited));

        // The question, cancelled: nothing is taken.
        WhenShown<QMessageBox>([](QMessageBox* pBox) {
            SaveScreenshot("verify-accept-question");
            for (QAbstractButton* pButton : pBox->buttons()) {
                if (pBox->buttonRole(pButton) == QMessageBox::RejectRole) {
                    pButton->click();
                }
            }
        });
        pAccept->click();
        QVERIFY(!pWindow->Checking());
        std::string error;
        CProtocolRegister* pRegister = frame.Pane()->Register().Get(error);
        QVERIFY2(pRegister != nullptr, error.c_str());
        std::vector<CorrectionEntry> history;
        QVERIFY2(pRegister->History(kSix, history, error), error.c_str());
        QVERIFY(history.empty());

        // Accepted: told, entered in the history, and checked again whole.
        WhenShown<QMessageBox>([](QMessageBox* pBox) {
            pBox->findChild<QPushButton*>(QStringLiteral("acceptYes"))->click();
        });
        {
            CLoopWatch watch(pWindow);
            pAccept->click();
            QCOMPARE(NextMessage(), FromCp1251("Изменения протокола приняты:\n"_w) +
                                        QString::fromStdString(edited));
            QVERIFY(WaitUntil([&] { return !pWindow->Checking(); }, 60000));
            QVERIFY2(watch.Largest() < std::chrono::milliseconds(200),
                     qPrintable(QString::number(watch.Largest().count()) + " ms"));
        }
        QCOMPARE(classes(), whole);
        QCOMPARE(StatusOf(pWindow), FromCp1251("Проверка архива: Архив цел."_w));
        QVERIFY2(pRegister->History(kSix, history, error), error.c_str());
        QCOMPARE(int(history.size()), 1);
        QCOMPARE(QString::fromStdString(history[0].m_Field), QString::fromLatin1(kAcceptedField));

        CSilentListener server;
        m_pEnv->Settings().WriteString(kKeyRegister, server.ConnectionString(1));
        CLoopWatch watch;
        Button(pWindow, "verify")->click();
        const QString failed = NextMessage();
        QVERIFY2(failed.startsWith(FromCp1251("Не удалось проверить архив:"_w)),
                 qPrintable(failed));
        QVERIFY(!pWindow->Checking());
        QVERIFY2(watch.Largest() < std::chrono::milliseconds(200),
                 qPrintable(QString::number(watch.Largest().count()) + " ms"));
    }

    // "Резервная копия..." into an empty folder chosen in its dialog: made on
    // the worker, the window's event loop running on; the message names the
    // folder and what the copy holds, a correction and its kept version
    // among them, and the copy checks out against its manifest. The same
    // folder again, no longer empty, is refused with the reason and left as
    // it was.
    void backupCopiesTheArchiveIntoAnEmptyFolder() {
        CMainFrame* pFrame = StartIndexed(3);
        QVERIFY(pFrame != nullptr);
        CMainFrame& frame = *pFrame;
        frame.View()->Show(m_Root + "/" + kSix);
        WhenShown<CCorrectionDialog>([](CCorrectionDialog* pDialog) {
            pDialog->Field()->setText(QStringLiteral("66"));
            pDialog->accept();
        });
        frame.OnCommand(kCmdChangePriborNo);
        CRegisterWindow* pWindow = OpenedRegisterWindow(frame);
        QVERIFY(pWindow != nullptr);
        const std::string dest = m_pEnv->Dir() + "/copy";
        fs::create_directories(dest);

        std::optional<CLoopWatch> watch;  // from the dialog's answer on
        auto backup = [&](const char* pScreenshot) {
            WhenShown<QFileDialog>([&](QFileDialog* pDialog) {
                if (pScreenshot != nullptr) {
                    SaveScreenshot("backup-folder-dialog");
                }
                watch.emplace(pWindow);
                ChooseFile(pDialog, dest);
            });
            Button(pWindow, "backup")->click();
            QVERIFY(pWindow->BackingUp());
            QCOMPARE(StatusOf(pWindow), FromCp1251("Идет резервное копирование архива..."_w));
        };
        backup("backup-folder-dialog");
        const QString told = NextMessage("backup-done");
        QVERIFY(!pWindow->BackingUp());
        QVERIFY2(watch->Largest() < std::chrono::milliseconds(200),
                 qPrintable(QString::number(watch->Largest().count()) + " ms"));
        QVERIFY2(told.startsWith(FromCp1251("Резервная копия записана в папку\n"_w) +
                                 QString::fromStdString(dest) + FromCp1251("\nФайлов: "_w)),
                 qPrintable(told));
        QVERIFY2(told.contains(FromCp1251(", протоколов: 3, исправлений: 1.\nКопия проверена по "
                                          "своей описи MANIFEST."_w)),
                 qPrintable(told));
        BackupManifest manifest;
        std::vector<std::string> problems;
        QVERIFY(CheckCopy(dest, manifest, problems));
        QCOMPARE(CTempEnvironment::ReadFile(dest + "/archive/" + kSix),
                 CTempEnvironment::ReadFile(m_Root + "/" + kSix));
        const auto kept = std::count_if(
            manifest.m_Files.begin(), manifest.m_Files.end(),
            [](const ManifestFile& file) { return file.m_Path.rfind("archive/history/", 0) == 0; });
        QCOMPARE(int(kept), 1);

        const std::string before = CTempEnvironment::ReadFile(dest + "/MANIFEST");
        backup(nullptr);
        const QString refused = NextMessage("backup-refused");
        QVERIFY2(refused.startsWith(FromCp1251("Не удалось сделать резервную копию архива:\n"_w)),
                 qPrintable(refused));
        QVERIFY2(refused.contains(QStringLiteral("not empty")), qPrintable(refused));
        QCOMPARE(CTempEnvironment::ReadFile(dest + "/MANIFEST"), before);
        QVERIFY(CheckCopy(dest, manifest, problems));
    }

  private:
    static constexpr const char* kSix = "ПОВЕРИТЕЛЬ/2-3-2006/№6 M3 2-3-2006.htm";

    // The first nCount of three protocols (5 Иванов, 6 Петрова, 7 Сидоров,
    // saved on the 1st, 2nd and 3rd of March) in the archive, the program
    // started and its register holding them; null when it does not.
    CMainFrame* StartIndexed(int nCount) {
        const char* paths[] = {"ОТК/1-3-2006/№5 M3 1-3-2006.htm", kSix,
                               "ОТК/3-3-2006/№7 M3 3-3-2006.htm"};
        const char* surnames[] = {"Иванов", "Петрова", "Сидоров"};
        for (int i = 0; i < nCount; ++i) {
            WriteProtocol(m_Root, paths[i], i % 2, std::to_string(5 + i), surnames[i]);
        }
        m_pApp = StartProgram();
        RebuildCounts counts;
        IndexArchive(m_pApp->Frame(), counts);
        return counts.m_nIndexed == nCount ? &m_pApp->Frame() : nullptr;
    }

    // Three protocols with a value each (5 Иванов and 7 Сидоров acceptance,
    // 6 Петрова verification, saved on the 1st, 2nd and 3rd of March), the
    // program started and its register holding them; null when it does not.
    CMainFrame* StartWithValues() {
        const char* paths[] = {"ОТК/1-3-2006/№5 M3 1-3-2006.htm", kSix,
                               "ОТК/3-3-2006/№7 M3 3-3-2006.htm"};
        const char* surnames[] = {"Иванов", "Петрова", "Сидоров"};
        const char* values[] = {"66.70", "67.10", "71.30"};
        for (int i = 0; i < 3; ++i) {
            std::string path = m_Root + "/" + paths[i];
            fs::create_directories(fs::path(path).parent_path());
            std::ofstream(path, std::ios::binary) << ProtocolWithValues(
                i % 2, std::to_string(5 + i), surnames[i], 3, {{0, "t1.1", values[i], i != 2}});
        }
        m_pApp = StartProgram();
        RebuildCounts counts;
        IndexArchive(m_pApp->Frame(), counts);
        return counts.m_nIndexed == 3 ? &m_pApp->Frame() : nullptr;
    }

    std::unique_ptr<CWindowEnvironment> m_pEnv;
    std::unique_ptr<CLumbraApp> m_pApp;
    std::string m_Root;
};

}  // namespace lumbra::test

LUMBRA_GUI_TEST_MAIN(lumbra::test::CRegisterWindowTest)
#include "register_window_test.moc"
