// Whole runs in the window against lumbra-sim, driven by the real start
// button (mouse and keyboard): a passing run with its protocol in the view,
// an out-of-tolerance run, a silent calculator, a stop during a countdown,
// a model-4 run with its connection message, a press right after a run, and
// closing the window while a run goes on.
//
// With LUMBRA_SCREENSHOT_DIR set, the main window is photographed before a
// run, during a countdown and after an out-of-tolerance run.

#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QWebEnginePage>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "catalogue/elem_group.h"
#include "documents/report_companions.h"
#include "platform/text.h"
#include "tests/sim/sim_process.h"
#include "tests/ui/gui_test_main.h"
#include "tests/ui/window_fixture.h"
#include "ui/actions_dialog.h"
#include "ui/lumbra_view.h"
#include "ui/out_of_tol_window.h"
#include "ui/qt_text.h"

namespace lumbra::test {

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using Clock = std::chrono::steady_clock;

QString W(const char* pCp1251) {
    return WidgetText(pCp1251);
}

const char* const kNoAnswer =
    "Прибор не отвечает!\r\n\r\nВНИМАНИЕ:\r\nУбедитесь в том, что:\r\n -на вычислителе HM21 "
    "установлена скорость обмена 9600 бит/сек.;\r\n -сетевой адрес вычислителя, установленный в "
    "программе, совпадает с действительным сетевым адресом вычислителя."_w;
const char* const kConnect =
    "Выполните необходимые подключения для поверки по текущим значениям!"_w;

// The middle of an element's range at a test point, as JSON text.
std::string Mid(const char* utf8Name, int nPoint) {
    CElemGroup group;
    for (const CElement& e : group.m_Element) {
        if (e.m_Name == Utf8ToCp1251(utf8Name)) {
            return QString::number((e.m_Min[nPoint] + e.m_Max[nPoint]) / 2, 'f', 4).toStdString();
        }
    }
    return "0";
}

// Stops the test program when a step hangs, so that a deadlock is a failure
// with a message and not a ctest time-out.
class CWatchdog {
  public:
    CWatchdog(int nSeconds, const char* what) : m_What(what) {
        m_Thread = std::thread([this, nSeconds] {
            auto deadline = Clock::now() + std::chrono::seconds(nSeconds);
            while (!m_bDone && Clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (!m_bDone) {
                std::fprintf(stderr, "FAIL: hung: %s\n", m_What);
                std::_Exit(3);
            }
        });
    }
    ~CWatchdog() {
        m_bDone = true;
        m_Thread.join();
    }

  private:
    const char* m_What;
    std::atomic<bool> m_bDone{false};
    std::thread m_Thread;
};

}  // namespace

class CRunTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() {
        m_pApp.reset();
        m_pSim.reset();
        m_pEnv.reset();
    }

    void aPassingRunEndsWithItsProtocolInTheView() {
        Start(R"({"model": 3})");
        SaveScreenshot("1-before-run");
        Click();
        QVERIFY(WaitUntil([&] { return Button()->text() == W("Прекратить"_w); }));
        // The worker asks for the lists' disabling right after the text.
        QVERIFY(WaitUntil([&] {
            return !PortList(kIdPortHM21)->isEnabled() && !PortList(kIdPortRG40)->isEnabled();
        }));
        // The countdown shows in the status field and as a bar.
        QVERIFY(WaitUntil([&] { return Frame().CountdownBar()->isVisible(); }, 60000));
        QVERIFY(Status()->toPlainText().contains(W("Ожидание."_w)));
        QCOMPARE(Frame().CountdownBar()->maximum(), 2);
        SaveScreenshot("2-during-countdown");
        QVERIFY(WaitForEnd());
        QCOMPARE(Status()->toPlainText(), W("Поверка\r\nзавершена\r\nуспешно"_w));
        QCOMPARE(Status()->palette().color(QPalette::Base), QColor(145, 190, 160));
        QVERIFY(PortList(kIdPortHM21)->isEnabled());
        QVERIFY(!Frame().CountdownBar()->isVisible());
        QVERIFY(WaitUntil([&] { return Frame().DocumentShown(); }));
        QCOMPARE(
            QString::fromStdString(Frame().Location()),
            QUrl::fromLocalFile(QString::fromStdString(ReportPath())).toString(QUrl::FullyEncoded));
        QVERIFY(Frame().Action(kCmdChangePriborNo)->isEnabled());
        const QString text = ViewText({QStringLiteral("40512"), QStringLiteral("Иванов")});
        QVERIFY2(text.contains(QStringLiteral("40512")), qPrintable(text.left(400)));
        QVERIFY2(text.contains(QStringLiteral("Иванов")), qPrintable(text.left(400)));
        QVERIFY(ShownBox() == nullptr);
        // The run leaves its record and its frame trace beside the protocol.
        const std::string record = ReadAll(CompanionPath(ReportPath(), kRecordExtension));
        QVERIFY2(record.find("\"passed\"") != std::string::npos, record.substr(0, 400).c_str());
        QVERIFY(ReadAll(CompanionPath(ReportPath(), kTraceExtension)).find("HM21") !=
                std::string::npos);
    }

    void anOutOfToleranceRunListsTheValuesAndGoesOn() {
        Start(R"({"elements": {"t1.1": {"value": [70.0, )" + Mid("t1.1", 1) + "]}}}");
        Click();
        COutOfTolWindow* pWindow = Pane().OutOfTolWindow();
        QVERIFY(WaitUntil([&] { return pWindow->isVisible(); }, 60000));
        QCOMPARE(pWindow->windowTitle(), W("Операция №1"_w));
        QVERIFY2(pWindow->List()->toPlainText().startsWith(W("t1 Тв1= 70"_w)),
                 qPrintable(pWindow->List()->toPlainText()));
        QVERIFY(pWindow->List()->toPlainText().contains(W(" Допуск: 66.55-66.75"_w)));
        QCOMPARE(Status()->palette().color(QPalette::Base), QColor(230, 90, 90));
        QVERIFY(!pWindow->isModal());
        // The run goes on to the second operation with the window up.
        QVERIFY(
            WaitUntil([&] { return Status()->toPlainText().contains(W("Операция №2"_w)); }, 60000));
        QVERIFY(WaitUntil([&] { return Frame().CountdownBar()->isVisible(); }, 60000));
        SaveScreenshot("3-out-of-tolerance-during-run");
        QVERIFY(WaitForEnd());
        QCOMPARE(Status()->toPlainText(), W("Процедура\r\nзавершена\r\nне успешно"_w));
        QCOMPARE(Status()->palette().color(QPalette::Base), QColor(230, 90, 90));
        // The run hides the window at its end; caption and list stay.
        QVERIFY(WaitUntil([&] { return !pWindow->isVisible(); }));
        QCOMPARE(pWindow->windowTitle(), W("Операция №1"_w));
        QVERIFY(WaitUntil([&] { return Frame().DocumentShown(); }));
        QVERIFY(ViewText({QStringLiteral("40512")}).contains(QStringLiteral("40512")));
        // Shown again over the protocol for the picture: the list is whole.
        Pane().ShowOutOfTol();
        QVERIFY(QTest::qWaitForWindowExposed(pWindow));
        SaveScreenshot("4-after-out-of-tolerance-run");
        // "Закрыть", Esc and the close box only hide it.
        QTest::mouseClick(Control<QPushButton>(pWindow, kIdCancel), Qt::LeftButton);
        QVERIFY(!pWindow->isVisible());
        Pane().ShowOutOfTol();
        QTest::keyClick(pWindow, Qt::Key_Escape);
        QVERIFY(!pWindow->isVisible());
        Pane().ShowOutOfTol();
        pWindow->close();
        QVERIFY(!pWindow->isVisible());
        QVERIFY(pWindow->List()->toPlainText().startsWith(W("t1 Тв1= 70"_w)));
    }

    void aSilentCalculatorGivesTheNoAnswerBox() {
        Start(R"({"faults": [{"request": "model", "count": "all", "action": "noAnswer"}]})");
        Pane().Engine().SetAnswerTimeoutMs(1000);  // five tries of a second
        Click();
        QMessageBox* pBox = nullptr;
        QVERIFY(WaitUntil([&] { return (pBox = ShownBox()) != nullptr; }, 60000));
        QCOMPARE(pBox->text(), W(kNoAnswer));
        QCOMPARE(pBox->windowTitle(), QStringLiteral("Lumbra"));
        QCOMPARE(pBox->icon(), QMessageBox::Information);
        // The window still answers while the worker waits on the box.
        QVERIFY(Button()->text() == W("Прекратить"_w));
        QTest::mouseClick(pBox->button(QMessageBox::Ok), Qt::LeftButton);
        QVERIFY(WaitForEnd());
        QCOMPARE(Link()->text(), W("Нет связи!"_w));
        QCOMPARE(Status()->toPlainText(), W("Процедура\r\nзавершена\r\nне успешно"_w));
        QCOMPARE(Status()->palette().color(QPalette::Base), QColor(230, 90, 90));
        QCOMPARE(Frame().Location(), std::string("about:blank"));
        QVERIFY(!Frame().DocumentShown());
    }

    // Started from the keyboard alone, stopped by a click during the countdown.
    void aStopDuringACountdownEndsTheRun() {
        Start("", 30);
        Frame().Pane()->FocusFirstControl();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Button()));
        QTest::keyClick(Button(), Qt::Key_Space);
        QVERIFY(WaitUntil([&] { return Frame().CountdownBar()->isVisible(); }, 60000));
        // The new-document command is ignored while a run goes on: the set-up
        // would reopen the port the run uses.
        m_pEnv->Settings().WriteString(kKeyFamily, "Сидоров"_w);
        QTest::keyClick(&Frame(), Qt::Key_N, Qt::ControlModifier);
        QTest::qWait(200);
        QCOMPARE(Control<QLineEdit>(&Pane(), kIdFamily)->text(), QStringLiteral("Иванов"));
        QCOMPARE(Pane().Engine().m_bRunning.load(), 1);
        const auto pressed = Clock::now();
        Click();
        QVERIFY(WaitForEnd());
        QVERIFY(Clock::now() - pressed < std::chrono::seconds(3));
        QCOMPARE(Status()->toPlainText(), W("-> Принудительный\r\n-> выход\r\n-> из поверки!"_w));
        QCOMPARE(Status()->palette().color(QPalette::Base), QColor(230, 90, 90));
        QVERIFY(!Frame().CountdownBar()->isVisible());
        QCOMPARE(Frame().Location(), std::string("about:blank"));
        QVERIFY(ShownBox() == nullptr);
        // Once idle it repeats the set-up.
        QTest::keyClick(&Frame(), Qt::Key_N, Qt::ControlModifier);
        QVERIFY(WaitUntil([&] {
            return Control<QLineEdit>(&Pane(), kIdFamily)->text() == QStringLiteral("Сидоров");
        }));
        QCOMPARE(Frame().Location(), std::string("about:blank"));
    }

    void aModel4RunAsksForTheConnections() {
        Start(R"({"model": 4})");
        Click();
        QMessageBox* pBox = nullptr;
        QVERIFY(WaitUntil([&] { return (pBox = ShownBox()) != nullptr; }, 90000));
        QCOMPARE(pBox->text(), W(kConnect));
        QCOMPARE(pBox->icon(), QMessageBox::Information);
        QVERIFY(Status()->toPlainText().isEmpty() ||
                !Status()->toPlainText().contains(W("Операция №3"_w)));
        QTest::keyClick(pBox, Qt::Key_Return);
        QVERIFY(WaitUntil([&] { return Status()->toPlainText().contains(W("Операция №3"_w)); }));
        QVERIFY(WaitForEnd(90000));
        QCOMPARE(Status()->toPlainText(), W("Поверка\r\nзавершена\r\nуспешно"_w));
        QVERIFY(WaitUntil([&] { return Frame().DocumentShown(); }));
        QCOMPARE(Pane().Engine().LastModel(), 4);
    }

    // A press the moment the run has ended finds its protocol shown: the
    // actions dialog comes, at once, and the window is not held.
    void aPressRightAfterARunAsksFirst() {
        Start("");
        Click();
        QVERIFY(WaitUntil([&] { return Button()->text() == W("Прекратить"_w); }));
        // Pressed as soon as the run no longer counts as running.
        QVERIFY(WaitUntil([&] { return Pane().Engine().m_bRunning.load() == 0; }, 60000));
        std::vector<QString> seen;
        Clock::time_point asked;
        std::chrono::nanoseconds waitedWhenAsked{};
        const auto pressed = Clock::now();
        const auto waitedWhenPressed = RunnableWait();
        WhenShown<CActionsDialog>([&](CActionsDialog* p) {
            asked = Clock::now();
            waitedWhenAsked = RunnableWait();
            seen.push_back(p->windowTitle());
            QTest::mouseClick(Control<QPushButton>(p, int(ActionsButton::kCancel)), Qt::LeftButton);
        });
        Click();
        QCOMPARE(seen.size(), size_t(1));
        QCOMPARE(seen[0], W("Действия?"_w));
        QVERIFY(asked - pressed - (waitedWhenAsked - waitedWhenPressed) <
                std::chrono::milliseconds(500));
        QCOMPARE(Pane().Engine().m_bRunning.load(), 0);
        QCOMPARE(Pane().Engine().m_bReportShown.load(), 1);

        // Cancelled again: still no run. Then "Удалить" and "Продолжить
        // поверку": a new run with an empty view.
        WhenShown<CActionsDialog>([](CActionsDialog* p) { p->reject(); });
        Click();
        QCOMPARE(Pane().Engine().m_bRunning.load(), 0);
        WhenShown<CActionsDialog>([](CActionsDialog* p) {
            QTest::mouseClick(Control<QPushButton>(p, int(ActionsButton::kDelete)), Qt::LeftButton);
            QTest::mouseClick(Control<QPushButton>(p, int(ActionsButton::kContinue)),
                              Qt::LeftButton);
        });
        Click();
        QCOMPARE(Pane().Engine().m_bRunning.load(), 1);
        QCOMPARE(Frame().Location(), std::string("about:blank"));
        QVERIFY(WaitForEnd());
        QVERIFY(WaitUntil([&] { return Frame().Location() != "about:blank"; }));
    }

    // Closing the window while a run waits: the worker ends, nothing hangs.
    void closingTheWindowDuringARunEndsTheWorker_data() {
        QTest::addColumn<QString>("moment");
        QTest::newRow("countdown") << "countdown";
        QTest::newRow("no-answer box") << "box";
        QTest::newRow("protocol written") << "protocol";
    }
    void closingTheWindowDuringARunEndsTheWorker() {
        QFETCH(QString, moment);
        if (moment == "box") {
            Start(R"({"faults": [{"request": "model", "count": "all", "action": "noAnswer"}]})");
            Pane().Engine().SetAnswerTimeoutMs(1000);
        } else {
            Start("", moment == "countdown" ? 60 : 0);
        }
        Click();
        if (moment == "countdown") {
            QVERIFY(WaitUntil([&] { return Frame().CountdownBar()->isVisible(); }, 60000));
        } else if (moment == "box") {
            QVERIFY(WaitUntil([] { return ShownBox() != nullptr; }, 60000));
        } else {
            // The protocol is being written (the worker reads the fields for
            // it): the window goes as soon as it has taken that in.
            bool bSeen = false;
            QEventLoop loop;
            connect(Status(), &QTextEdit::textChanged, &loop, [&] {
                if (Status()->toPlainText().startsWith(W("Генерация отчета"_w))) {
                    bSeen = true;
                    loop.quit();
                }
            });
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            loop.exec();
            QVERIFY(bSeen);
        }
        CWatchdog watchdog(20, "closing the window during a run");
        const auto closed = Clock::now();
        Frame().close();
        m_pApp.reset();
        const auto took = Clock::now() - closed;
        QVERIFY2(took < std::chrono::seconds(7),
                 qPrintable(QString::number(
                     std::chrono::duration_cast<std::chrono::milliseconds>(took).count())));
        QVERIFY(ShownBox() == nullptr);
        // The port is free again: the simulator's line opens.
        CSlaveLine line(m_pSim->Hm21Path());
        QVERIFY(line.IsOpen());
    }

  private:
    // A simulator with the scenario, COM 1 and COM 2 mapped to its lines, the
    // fields filled, the program started with a short countdown.
    void Start(const std::string& scenario, int nCountdown = 2) {
        m_pEnv = std::make_unique<CWindowEnvironment>();
        std::vector<std::string> args = {"--address", "1"};
        if (!scenario.empty()) {
            const std::string path = m_pEnv->Dir() + "/scenario.json";
            std::ofstream(path) << scenario;
            args.push_back("--scenario");
            args.push_back(path);
        }
        m_pSim = std::make_unique<CSimProcess>(args);
        QVERIFY(m_pSim->Ready());
        PrepareRunOnSimulator(*m_pEnv, *m_pSim);
        AppOptions options;
        options.m_nCountdownSeconds = nCountdown;
        options.m_ReportPath = ReportPath();
        m_pApp = StartProgram(options);
        QCOMPARE(PortList(kIdPortHM21)->currentText(), QStringLiteral("COM 1"));
        QCOMPARE(PortList(kIdPortRG40)->currentText(), QStringLiteral("COM 2"));
    }

    std::string ReportPath() const { return m_pEnv->Dir() + "/TempReport.tmp"; }
    CMainFrame& Frame() { return m_pApp->Frame(); }
    CControlPane& Pane() { return *Frame().Pane(); }
    QPushButton* Button() { return Control<QPushButton>(&Pane(), kIdStartButton); }
    QTextEdit* Status() { return Control<QTextEdit>(&Pane(), kIdStatusField); }
    QLabel* Link() { return Control<QLabel>(&Pane(), kIdLinkStatus); }
    QComboBox* PortList(int nId) { return Control<QComboBox>(&Pane(), nId); }
    void Click() { QTest::mouseClick(Button(), Qt::LeftButton); }

    // The run has ended and its last texts have reached the window.
    bool WaitForEnd(int nMs = 60000) {
        return WaitUntil(
            [&] {
                return Pane().Engine().m_bRunning.load() == 0 &&
                       Button()->text() == W("Начать поверку"_w) &&
                       !Status()->toPlainText().startsWith(W("Операция"_w)) &&
                       !Status()->toPlainText().startsWith(W("Генерация"_w));
            },
            nMs);
    }

    // The text of the page the view shows, once it holds every expected
    // piece (or the wait is over: the last text, for the failure message).
    QString ViewText(const QStringList& expected) {
        QString text;
        WaitUntil([&] {
            text = PagePlainText(Frame().View()->page()).value_or(text);
            return std::all_of(expected.begin(), expected.end(),
                               [&](const QString& e) { return text.contains(e); });
        });
        return text;
    }

    std::unique_ptr<CWindowEnvironment> m_pEnv;
    std::unique_ptr<CSimProcess> m_pSim;
    std::unique_ptr<CLumbraApp> m_pApp;
};

}  // namespace lumbra::test

LUMBRA_GUI_TEST_MAIN(lumbra::test::CRunTest)
#include "run_test.moc"
