// The register window "Архив протоколов" in a real window under Xvfb: opened
// from the "Файл" menu over an archive with a correction made through the
// window's own correction dialog; its table newest first, the filters, the
// history of the protocol selected, and Enter showing the protocol in the
// report view.

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "documents/shown_file.h"
#include "platform/text.h"
#include "register/register_access.h"
#include "tests/documents/protocol_files.h"
#include "tests/ui/gui_test_main.h"
#include "tests/ui/window_fixture.h"
#include "ui/command_ids.h"
#include "ui/control_pane.h"
#include "ui/correction_dialog.h"
#include "ui/lumbra_view.h"
#include "ui/qt_text.h"
#include "ui/register_window.h"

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
        std::string error;
        CProtocolRegister* pRegister = frame.Pane()->Register().Get(error);
        QVERIFY2(pRegister != nullptr, error.c_str());
        RebuildCounts counts;
        QVERIFY2(pRegister->Rebuild(counts, error), error.c_str());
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

  private:
    std::unique_ptr<CWindowEnvironment> m_pEnv;
    std::unique_ptr<CLumbraApp> m_pApp;
    std::string m_Root;
};

}  // namespace lumbra::test

LUMBRA_GUI_TEST_MAIN(lumbra::test::CRegisterWindowTest)
#include "register_window_test.moc"
