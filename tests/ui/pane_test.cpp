// The control pane in a real window under Xvfb: the field filters, every
// setting written on change and read back after a restart, the port lists
// with the warning for a port another process holds, and the network address
// a run starts with, read off the line.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "platform/text.h"
#include "tests/ui/gui_test_main.h"
#include "tests/ui/window_fixture.h"
#include "ui/qt_text.h"

namespace lumbra::test {

namespace {

// Turns the program's Windows-1251 text into the QString a widget returns, so both sides of a
// comparison are in one form.
QString W(const char* pCp1251) {
    return FromCp1251(pCp1251);
}

// Picks an item of a drop-down list as the operator does: open it, click.
void ChooseItem(QComboBox* pList, int nIndex) {
    // nIndex counts from 0 while the COM numbers count from 1, so item 2 is COM 3. A QVERIFY that
    // fails in here by default ends only this helper; the calling test goes on and fails at its
    // own checks.
    pList->showPopup();
    QAbstractItemView* pView = pList->view();
    QVERIFY(QTest::qWaitForWindowExposed(pView->window()));
    const QRect rect = pView->visualRect(pView->model()->index(nIndex, 0));
    QTest::mouseClick(pView->viewport(), Qt::LeftButton, {}, rect.center());
    // The popup must be gone before the caller goes on, or the next click could land on it.
    QVERIFY(WaitUntil([&] { return !pView->isVisible(); }));
}

// Another process holding a line as the program would: open and locked.
class CLineHolder {
  public:
    // Forks a child that opens and locks the line, then reports the outcome as one byte through a
    // pipe. The parent blocks in read until that byte comes, so Holding() is settled when the
    // constructor returns. The child keeps the descriptor, and with it the lock, until the
    // destructor kills it.
    explicit CLineHolder(const std::string& path) {
        int ready[2];
        // Without a pipe there is no child: m_Pid stays -1, Holding() says false and the
        // destructor has nothing to end.
        if (pipe(ready) != 0) {
            return;
        }
        // If fork fails, m_Pid is -1 and the code below still works: the last write end is closed,
        // read returns 0 and Holding() stays false.
        m_Pid = fork();
        if (m_Pid == 0) {
            // O_NOCTTY keeps the terminal from becoming the child's controlling one.
            int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
            // LOCK_NB turns a lock already taken into an immediate '0'; a waiting flock would
            // leave the parent stuck in read.
            char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
            (void)!write(ready[1], &ok, 1);
            // The child must never leave this loop: it would run on as a second copy of the test,
            // and its exit would release the lock.
            for (;;) {
                pause();
            }
        }
        // The parent gives up its own write end before reading, so a child that dies without a
        // word ends the read instead of hanging it.
        close(ready[1]);
        char ok = '0';
        m_bHolding = read(ready[0], &ok, 1) == 1 && ok == '1';
        close(ready[0]);
    }
    ~CLineHolder() {
        // The check matters beyond tidiness: kill with -1 would signal every process this user may
        // signal.
        if (m_Pid > 0) {
            kill(m_Pid, SIGKILL);
            // Reaps the child, so no zombie is left and the lock is gone when the destructor
            // returns.
            waitpid(m_Pid, nullptr, 0);
        }
    }
    bool Holding() const { return m_bHolding; }

  private:
    pid_t m_Pid = -1;
    bool m_bHolding = false;
};

}  // namespace

// Each test puts its settings and port mappings into m_pEnv first, then starts the program,
// because the tests look at what a start makes of them. After that it drives the controls and
// compares three places: the widget, the stored setting and the engine.
class CPaneTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this before each test function and each data row, so rows do not see one
    // another's settings.
    void init() {
        m_pEnv = std::make_unique<CWindowEnvironment>();
        m_pEnv->MapPseudoTerminals();
    }
    void cleanup() {
        // The program goes before the environment it runs in.
        m_pApp.reset();
        m_pEnv.reset();
    }

    // Typed or pasted into an emptied field: what stays in the field and what
    // the setting holds afterwards.
    void theFieldFilters_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("stored");
        // A paste is expected to stop at the first character refused: the 34 after the letter is
        // lost too. Typed input loses only the refused key, so 1a2 below gives 12.
        QTest::newRow("serial paste 12a34") << int(kIdPriborNo) << true << "12a34"
                                            << "12"
                                            << "12";
        QTest::newRow("serial typed letter") << int(kIdPriborNo) << false << "7x"
                                             << "7"
                                             << "7";
        QTest::newRow("serial empty") << int(kIdPriborNo) << false << ""
                                      << ""
                                      << "";
        // 30 still fits, but another 0 would make 300, above the limit of 255, so the last digit
        // is dropped. In the same way 9999 keeps 99, as 999 is too large.
        QTest::newRow("address paste 300") << int(kIdNetNum) << true << "300"
                                           << "30"
                                           << "30";
        QTest::newRow("address typed 256") << int(kIdNetNum) << false << "256"
                                           << "25"
                                           << "25";
        QTest::newRow("address 255") << int(kIdNetNum) << true << "255"
                                     << "255"
                                     << "255";
        QTest::newRow("address letter") << int(kIdNetNum) << false << "1a2"
                                        << "12"
                                        << "12";
        QTest::newRow("address paste 9999") << int(kIdNetNum) << true << "9999"
                                            << "99"
                                            << "99";
        QTest::newRow("address empty") << int(kIdNetNum) << false << ""
                                       << ""
                                       << "";
        QTest::newRow("surname any text")
            << int(kIdFamily) << false << QStringLiteral("Иванов-2 И.И.")
            << QStringLiteral("Иванов-2 И.И.") << QStringLiteral("Иванов-2 И.И.");
    }
    void theFieldFilters() {
        QFETCH(int, field);
        QFETCH(bool, paste);
        QFETCH(QString, input);
        QFETCH(QString, shown);
        QFETCH(QString, stored);
        // The seeds differ from every expected value, so a setting the field failed to write
        // cannot pass for a written one.
        m_pEnv->Settings().WriteString(kKeyPriborNo, "5");
        m_pEnv->Settings().WriteString(kKeyNetNum, "5");
        m_pEnv->Settings().WriteString(kKeyFamily, "x");
        m_pApp = StartProgram();
        auto* pEdit = Control<QLineEdit>(m_pApp->Frame().Pane(), field);
        pEdit->setFocus();
        // Emptying the field is an edit in itself; in the rows with empty input it is the only
        // one, and it has to replace the seed with an empty string.
        QTest::keyClick(pEdit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(pEdit, Qt::Key_Delete);
        if (paste) {
            QApplication::clipboard()->setText(input);
            QTest::keyClick(pEdit, Qt::Key_V, Qt::ControlModifier);
        } else {
            TypeText(pEdit, input);
        }
        QCOMPARE(pEdit->text(), shown);
        const char* key = field == kIdPriborNo ? kKeyPriborNo
                          : field == kIdNetNum ? kKeyNetNum
                                               : kKeyFamily;
        // The default tells a missing key from one stored empty.
        QCOMPARE(FromCp1251(m_pEnv->Settings().ReadString(key, "absent")), stored);
        // The worker reads the serial number and the surname from copies.
        CWindowDispatcher& d = m_pApp->Frame().Pane()->Dispatcher();
        if (field == kIdPriborNo) {
            QCOMPARE(FromCp1251(d.PriborNoText()), shown);
        } else if (field == kIdFamily) {
            QCOMPARE(FromCp1251(d.FamilyText()), shown);
        }
    }

    void everySettingIsWrittenAndReadBackAfterARestart() {
        m_pApp = StartProgram();
        CMainFrame* pFrame = &m_pApp->Frame();
        CControlPane* pPane = pFrame->Pane();
        ChooseItem(Control<QComboBox>(pPane, kIdPortHM21), 2);
        ChooseItem(Control<QComboBox>(pPane, kIdPortRG40), 3);
        TypeText(Control<QLineEdit>(pPane, kIdFamily), QStringLiteral("Петров"));
        QTest::keyClicks(Control<QLineEdit>(pPane, kIdPriborNo), QStringLiteral("40512"));
        auto* pNet = Control<QLineEdit>(pPane, kIdNetNum);
        // Typing then replaces whatever address the field shows instead of adding to it.
        pNet->selectAll();
        QTest::keyClicks(pNet, QStringLiteral("17"));
        pFrame->OnCommand(kCmdModePoverka);
        pFrame->OnCommand(kCmdCheckOSVersForSound);

        CSettingsStore settings = m_pEnv->Settings();
        QCOMPARE(settings.ReadInt(kKeyCommNumHM21, 0), 3);
        QCOMPARE(settings.ReadInt(kKeyCommNumRG40, 0), 4);
        QCOMPARE(FromCp1251(settings.ReadString(kKeyFamily, "")), QStringLiteral("Петров"));
        QCOMPARE(FromCp1251(settings.ReadString(kKeyPriborNo, "")), QStringLiteral("40512"));
        QCOMPARE(FromCp1251(settings.ReadString(kKeyNetNum, "")), QStringLiteral("17"));
        // The default -1 is neither state of the switch, so a key never written fails here and in
        // the next check.
        QCOMPARE(settings.ReadInt(kKeyPoverkaMode, -1), 1);
        QCOMPARE(settings.ReadInt(kKeyCheckOSVersForSound, -1), 0);
        // The engine has the ports the operator chose.
        QCOMPARE(pPane->Engine().GetDevice(CPoverka::kEntryHM21).m_nComPort, 3);
        QCOMPARE(pPane->Engine().GetDevice(CPoverka::kEntryRG40).m_nComPort, 4);

        // Needed before the assignment, which would otherwise build the second program while the
        // first still lives. pFrame and pPane dangle from here until they are fetched again.
        m_pApp.reset();
        m_pApp = StartProgram();
        pFrame = &m_pApp->Frame();
        pPane = pFrame->Pane();
        QCOMPARE(Control<QComboBox>(pPane, kIdPortHM21)->currentText(), QStringLiteral("COM 3"));
        QCOMPARE(Control<QComboBox>(pPane, kIdPortRG40)->currentText(), QStringLiteral("COM 4"));
        QCOMPARE(Control<QLineEdit>(pPane, kIdFamily)->text(), QStringLiteral("Петров"));
        QCOMPARE(Control<QLineEdit>(pPane, kIdPriborNo)->text(), QStringLiteral("40512"));
        QCOMPARE(Control<QLineEdit>(pPane, kIdNetNum)->text(), QStringLiteral("17"));
        QVERIFY(pFrame->Action(kCmdModePoverka)->isChecked());
        QVERIFY(!pFrame->Action(kCmdCheckOSVersForSound)->isChecked());
        QCOMPARE(pPane->Engine().GetDevice(CPoverka::kEntryHM21).m_nComPort, 3);
        QCOMPARE(pPane->Engine().GetDevice(CPoverka::kEntryRG40).m_nComPort, 4);
        QCOMPARE(int(pPane->Engine().m_Hm21.m_NetAddress), 17);
    }

    // A stored port that does not open, or lies outside COM 1..6, selects
    // nothing, silently; the engine still holds the number.
    void theSetUpTestOpensBothPorts() {
        m_pEnv->MapPort(3, "/nonexistent/tty");
        m_pEnv->Settings().WriteInt(kKeyCommNumHM21, 3);
        // A real terminal stands behind COM 7, so only the number's range can keep it from being
        // selected.
        CPtyPeer seventh;
        m_pEnv->MapPort(7, seventh.SlavePath());
        m_pEnv->Settings().WriteInt(kKeyCommNumRG40, 7);
        m_pApp = StartProgram();
        CControlPane* pPane = m_pApp->Frame().Pane();
        QCOMPARE(Control<QComboBox>(pPane, kIdPortHM21)->currentIndex(), -1);
        QCOMPARE(Control<QComboBox>(pPane, kIdPortRG40)->currentIndex(), -1);
        QCOMPARE(pPane->Engine().GetDevice(CPoverka::kEntryHM21).m_nComPort, 3);
        QCOMPARE(pPane->Engine().GetDevice(CPoverka::kEntryRG40).m_nComPort, 7);
        QVERIFY(ShownBox() == nullptr);
        QCOMPARE(pPane->Engine().m_Port.GetHandle(), kInvalidHandle);  // closed again
    }

    void aPortAnotherProcessHoldsGivesItsWarning() {
        // COM 5 is item 4 of the list; it has to be locked before the program tries it.
        CLineHolder holder(m_pEnv->PeerPath(5));
        QVERIFY(holder.Holding());
        m_pApp = StartProgram();
        CControlPane* pPane = m_pApp->Frame().Pane();
        auto* pList = Control<QComboBox>(pPane, kIdPortHM21);
        QString caption, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Set up before the choice that brings the box. It copies what the box says while the box
        // exists, then closes it.
        WhenShown<QMessageBox>([&](QMessageBox* p) {
            caption = p->windowTitle();
            text = p->text();
            icon = p->icon();
            p->accept();
        });
        ChooseItem(pList, 4);
        QVERIFY(WaitUntil([&] { return !caption.isEmpty(); }));
        QCOMPARE(caption, W("Предупреждение..."_w));
        QCOMPARE(text, W("Ошибка инициализации порта!Возможно он занят другим приложением или "
                         "устройством!"_w));
        QCOMPARE(icon, QMessageBox::Warning);
        QCOMPARE(pList->currentIndex(), -1);
        QCOMPARE(m_pEnv->Settings().ReadInt(kKeyCommNumHM21, 0), 0);  // never written
        // The engine takes the refused number although the list selects nothing and the setting
        // stays unwritten.
        QCOMPARE(pPane->Engine().GetDevice(CPoverka::kEntryHM21).m_nComPort, 5);
        // A free port opens: selected and written.
        ChooseItem(pList, 5);
        QCOMPARE(pList->currentIndex(), 5);
        QCOMPARE(m_pEnv->Settings().ReadInt(kKeyCommNumHM21, 0), 6);
    }

    // The address field's text becomes the address of the first request on
    // the calculator's line.
    void aRunStartsWithTheFieldsAddress_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("address");
        // No text counts as address 0; 255 is the largest the field accepts.
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("255") << "255" << 255;
        QTest::newRow("17") << "17" << 17;
    }
    void aRunStartsWithTheFieldsAddress() {
        QFETCH(QString, field);
        QFETCH(int, address);
        m_pApp = StartProgram();
        CControlPane* pPane = m_pApp->Frame().Pane();
        Control<QLineEdit>(pPane, kIdNetNum)->setText(field);
        auto* pStart = Control<QPushButton>(pPane, kIdStartButton);
        QTest::mouseClick(pStart, Qt::LeftButton);
        // The run flag is up as soon as the click returns, whereas the button's text is waited
        // for.
        QCOMPARE(pPane->Engine().m_bRunning.load(), 1);
        QVERIFY(WaitUntil([&] { return pStart->text() == W("Прекратить"_w); }));
        // COM 1 is the first peer: the model request arrives there.
        Bytes request;
        // The request may come in pieces, so they gather in request across the polls until 8 bytes
        // are there; the indexing below relies on that.
        QVERIFY(WaitUntil([&] {
            Bytes got = m_pPeer1().Read(20);
            request.insert(request.end(), got.begin(), got.end());
            return request.size() >= 8;
        }));
        QCOMPARE(int(request[0]), 0xFF);
        QCOMPARE(int(request[1]), 0xFF);
        // The address is the single byte after two of 0xFF, so a field of 255 gives three in a
        // row.
        QCOMPARE(int(request[2]), address);
        // Stopped by the button: the failure text of a stop, the failure colour.
        QTest::mouseClick(pStart, Qt::LeftButton);
        // The click only asks for the stop; the run ends some time later, hence the waits.
        QVERIFY(WaitUntil([&] { return pPane->Engine().m_bRunning.load() == 0; }));
        QVERIFY(WaitUntil([&] { return pStart->text() == W("Начать поверку"_w); }));
        auto* pStatus = Control<QTextEdit>(pPane, kIdStatusField);
        // The program's text ends its lines with \r\n, the widget's plain text with \n, so the
        // expected text is converted first.
        QVERIFY(WaitUntil([&] {
            return pStatus->toPlainText() ==
                   W("-> Принудительный\r\n-> выход\r\n-> из поверки!"_w).replace("\r\n", "\n");
        }));
        QCOMPARE(pStatus->palette().color(QPalette::Base), QColor(230, 90, 90));
        QVERIFY(ShownBox() == nullptr);
    }

  private:
    // A function despite its name: it asks the current m_pEnv at each call, so no reference
    // outlives a test.
    CPtyPeer& m_pPeer1() { return m_pEnv->Peer(1); }

    std::unique_ptr<CWindowEnvironment> m_pEnv;
    std::unique_ptr<CLumbraApp> m_pApp;
};

}  // namespace lumbra::test

// Q_OBJECT in a .cpp file needs its moc output included in that same file, as below; without it
// the class has no meta-object to link with.
LUMBRA_GUI_TEST_MAIN(lumbra::test::CPaneTest)
#include "pane_test.moc"
