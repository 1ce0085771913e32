// The dispatcher that carries the worker's calls onto the window thread:
// order kept, field reads that never wait for the window thread, boxes that
// block only their caller and are released when the window goes.

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <atomic>
#include <stop_token>
#include <thread>

#include "platform/event.h"
#include "platform/text.h"
#include "tests/ui/gui_test_main.h"
#include "tests/ui/window_fixture.h"
#include "ui/qt_text.h"
#include "ui/window_dispatcher.h"

namespace lumbra::test {

namespace {

// The window side: records what arrives, on which thread.
class CRecordingTarget : public IEngineHost {
  public:
    void SetStatusText(std::string_view text) override { Add("status " + std::string(text)); }
    void SetStatusColour(StatusColour c) override {
        Add(c == StatusColour::kFailure ? "colour failure" : "colour normal");
    }
    void SetLinkStatus(std::string_view text) override { Add("link " + std::string(text)); }
    void SetButtonText(std::string_view text) override { Add("button " + std::string(text)); }
    void EnablePortLists(bool b) override { Add(b ? "ports on" : "ports off"); }
    std::string PriborNoText() override { return "window"; }
    std::string FamilyText() override { return "window"; }
    void ShowLocation(const std::string& path) override { Add("show " + path); }
    void SetOutOfTolCaption(std::string_view t) override { Add("tolcaption " + std::string(t)); }
    void SetOutOfTolText(std::string_view t) override { Add("toltext " + std::string(t)); }
    void ShowOutOfTol() override { Add("tolshow"); }
    void HideOutOfTol() override { Add("tolhide"); }
    void CountdownProgress(int nLeft, int nTotal) override {
        Add("countdown " + std::to_string(nLeft) + "/" + std::to_string(nTotal));
    }

    std::vector<std::string> m_Calls;
    bool m_bOffThread = false;

  private:
    void Add(std::string call) {
        m_bOffThread |= QThread::currentThread() != qApp->thread();
        m_Calls.push_back(std::move(call));
    }
};

}  // namespace

class CDispatcherTest : public QObject {
    Q_OBJECT

  private slots:
    void everyCallArrivesOnTheWindowThreadInOrder() {
        CRecordingTarget target;
        CWindowDispatcher dispatcher(target, nullptr);
        std::vector<std::string> expected;
        std::thread worker([&] {
            for (int i = 0; i < 300; ++i) {
                const std::string n = std::to_string(i);
                dispatcher.SetStatusText(n);
                dispatcher.SetLinkStatus(n);
                dispatcher.SetStatusColour(i % 2 ? StatusColour::kFailure : StatusColour::kNormal);
                dispatcher.CountdownProgress(i, 300);
                dispatcher.ShowLocation("/p/" + n);
            }
            dispatcher.HideOutOfTol();
        });
        worker.join();
        for (int i = 0; i < 300; ++i) {
            const std::string n = std::to_string(i);
            expected.insert(expected.end(),
                            {"status " + n, "link " + n, i % 2 ? "colour failure" : "colour normal",
                             "countdown " + n + "/300", "show /p/" + n});
        }
        expected.push_back("tolhide");
        QVERIFY(target.m_Calls.empty());  // nothing ran on the worker
        QVERIFY(WaitUntil([&] { return target.m_Calls.size() == expected.size(); }));
        QCOMPARE(target.m_Calls, expected);
        QVERIFY(!target.m_bOffThread);
    }

    // The window thread may be busy (closing, joining the worker) exactly
    // when the worker reads the serial number and the surname for its
    // protocol: the read must not wait for it.
    void fieldReadsNeverWaitForTheWindowThread() {
        CRecordingTarget target;
        CWindowDispatcher dispatcher(target, nullptr);
        dispatcher.SetFieldCopies("40512", "Иванов"_w);
        CEvent done(CEvent::Reset::kManual);
        std::string serial, surname;
        std::thread worker([&] {
            serial = dispatcher.PriborNoText();
            surname = dispatcher.FamilyText();
            done.Set();
        });
        // The window thread takes in no event meanwhile.
        const WaitResult result = WaitForOne(done, 3000);
        if (result != WaitResult::kFirst) {
            QTest::qWait(100);  // let the worker go before failing
        }
        worker.join();
        QCOMPARE(result, WaitResult::kFirst);
        QCOMPARE(serial, std::string("40512"));
        QCOMPARE(surname, std::string("Иванов"_w));
    }

    void aBoxBlocksItsCallerUntilItIsAnswered() {
        CRecordingTarget target;
        QWidget owner;
        CWindowDispatcher dispatcher(target, &owner);
        CEvent done(CEvent::Reset::kManual);
        std::thread worker([&] {
            dispatcher.SetStatusText("before");
            dispatcher.Show({"Нет связи!"_w, "Ошибка"_w, MsgIcon::kError, false, {}});
            dispatcher.SetStatusText("after");
            done.Set();
        });
        QMessageBox* pBox = nullptr;
        QVERIFY(WaitUntil([&] { return (pBox = ShownBox()) != nullptr; }));
        QCOMPARE(pBox->text(), QStringLiteral("Нет связи!"));
        QCOMPARE(pBox->windowTitle(), QStringLiteral("Ошибка"));
        QCOMPARE(pBox->icon(), QMessageBox::Critical);
        QTest::qWait(200);
        QVERIFY(!done.IsSet());
        QCOMPARE(target.m_Calls, std::vector<std::string>{"status before"});
        QTest::mouseClick(pBox->button(QMessageBox::Ok), Qt::LeftButton);
        QVERIFY(WaitUntil([&] { return done.IsSet(); }));
        worker.join();
        QVERIFY(WaitUntil([&] { return target.m_Calls.size() == 2; }));
        QCOMPARE(target.m_Calls.back(), std::string("status after"));
    }

    // The window goes while a worker waits on a box: the box closes, the
    // worker goes on, and what it sends later is dropped.
    void shutdownReleasesTheBoxesAndDropsWhatComesLater() {
        CRecordingTarget target;
        QWidget owner;
        auto pDispatcher = std::make_unique<CWindowDispatcher>(target, &owner);
        CEvent done(CEvent::Reset::kManual);
        std::thread worker([&] {
            pDispatcher->Show({"one"_w, "Lumbra", MsgIcon::kInformation, true, {}});
            pDispatcher->Show({"two"_w, "Lumbra", MsgIcon::kInformation, false, {}});
            pDispatcher->SetStatusText("late");
            done.Set();
        });
        QVERIFY(WaitUntil([] { return ShownBox() != nullptr; }));
        pDispatcher->Shutdown();
        // Without the event loop: the worker is free at once.
        QCOMPARE(WaitForOne(done, 3000), WaitResult::kFirst);
        worker.join();
        QTest::qWait(50);
        QVERIFY(ShownBox() == nullptr);
        QVERIFY(target.m_Calls.empty());
        pDispatcher.reset();
    }

    // A stop of the run ends the box its worker waits in, as an answer would,
    // and the box goes from the screen.
    void aStopOfTheRunEndsItsBox() {
        CRecordingTarget target;
        QWidget owner;
        CWindowDispatcher dispatcher(target, &owner);
        std::stop_source stop;
        CEvent done(CEvent::Reset::kManual);
        std::thread worker([&] {
            dispatcher.Show(
                {"Выполните необходимые подключения для поверки по текущим значениям!"_w, "Lumbra",
                 MsgIcon::kInformation, true, stop.get_token()});
            done.Set();
        });
        QVERIFY(WaitUntil([] { return ShownBox() != nullptr; }));
        QTest::qWait(100);
        QVERIFY(!done.IsSet());
        stop.request_stop();
        QVERIFY(WaitUntil([&] { return done.IsSet(); }));
        worker.join();
        QVERIFY(WaitUntil([] { return ShownBox() == nullptr; }));
    }

    // A box of the window thread itself is modal and returns when closed.
    void aBoxOnTheWindowThreadIsModal() {
        CRecordingTarget target;
        QWidget owner;
        CWindowDispatcher dispatcher(target, &owner);
        bool bWasModal = false;
        WhenShown<QMessageBox>([&](QMessageBox* p) {
            bWasModal = QApplication::activeModalWidget() == p;
            p->accept();
        });
        dispatcher.Show({"Ошибка при сохранении файла!"_w, "Ошибка"_w, MsgIcon::kError, false, {}});
        QVERIFY(bWasModal);
        QVERIFY(ShownBox() == nullptr);
    }

    // A line of a box's text stays one line where the screen has room for
    // it: "9600 бит/сек.;" is not left on a line of its own.
    void theLinesOfABoxDoNotBreak() {
        CRecordingTarget target;
        QWidget owner;
        CWindowDispatcher dispatcher(target, &owner);
        const QString line =
            WidgetText(" -на вычислителе HM21 установлена скорость обмена 9600 бит/сек.;"_w);
        const QString text =
            WidgetText("Прибор не отвечает!\r\n\r\nВНИМАНИЕ:\r\nУбедитесь в том, что:\r\n"_w) +
            line +
            WidgetText(
                "\r\n -сетевой адрес вычислителя, установленный в программе, совпадает с "
                "действительным сетевым адресом вычислителя."_w);
        int nLabelWidth = 0;
        int nLineWidth = 0;
        WhenShown<QMessageBox>([&](QMessageBox* p) {
            auto* pLabel = p->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            if (pLabel != nullptr) {
                nLabelWidth = pLabel->contentsRect().width();
                nLineWidth = pLabel->fontMetrics().horizontalAdvance(line);
            }
            SaveScreenshot("no-answer-box");
            p->accept();
        });
        dispatcher.Show({ToCp1251(text), "Lumbra", MsgIcon::kInformation, false, {}});
        QVERIFY(nLineWidth > 0);
        QVERIFY2(nLabelWidth >= nLineWidth,
                 qPrintable(
                     QStringLiteral("%1 px for a line of %2 px").arg(nLabelWidth).arg(nLineWidth)));
    }
};

}  // namespace lumbra::test

LUMBRA_GUI_TEST_MAIN(lumbra::test::CDispatcherTest)
#include "dispatcher_test.moc"
