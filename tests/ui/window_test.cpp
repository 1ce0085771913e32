// The main window in a real window under Xvfb: its start-up state, the
// menus and their rules, the toolbar, the status bar, the routing of every
// command, the size snap, the two small dialogs, the keyboard and the
// accessible names.

#include <QAccessible>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "platform/system_error.h"
#include "platform/text.h"
#include "procedure/sound_signal.h"
#include "settings/page_layout.h"
#include "tests/ui/gui_test_main.h"
#include "tests/ui/window_fixture.h"
#include "tests/ui/x11_keyboard.h"
#include "ui/about_dialog.h"
#include "ui/arch_catalog_dialog.h"
#include "ui/correction_dialog.h"
#include "ui/lumbra_view.h"
#include "ui/out_of_tol_window.h"
#include "ui/qt_text.h"
#include "ui/report_printer.h"

namespace lumbra::test {

namespace {

// Expected texts are held as Windows-1251 bytes, while widgets return QString, so each Cyrillic
// text has to be decoded here before the two can be compared.
QString W(const char* pCp1251) {
    return FromCp1251(pCp1251);
}

// Looks one level deep, through the direct items of each top menu. A command that sits in a
// submenu, or has a shortcut but no menu item, gives null.
QMenu* MenuOf(CMainFrame& frame, QAction* pAction) {
    for (QAction* pTop : frame.menuBar()->actions()) {
        if (pTop->menu() != nullptr && pTop->menu()->actions().contains(pAction)) {
            return pTop->menu();
        }
    }
    return nullptr;
}

// Opens the menu that holds the command and clicks its item.
void ClickMenuItem(CMainFrame& frame, int nCommand) {
    // QVERIFY leaves only the function it stands in. If a check fails here, the failure is
    // recorded, but the calling test goes on to its next line.
    QAction* pAction = frame.Action(nCommand);
    QMenu* pMenu = MenuOf(frame, pAction);
    QVERIFY(pMenu != nullptr);
    // popup() returns at once, unlike exec(), so the click below can be sent from the same
    // function. The item has a usable position only when the menu is on screen, hence the wait.
    pMenu->popup(frame.mapToGlobal(QPoint(10, 10)));
    QVERIFY(QTest::qWaitForWindowExposed(pMenu));
    QTest::mouseClick(pMenu, Qt::LeftButton, {}, pMenu->actionGeometry(pAction).center());
}

// Finds the button by the command number kept in the action's data and returns null when the
// toolbar has no such command.
QToolButton* ToolButton(CMainFrame& frame, int nCommand) {
    for (QAction* pAction : frame.ToolBar()->actions()) {
        // An action without data, such as a separator, reads as 0 here and so matches no command
        // with a nonzero number.
        if (pAction->data().toInt() == nCommand) {
            return qobject_cast<QToolButton*>(frame.ToolBar()->widgetForAction(pAction));
        }
    }
    return nullptr;
}

}  // namespace

// Each test function, and each row of a data-driven one, gets its own environment from init(). The
// program is started by the test itself, because some tests must first put values in the settings
// that the start-up reads.
class CWindowTest : public QObject {
    Q_OBJECT

  private slots:
    // Prepares the surroundings but starts nothing, which leaves a test free to write settings
    // before it calls StartProgram().
    void init() {
        m_pEnv = std::make_unique<CWindowEnvironment>();
        m_pEnv->MapPseudoTerminals();
    }
    // Runs after a failed test too. The program goes first, so that it never outlives the
    // environment it was started in.
    void cleanup() {
        m_pApp.reset();
        m_pEnv.reset();
    }

    void startUpState() {
        m_pApp = StartProgram();
        CMainFrame& frame = m_pApp->Frame();
        QCOMPARE(frame.windowTitle(), W("Viderovezuz-Поверка"_w));
        QVERIFY(frame.isVisible());
        // The window counts as filling the screen in three ways: the maximized state, or a size
        // equal to the screen's free area, measured without or with the frame. The last two accept
        // a window that has the size but not the state.
        QVERIFY(frame.isMaximized() || frame.geometry().size() == frame.screen()->availableSize() ||
                frame.frameGeometry().size() == frame.screen()->availableSize());

        QStringList menus;
        for (QAction* pTop : frame.menuBar()->actions()) {
            menus << pTop->text();
        }
        QCOMPARE(menus, (QStringList{W("Файл"_w), W("Вид"_w), W("Режим поверки"_w), "About"}));

        // Items, numbers and accelerator texts of the file menu, in order.
        QStringList fileItems;
        // A separator becomes "-" and every other item its number and its text, tab and
        // accelerator included. One list comparison then catches an item that is missing, moved,
        // renumbered or renamed.
        for (QAction* pAction : frame.menuBar()->actions()[0]->menu()->actions()) {
            fileItems << (pAction->isSeparator()
                              ? QStringLiteral("-")
                              : pAction->data().toString() + " " + pAction->text());
        }
        QCOMPARE(fileItems,
                 (QStringList{"57601 " + W("Открыть отчет...\tCtrl+O"_w),
                              "57603 " + W("Сохранить отчет...\tCtrl+S"_w), "-",
                              "32772 " + W("Изменить № прибора в протоколе..."_w),
                              "32780 " + W("Изменить фамилию в протоколе..."_w),
                              "32773 " + W("Каталог по умолчанию для архивирования"_w),
                              "32790 " + W("Архив протоколов..."_w), "-",
                              "32771 " + W("Настройки страницы"_w),
                              "57609 " + W("Предварительный просмотр"_w),
                              "57607 " + W("Печать...\tCtrl+P"_w), "-", "57665 " + W("Выход"_w)}));
        // The menu is opened only for the picture and hidden again, since an open popup would take
        // the input meant for the window.
        if (ScreenshotsWanted()) {
            QMenu* pFile = frame.menuBar()->actions()[0]->menu();
            pFile->popup(frame.mapToGlobal(QPoint(0, frame.menuBar()->height())));
            QVERIFY(QTest::qWaitForWindowExposed(pFile));
            SaveScreenshot("file-menu");
            pFile->hide();
        }

        // Check marks after a first start, and the disabled corrections.
        QVERIFY(frame.Action(kCmdModeOtk)->isChecked());
        QVERIFY(!frame.Action(kCmdModePoverka)->isChecked());
        QVERIFY(frame.Action(kCmdCheckOSVersForSound)->isChecked());
        QVERIFY(frame.Action(kCmdViewToolbar)->isChecked());
        QVERIFY(frame.Action(kCmdViewStatusBar)->isChecked());
        // Both corrections act on a document, and none is shown yet, as the DocumentShown() check
        // below confirms. The archive folder needs no document, so its command is enabled from the
        // start.
        QVERIFY(!frame.Action(kCmdChangePriborNo)->isEnabled());
        QVERIFY(!frame.Action(kCmdChangeFamily)->isEnabled());
        QVERIFY(frame.Action(kCmdArchCatalog)->isEnabled());
        QCOMPARE(frame.Action(kCmdChangePriborNo)->statusTip(),
                 W("Изменить № прибора в протоколе"_w));
        QCOMPARE(frame.Action(kCmdFileOpen)->statusTip(),
                 QStringLiteral("Open an existing document"));

        // The empty view still has a location, "about:blank", so DocumentShown() is what tells an
        // empty window from one with a report.
        QCOMPARE(frame.Location(), std::string("about:blank"));
        QVERIFY(!frame.DocumentShown());
        QCOMPARE(frame.IdleText()->text(), QStringLiteral("Ready"));
        QVERIFY(frame.IdleText()->isVisible());
        QVERIFY(!frame.CountdownBar()->isVisible());

        // The toolbar: four buttons, text under the image, their tool tips.
        QStringList buttons;
        // Text and tool tip are joined with "|", so that one comparison covers both for the four
        // buttons, in the order of this list. The position on the toolbar is not checked.
        for (int nCommand : {kCmdFileOpen, kCmdFileSave, kCmdFilePrint, kCmdAppAbout}) {
            QToolButton* pButton = ToolButton(frame, nCommand);
            QVERIFY(pButton != nullptr);
            QCOMPARE(pButton->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
            buttons << pButton->text() + "|" + pButton->toolTip();
        }
        QCOMPARE(buttons, (QStringList{W("Открыть"_w) + "|Open", W("Сохранить"_w) + "|Save",
                                       W("Печать"_w) + "|Print", "About|About"}));
        QCOMPARE(frame.ToolBar()->iconSize(), QSize(16, 15));

        // The pane after the set-up with an empty store.
        CControlPane& pane = *frame.Pane();
        QCOMPARE(Control<QPushButton>(&pane, kIdStartButton)->text(), W("Начать поверку"_w));
        QCOMPARE(Control<QComboBox>(&pane, kIdPortHM21)->currentText(), QStringLiteral("COM 1"));
        QCOMPARE(Control<QComboBox>(&pane, kIdPortRG40)->currentText(), QStringLiteral("COM 2"));
        QCOMPARE(Control<QLineEdit>(&pane, kIdNetNum)->text(), QStringLiteral("0"));
        QCOMPARE(Control<QLineEdit>(&pane, kIdFamily)->text(), QString());
        QCOMPARE(Control<QLineEdit>(&pane, kIdPriborNo)->text(), QString());
        auto* pStatus = Control<QTextEdit>(&pane, kIdStatusField);
        QCOMPARE(pStatus->palette().color(QPalette::Base), QColor(145, 190, 160));
        QVERIFY(QFontInfo(pStatus->font()).fixedPitch());
        // These values are read from the engine rather than from the controls, which shows that
        // the set-up went through to the part that uses the ports and is not just displayed.
        QCOMPARE(pane.Engine().m_Port.GetRetryLimit(), 5);
        QCOMPARE(pane.Engine().GetDevice(CPoverka::kEntryHM21).m_nComPort, 1);
        QCOMPARE(pane.Engine().GetDevice(CPoverka::kEntryRG40).m_nBaudRate, 2400);
        QCOMPARE(pane.Engine().GetReportMode(), 0);
        QVERIFY(pane.height() >= CControlPane::kMinRowHeight);
        QVERIFY(!frame.Pane()->OutOfTolWindow()->isVisible());
    }

    // The program sets the user's locale at its start: error texts in the
    // user's language, numbers still with a point (the suite runs in a
    // Russian locale).
    void startUpLocale() {
        m_pApp = StartProgram();
        char text[16];
        // snprintf takes its decimal sign from the C locale's numeric category. If the program
        // took that category from a Russian environment as well, this would print "66,55".
        std::snprintf(text, sizeof text, "%.2f", 66.55);
        QCOMPARE(QString::fromLatin1(text), QStringLiteral("66.55"));
        // The message text follows another category of the same locale, which is why it can be
        // Russian while the numbers keep their point.
        QCOMPARE(FromCp1251(SystemErrorText(ENOENT)),
                 QStringLiteral("Нет такого файла или каталога"));
    }

    // The four rows cover a key that is absent, the two known modes and a value that belongs to
    // neither.
    void modeAndSoundFromTheStore_data() {
        QTest::addColumn<int>("stored");  // -1: absent
        QTest::addColumn<bool>("otk");
        QTest::addColumn<bool>("poverka");
        QTest::newRow("absent") << -1 << true << false;
        QTest::newRow("otk") << 0 << true << false;
        QTest::newRow("poverka") << 1 << false << true;
        // With 2 in the store neither mode item is checked, yet the engine still gets 2 as its
        // report mode: the value is not forced back to 0 or 1.
        QTest::newRow("two") << 2 << false << false;
    }
    void modeAndSoundFromTheStore() {
        QFETCH(int, stored);
        QFETCH(bool, otk);
        QFETCH(bool, poverka);
        // The keys must be in the store before StartProgram(), which reads them. The row with -1
        // writes nothing and so shows the defaults.
        if (stored >= 0) {
            m_pEnv->Settings().WriteInt(kKeyPoverkaMode, stored);
            m_pEnv->Settings().WriteInt(kKeyCheckOSVersForSound, 0);
        }
        m_pApp = StartProgram();
        CMainFrame& frame = m_pApp->Frame();
        QCOMPARE(frame.Action(kCmdModeOtk)->isChecked(), otk);
        QCOMPARE(frame.Action(kCmdModePoverka)->isChecked(), poverka);
        QCOMPARE(frame.Pane()->Engine().GetReportMode(), stored < 0 ? 0 : stored);
        // The sound flag is written as 0 whenever a mode is stored, so it is off in those three
        // rows. In the "absent" row it falls back to 1 and the item is checked.
        QCOMPARE(frame.Action(kCmdCheckOSVersForSound)->isChecked(), stored < 0);
        QCOMPARE(GetCheckOSVersForSound(), stored < 0 ? 1 : 0);
    }

    void modeAndSoundAreWrittenAndReadBack() {
        // Starting from 2 leaves both mode items unchecked, so the click has to change the store
        // from 2 to 1 as well as the check mark.
        m_pEnv->Settings().WriteInt(kKeyPoverkaMode, 2);
        m_pApp = StartProgram();
        ClickMenuItem(m_pApp->Frame(), kCmdModePoverka);
        // The fallback -1 is a value the program is not expected to write, so a key that was never
        // stored cannot pass for a 1.
        QCOMPARE(m_pEnv->Settings().ReadInt(kKeyPoverkaMode, -1), 1);
        QVERIFY(m_pApp->Frame().Action(kCmdModePoverka)->isChecked());
        QVERIFY(!m_pApp->Frame().Action(kCmdModeOtk)->isChecked());
        ClickMenuItem(m_pApp->Frame(), kCmdCheckOSVersForSound);
        QCOMPARE(m_pEnv->Settings().ReadInt(kKeyCheckOSVersForSound, -1), 0);
        QCOMPARE(GetCheckOSVersForSound(), 0);

        // The old program must be gone before the new one starts. A plain assignment would build
        // the second one first and destroy the first only afterwards, so that both would exist for
        // a while.
        m_pApp.reset();
        m_pApp = StartProgram();
        QVERIFY(m_pApp->Frame().Action(kCmdModePoverka)->isChecked());
        QVERIFY(!m_pApp->Frame().Action(kCmdModeOtk)->isChecked());
        QVERIFY(!m_pApp->Frame().Action(kCmdCheckOSVersForSound)->isChecked());
        QCOMPARE(m_pApp->Frame().Pane()->Engine().GetReportMode(), 1);
        // Toggled back: the flag becomes 1 again.
        ClickMenuItem(m_pApp->Frame(), kCmdCheckOSVersForSound);
        QCOMPARE(m_pEnv->Settings().ReadInt(kKeyCheckOSVersForSound, -1), 1);
    }

    // Every command reaches its handler from each of its sources.
    void commandsReachTheirHandlers_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("source");  // menu, toolbar, keys
        QTest::addColumn<QString>("handler");
        // One row holds a command, its sources separated by spaces and the handler expected to
        // take it. The loops below split the sources, so the 18 rows give 25 tests, each named by
        // number and source, such as "32780-menu".
        const struct {
            int m_nCommand;
            const char* m_pSources;
            const char* m_pHandler;
        } rows[] = {
            {kCmdFileOpen, "menu toolbar keys", "pane"},
            {kCmdFileSave, "menu toolbar keys", "pane"},
            {kCmdFilePrint, "menu toolbar keys", "pane"},
            {kCmdFilePrintPreview, "menu", "pane"},
            {kCmdPageSetup, "menu", "pane"},
            {kCmdChangePriborNo, "menu", "pane"},
            {kCmdChangeFamily, "menu", "pane"},
            {kCmdArchCatalog, "menu", "pane"},
            {kCmdCheckOSVersForSound, "menu", "frame"},
            {kCmdModeOtk, "menu", "frame"},
            {kCmdModePoverka, "menu", "frame"},
            {kCmdViewToolbar, "menu", "frame"},
            {kCmdViewStatusBar, "menu", "frame"},
            {kCmdAppAbout, "menu toolbar", "app"},
            {kCmdFileNew, "keys", "app"},
            {kCmdNextPane, "keys", "frame"},
            {kCmdPrevPane, "keys", "frame"},
            {kCmdAppExit, "menu", "app"},
        };
        for (const auto& row : rows) {
            for (const QString& source : QString::fromLatin1(row.m_pSources).split(' ')) {
                QTest::addRow("%d-%s", row.m_nCommand, qPrintable(source))
                    << row.m_nCommand << source << QString::fromLatin1(row.m_pHandler);
            }
        }
    }
    void commandsReachTheirHandlers() {
        QFETCH(int, command);
        QFETCH(QString, source);
        QFETCH(QString, handler);
        m_pApp = StartProgram();
        CMainFrame& frame = m_pApp->Frame();
        // The corrections are enabled once a document is shown; this one has
        // no records, so the editor stops after its message.
        const std::string empty = m_pEnv->Dir() + "/empty.htm";
        CTempEnvironment::WriteFile(empty, "<HTML></HTML>");
        frame.Show(empty);
        // The focus decides the route. With the keyboard in the control pane the document commands
        // go to "pane"; theActiveViewRoutesItsOwnCommands covers the other case.
        frame.Pane()->FocusFirstControl();
        // The spy is made after the document is shown and the focus is set, so that its first
        // entry can only come from the command under test.
        QSignalSpy routed(&frame, &CMainFrame::CommandRouted);

        // Whatever the command opens is closed again.
        QTimer closer;
        // A modal dialog runs its own event loop, and the click or key below may not return until
        // it is closed. The timer still fires inside that loop. It repeats every 30 ms, so a
        // second dialog that follows the first is closed as well.
        QObject::connect(&closer, &QTimer::timeout, [] {
            QWidget* pModal = QApplication::activeModalWidget();
            // QMessageBox is itself a QDialog, so it has to be tested first. Messages are
            // accepted, while other dialogs are rejected, so that they change nothing.
            if (auto* pBox = qobject_cast<QMessageBox*>(pModal)) {
                pBox->accept();
            } else if (auto* pDialog = qobject_cast<QDialog*>(pModal)) {
                pDialog->reject();
            }
        });
        closer.start(30);

        if (source == "menu") {
            ClickMenuItem(frame, command);
        } else if (source == "toolbar") {
            QToolButton* pButton = ToolButton(frame, command);
            QVERIFY(pButton != nullptr);
            QTest::mouseClick(pButton, Qt::LeftButton);
        } else {
            // The key comes from the action itself, so a changed shortcut needs no change here. A
            // command that has lost its shortcut fails at the check below.
            QKeySequence keys = frame.Action(command)->shortcut();
            QVERIFY(!keys.isEmpty());
            QTest::keySequence(&frame, keys);
        }
        QVERIFY(WaitUntil([&] { return routed.count() > 0; }, 5000));
        closer.stop();
        // Each signal carries the command number and then the name of the handler. Only the first
        // one is examined.
        QCOMPARE(routed.at(0).at(0).toInt(), command);
        QCOMPARE(routed.at(0).at(1).toString(), handler);
        if (command == kCmdAppExit) {
            QVERIFY(WaitUntil([&] { return !frame.isVisible(); }));
        }
        // A web view may hand the keyboard to a child widget of its own, so focus on the view or
        // anywhere inside it counts as arrival.
        if (command == kCmdNextPane) {
            QVERIFY(WaitUntil([&] {
                return frame.View()->hasFocus() ||
                       frame.View()->isAncestorOf(QApplication::focusWidget());
            }));
        }
    }

    // While the report pane is active the view takes the print commands and
    // passes the document commands to the pane.
    void theActiveViewRoutesItsOwnCommands() {
        m_pApp = StartProgram();
        CMainFrame& frame = m_pApp->Frame();
        QSignalSpy routed(&frame, &CMainFrame::CommandRouted);
        // Nothing shown: the corrections are disabled and reach nobody.
        frame.OnCommand(kCmdChangeFamily);
        QCOMPARE(routed.count(), 0);
        const std::string empty = m_pEnv->Dir() + "/empty.htm";
        CTempEnvironment::WriteFile(empty, "<HTML></HTML>");
        frame.Show(empty);
        frame.MakeReportPaneActive();
        bool bPrintAsked = false;
        // The handler is set up before the command is sent, because a modal dialog could otherwise
        // block the test with nobody there to close it.
        WhenShown<QPrintDialog>([&](QPrintDialog* p) {
            bPrintAsked = true;
            p->reject();
        });
        frame.OnCommand(kCmdFilePrint);
        // The wait allows for a print dialog that comes up only after OnCommand() has returned.
        QVERIFY(WaitUntil([&] { return bPrintAsked; }));
        WhenShown<CCorrectionDialog>([](CCorrectionDialog* p) { p->reject(); });
        frame.OnCommand(kCmdChangeFamily);
        WhenShown<CArchCatalogDialog>([](CArchCatalogDialog* p) { p->reject(); });
        frame.OnCommand(kCmdArchCatalog);
        // The refused first call left no entry, so the three later commands stand at indexes 0, 1
        // and 2 in the order they were sent.
        QCOMPARE(routed.count(), 3);
        QCOMPARE(routed.at(0).at(1).toString(), QStringLiteral("view"));
        QCOMPARE(routed.at(1).at(1).toString(),
                 QStringLiteral("frame"));  // 32780 is not the view's
        QCOMPARE(routed.at(2).at(1).toString(), QStringLiteral("view"));
    }

    void narrowingSnapsBackTo650() {
        m_pApp = StartProgram();
        CMainFrame& frame = m_pApp->Frame();
        // The window starts maximized, and has to leave that state before a size of its own can be
        // set.
        frame.showNormal();
        frame.setGeometry(40, 50, 900, 600);
        QVERIFY(WaitUntil([&] { return frame.width() == 900; }));
        // 500 is below the limit, so the width comes back as 650, while the height of 580 and the
        // top left corner at (40, 50) stay as they were.
        frame.resize(500, 580);
        QVERIFY(WaitUntil([&] { return frame.width() == 650; }));
        QCOMPARE(frame.height(), 580);
        QCOMPARE(frame.geometry().topLeft(), QPoint(40, 50));
        // A width above the limit is left alone: 700 stays 700.
        frame.resize(700, 580);
        QVERIFY(WaitUntil([&] { return frame.width() == 700; }));
    }

    void theSplitCannotBeDragged() {
        m_pApp = StartProgram();
        CMainFrame& frame = m_pApp->Frame();
        auto* pSplitter = qobject_cast<QSplitter*>(frame.centralWidget());
        QVERIFY(pSplitter != nullptr);
        // Handle 0 of a QSplitter is always hidden. Handle 1 is the bar between the first and the
        // second widget.
        QSplitterHandle* pHandle = pSplitter->handle(1);
        const int before = frame.Pane()->height();
        // A full drag of 120 pixels downwards: press, move, release. A bar that could be moved
        // would change the height of the pane.
        QTest::mousePress(pHandle, Qt::LeftButton, {}, pHandle->rect().center());
        QTest::mouseMove(pHandle, pHandle->rect().center() + QPoint(0, 120));
        QTest::mouseRelease(pHandle, Qt::LeftButton, {}, pHandle->rect().center() + QPoint(0, 120));
        QCOMPARE(frame.Pane()->height(), before);
        // A movable bar shows a resize cursor, so the plain arrow tells the user as well that
        // there is nothing to drag.
        QCOMPARE(pHandle->cursor().shape(), Qt::ArrowCursor);
    }

    // The bar of the fixed split is a plain gap: none of the dotted grip of a
    // bar that can be dragged.
    void theFixedSplitDrawsNoGrip() {
        m_pApp = StartProgram();
        auto* pSplitter = qobject_cast<QSplitter*>(m_pApp->Frame().centralWidget());
        QVERIFY(pSplitter != nullptr);
        QSplitterHandle* pHandle = pSplitter->handle(1);
        // An empty image would have no pixel to compare with and would make the loop below pass
        // without checking anything.
        QVERIFY(pHandle->width() > 0 && pHandle->height() > 0);
        const QImage image = pHandle->grab().toImage();
        // The corner pixel is the reference for the whole bar. A grip, a line or a gradient would
        // leave pixels that differ from it.
        const QRgb first = image.pixel(0, 0);
        int nOther = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                nOther += image.pixel(x, y) != first;
            }
        }
        QCOMPARE(nOther, 0);
        SaveScreenshot("fixed-split");
    }

    // The countdown's text is one colour, dark over the part done as over the
    // rest: every pixel the text changes it makes darker.
    void theCountdownTextIsOneColour() {
        m_pApp = StartProgram();
        // 65 of 130 fills half the bar, so the done part and the rest are both large enough to put
        // their two backgrounds under the text.
        m_pApp->Frame().Pane()->CountdownProgress(65, 130);
        QProgressBar* pBar = m_pApp->Frame().CountdownBar();
        QVERIFY(WaitUntil([&] { return pBar->isVisible(); }));
        QCOMPARE(pBar->text(), W("Ожидание: 65 из 130 с"_w));
        SaveScreenshot("countdown-half");
        // The bar is drawn twice, with and without its text. Since nothing else changes between
        // the two pictures, a pixel that differs belongs to the text.
        const QImage withText = pBar->grab().toImage();
        pBar->setTextVisible(false);
        const QImage without = pBar->grab().toImage();
        pBar->setTextVisible(true);
        QCOMPARE(withText.size(), without.size());
        int nText = 0;
        int nLighter = 0;
        for (int y = 0; y < withText.height(); ++y) {
            for (int x = 0; x < withText.width(); ++x) {
                const int nWith = qGray(withText.pixel(x, y));
                const int nWithout = qGray(without.pixel(x, y));
                nText += nWith != nWithout;
                // Eight grey levels of tolerance absorb small differences at the edges of letters.
                // On a ground of 200, a text pixel of 208 still passes and one of 209 counts as
                // lighter.
                nLighter += nWith > nWithout + 8;
            }
        }
        // Without this lower bound a bar that drew no text at all would pass the next check, as it
        // would have no lighter pixels either.
        QVERIFY(nText > 50);
        QCOMPARE(nLighter, 0);
    }

    // F6 back from the report view shows where the keyboard is: the start
    // button draws its focus, as after Tab.
    void f6BackToThePaneShowsTheFocusOnTheStartButton() {
        m_pApp = StartProgram();
        CMainFrame& frame = m_pApp->Frame();
        auto* pStart = Control<QPushButton>(frame.Pane(), kIdStartButton);
        // Without the keyboard's focus: the button as a click leaves it.
        frame.MakeReportPaneActive();
        QVERIFY(WaitUntil([&] { return !pStart->hasFocus(); }));
        const QImage unfocused = pStart->grab().toImage();
        frame.activateWindow();
        // The key is sent to whatever widget holds the focus, which may be a child inside the web
        // view, so F6 has to work from there too.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QVERIFY(WaitUntil([&] { return pStart->hasFocus(); }));
        SaveScreenshot("f6-back-to-the-pane");
        // hasFocus() tells only where the keys go. The changed picture shows that the user can see
        // it as well.
        QVERIFY(pStart->grab().toImage() != unfocused);
    }

    // At the narrowest window, 650 pixels, the surname and number fields are
    // still in sight, whole, as are the start button and the port lists.
    void theNarrowestWindowKeepsTheFieldsInSight() {
        m_pApp = StartProgram();
        CMainFrame& frame = m_pApp->Frame();
        // Exactly the smallest width allowed, so the window keeps it and does not snap.
        frame.resize(CMainFrame::kMinClientWidth, 650);
        QVERIFY(WaitUntil([&] { return frame.width() == CMainFrame::kMinClientWidth; }));
        // The frame can report its new width before the widgets inside have been laid out and
        // painted, so the event loop gets a moment to finish.
        QTest::qWait(100);
        SaveScreenshot("narrowest-window");
        CControlPane* pPane = frame.Pane();
        const QRect pane = pPane->rect();
        for (int nId : {kIdFamily, kIdPriborNo, kIdNetNum, kIdStartButton, kIdPortHM21, kIdPortRG40,
                        kIdStatusField}) {
            QWidget* pControl = Control<QWidget>(pPane, nId);
            QVERIFY(pControl != nullptr);
            // A control's own position is relative to its direct parent. mapTo() turns it into the
            // coordinates of the pane, where it can be compared with the pane's rectangle.
            const QRect shown(pControl->mapTo(pPane, QPoint(0, 0)), pControl->size());
            // On failure the message gives the control's number, its position and size and the
            // width of the pane, enough to see which field sticks out and by how much.
            QVERIFY2(pane.contains(shown), qPrintable(QStringLiteral("%1: %2,%3 %4x%5 in %6")
                                                          .arg(nId)
                                                          .arg(shown.x())
                                                          .arg(shown.y())
                                                          .arg(shown.width())
                                                          .arg(shown.height())
                                                          .arg(pane.width())));
        }
        // Nothing is left to scroll to.
        auto* pScroll = pPane->findChild<QScrollArea*>();
        QVERIFY(pScroll != nullptr);
        QVERIFY2(pScroll->horizontalScrollBar()->maximum() == 0,
                 qPrintable(QString::number(pScroll->horizontalScrollBar()->maximum())));
        // The status field keeps room for its longest progress line.
        auto* pStatus = Control<QTextEdit>(pPane, kIdStatusField);
        // The line is measured in the field's own font, so a larger font raises the width that is
        // asked for.
        QVERIFY(pStatus->viewport()->width() >=
                pStatus->fontMetrics().horizontalAdvance(W("Считывание значений"_w)));
    }

    // The paper, orientation and margins chosen in the page set-up are in
    // the settings, and hold after a restart.
    void thePageLayoutHoldsAfterARestart() {
        const std::string page = m_pEnv->Dir() + "/page.htm";
        CTempEnvironment::WriteFile(page, "<html><body><p>page</p></body></html>");
        m_pApp = StartProgram();
        // The spy has to exist before Show(), or a page that loads quickly could finish unnoticed
        // and the wait would run out.
        QSignalSpy loaded(m_pApp->Frame().View(), &QWebEngineView::loadFinished);
        m_pApp->Frame().Show(page);
        QVERIFY(WaitUntil([&] { return loaded.count() > 0; }));
        bool bSetUp = false;
        WhenShown<QPageSetupDialog>([&](QPageSetupDialog* p) {
            // The paper list is recognized by what it holds. findText() gives -1 for the other
            // lists, which are then left alone.
            for (QComboBox* pCombo : p->findChildren<QComboBox*>()) {
                const int nLetter = pCombo->findText(QStringLiteral("Letter"), Qt::MatchStartsWith);
                if (nLetter >= 0) {
                    pCombo->setCurrentIndex(nLetter);
                }
            }
            p->findChild<QRadioButton*>(QStringLiteral("landscape"))->click();
            auto* pLeft = p->findChild<QDoubleSpinBox*>(QStringLiteral("leftMargin"));
            QVERIFY(pLeft != nullptr);
            // The margin is raised from its present value, so the result differs from the default
            // whatever that is.
            pLeft->setValue(pLeft->value() + 10);
            bSetUp = true;
            p->accept();
        });
        m_pApp->Frame().OnCommand(kCmdPageSetup);
        // OnCommand() returns only after the dialog has closed, so the flag can be checked at
        // once. It also shows that the dialog did appear.
        QVERIFY(bSetUp);
        const QPageLayout chosen = m_pApp->Frame().View()->Printer().PageLayout();
        QCOMPARE(chosen.pageSize().id(), QPageSize::Letter);
        QCOMPARE(chosen.orientation(), QPageLayout::Landscape);
        // The stored size is the upright sheet in millimetres, width first, even though landscape
        // was chosen. The orientation has a key of its own and does not swap the two numbers.
        QCOMPARE(m_pEnv->Settings().ReadString(kKeyPageSize, ""), std::string("215.9x279.4"));
        QCOMPARE(m_pEnv->Settings().ReadString(kKeyPageOrientation, ""), std::string("landscape"));

        m_pApp.reset();
        m_pApp = StartProgram();
        const QPageLayout read = m_pApp->Frame().View()->Printer().PageLayout();
        QCOMPARE(read.pageSize().id(), QPageSize::Letter);
        QCOMPARE(read.orientation(), QPageLayout::Landscape);
        const QMarginsF a = chosen.margins(QPageLayout::Millimeter);
        const QMarginsF b = read.margins(QPageLayout::Millimeter);
        // The margins have been turned into text or numbers in the store and back, so they are
        // compared to a hundredth of a millimetre and not for equality.
        QVERIFY2(std::abs(a.left() - b.left()) < 0.01 && std::abs(a.top() - b.top()) < 0.01 &&
                     std::abs(a.right() - b.right()) < 0.01 &&
                     std::abs(a.bottom() - b.bottom()) < 0.01,
                 qPrintable(QStringLiteral("%1 %2").arg(a.left()).arg(b.left())));
        QVERIFY(a.left() > 15);
    }

    void theArchiveDialogAndItsSeparatorRule_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        // Trailing separators are removed however many there are: both slashes go here, and a path
        // made only of them becomes empty. The last row shows that Cyrillic letters pass
        // unchanged.
        QTest::newRow("two trailing") << "/srv/Protocols//"
                                      << "/srv/Protocols";
        QTest::newRow("separators only") << "///"
                                         << "";
        QTest::newRow("plain") << QStringLiteral("/srv/Протоколы")
                               << QStringLiteral("/srv/Протоколы");
    }
    void theArchiveDialogAndItsSeparatorRule() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        m_pApp = StartProgram();
        CMainFrame& frame = m_pApp->Frame();
        QString shown;
        // The handler runs while the dialog is open and keeps what the field showed. The
        // comparisons wait until OnCommand() has returned.
        WhenShown<CArchCatalogDialog>([&](CArchCatalogDialog* p) {
            shown = p->Field()->text();
            // The field opens with the present folder in it. Without the selection the typed text
            // would be added to that path and not replace it.
            p->Field()->selectAll();
            TypeText(p->Field(), typed);
            QTest::keyClick(p->Field(), Qt::Key_Return);  // OK is the default button
        });
        frame.OnCommand(kCmdArchCatalog);
        // Nothing is stored yet at the first opening, so the field offers the default folder under
        // the test's home directory.
        QCOMPARE(shown, QString::fromStdString(m_pEnv->Dir() + "/home/HM21Arch"));
        // The fallback "absent" tells a key stored with an empty value, as in the "separators
        // only" row, from a key that was never written.
        QCOMPARE(QString::fromStdString(m_pEnv->Settings().ReadPath(kKeyArchCatalog, "absent")),
                 stored);

        // Opened again it shows what was stored; "Отмена" and Esc write nothing.
        for (bool bEsc : {false, true}) {
            WhenShown<CArchCatalogDialog>([&](CArchCatalogDialog* p) {
                shown = p->Field()->text();
                // A different path is put in before leaving, so that a dialog which saved in spite
                // of the cancel would show up in the store.
                p->Field()->setText("/elsewhere");
                if (bEsc) {
                    QTest::keyClick(p, Qt::Key_Escape);
                } else {
                    QTest::mouseClick(Control<QPushButton>(p, kIdCancel), Qt::LeftButton);
                }
            });
            frame.OnCommand(kCmdArchCatalog);
            // In the "separators only" row the field must come up empty: an empty folder that was
            // stored is not replaced by the default.
            QCOMPARE(shown, stored);
            QCOMPARE(QString::fromStdString(m_pEnv->Settings().ReadPath(kKeyArchCatalog, "absent")),
                     stored);
        }
    }

    void theAboutDialog() {
        m_pApp = StartProgram();
        QString caption, version, date;
        bool bClosed = false;
        // The texts are copied while the dialog is alive and compared after the click has
        // returned, when the dialog may no longer exist.
        WhenShown<CAboutDialog>([&](CAboutDialog* p) {
            caption = p->windowTitle();
            for (QLabel* pLabel : p->findChildren<QLabel*>()) {
                // The version label is found by how its text begins. If no label matches, the
                // string stays empty and the comparison below fails.
                if (pLabel->text().startsWith(W("Поверка"_w))) {
                    version = pLabel->text();
                }
            }
            date = Control<QLabel>(p, kIdAboutBuildDate)->text();
            SaveScreenshot("about-dialog");
            QTest::keyClick(p, Qt::Key_Escape);
            // Read directly after the key, so Esc has to close the dialog at once and not after a
            // delay.
            bClosed = !p->isVisible();
        });
        QTest::mouseClick(ToolButton(m_pApp->Frame(), kCmdAppAbout), Qt::LeftButton);
        QCOMPARE(caption, W("About Поверка HM21"_w));
        QCOMPARE(version, W("Поверка HM21 Версия 5.2"_w));
        QCOMPARE(date, CAboutDialog::BuildDate());
        // Month, day and year are separated by single spaces, and a day below ten has one digit
        // with no padding before it.
        QVERIFY(QRegularExpression("^[A-Z][a-z]{2} \\d{1,2} \\d{4}$").match(date).hasMatch());
        QVERIFY(bClosed);
    }

    // The pane reads as its form does: Tab walks the controls in the order of
    // the table, F6 goes to the report view and back, and every control
    // carries a name for the accessibility tools.
    void theKeyboardWalksTheFormInOrder() {
        m_pApp = StartProgram();
        CMainFrame& frame = m_pApp->Frame();
        // Keyboard focus exists only in the active window. Without it focusWidget() would be null
        // and the keys below would have no receiver.
        QApplication::setActiveWindow(&frame);
        frame.Pane()->FocusFirstControl();
        const int order[] = {kIdStartButton, kIdPortHM21, kIdPortRG40,
                             kIdNetNum,      kIdFamily,   kIdPriborNo};
        for (int nId : order) {
            // The start button already has the focus from FocusFirstControl(). Each later control
            // is reached by one Tab from the one before it, so five presses cover the six entries.
            if (nId != kIdStartButton) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            QWidget* pFocus = QApplication::focusWidget();
            QVERIFY(pFocus != nullptr);
            QCOMPARE(ControlIdOf(pFocus), nId);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QVERIFY(WaitUntil([&] {
            QWidget* p = QApplication::focusWidget();
            return p == frame.View() || frame.View()->isAncestorOf(p);
        }));
        // Coming back, F6 goes to the start button and not to the field that had the focus when
        // the pane was left.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QVERIFY(
            WaitUntil([] { return ControlIdOf(QApplication::focusWidget()) == kIdStartButton; }));
    }

    // F10 opens the menu bar, so every menu is at hand from the keyboard.
    void f10OpensTheMenus() {
        m_pApp = StartProgram();
        CMainFrame& frame = m_pApp->Frame();
        frame.Pane()->FocusFirstControl();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);
        // An active action in the bar is the sign that the keyboard has moved there. It has to be
        // the first menu, so that the arrow keys start from the left.
        QVERIFY(WaitUntil([&] { return frame.menuBar()->activeAction() != nullptr; }));
        QCOMPARE(frame.menuBar()->activeAction()->text(), W("Файл"_w));
        // Closes the menu again, so that it is not still open when the program is taken down.
        QTest::keyClick(frame.menuBar(), Qt::Key_Escape);
    }

    // The status bar shows "CAP" while Caps Lock is on, as the X server
    // reports it.
    void theLockIndicatorsFollowTheKeyboard() {
        m_pApp = StartProgram();
        CMainFrame& frame = m_pApp->Frame();
        // Searches by text on every call and keeps no pointer, so the test does not depend on
        // which label shows the lock or on how it is hidden.
        auto capsShown = [&] {
            for (QLabel* pLabel : frame.statusBar()->findChildren<QLabel*>()) {
                if (pLabel->text() == QStringLiteral("CAP")) {
                    return true;
                }
            }
            return false;
        };
        QVERIFY(SetCapsLock(true));
        // The lock was changed in the X server without a key event. Pressing Shift, which changes
        // no lock itself, gives the program an event on which to read the state again.
        QTest::keyClick(frame.windowHandle(), Qt::Key_Shift);
        QVERIFY(WaitUntil(capsShown, 3000));
        // The lock belongs to the X server and not to this program, so it has to be switched off
        // again explicitly.
        QVERIFY(SetCapsLock(false));
        QTest::keyClick(frame.windowHandle(), Qt::Key_Shift);
        QVERIFY(WaitUntil([&] { return !capsShown(); }, 3000));
    }

    void everyControlHasAnAccessibleName() {
        m_pApp = StartProgram();
        CMainFrame& frame = m_pApp->Frame();
        QList<QWidget*> widgets = frame.findChildren<QWidget*>();
        // The window with the list of values is hidden at this point, but its controls need names
        // as well, so they are added to the list.
        widgets += frame.Pane()->OutOfTolWindow()->findChildren<QWidget*>();
        int nChecked = 0;
        for (QWidget* pWidget : widgets) {
            const bool bControl = qobject_cast<QAbstractButton*>(pWidget) != nullptr ||
                                  qobject_cast<QLineEdit*>(pWidget) != nullptr ||
                                  qobject_cast<QComboBox*>(pWidget) != nullptr ||
                                  qobject_cast<QTextEdit*>(pWidget) != nullptr;
            // Buttons and fields without a control number are skipped, among them those Qt makes
            // for its own use inside other widgets.
            if (!bControl || ControlIdOf(pWidget) == 0) {
                continue;
            }
            QAccessibleInterface* pAccessible = QAccessible::queryAccessibleInterface(pWidget);
            QVERIFY(pAccessible != nullptr);
            QVERIFY2(!pAccessible->text(QAccessible::Name).isEmpty(),
                     qPrintable(pWidget->objectName()));
            ++nChecked;
        }
        // A loop that skipped every widget would pass without this lower bound.
        QVERIFY(nChecked >= 9);  // the pane's eight controls and the list of values
        // A name that is not empty could still be the wrong one, so one field is compared with the
        // text of its label.
        QCOMPARE(
            QAccessible::queryAccessibleInterface(Control<QLineEdit>(frame.Pane(), kIdPriborNo))
                ->text(QAccessible::Name),
            W("№ прибора:"_w));
    }

  private:
    // Members are destroyed in reverse order, so the program goes before its environment here too,
    // as in cleanup().
    std::unique_ptr<CWindowEnvironment> m_pEnv;
    std::unique_ptr<CLumbraApp> m_pApp;
};

}  // namespace lumbra::test

// The .moc file below is included because the class with Q_OBJECT is defined in a source file and
// not in a header.
LUMBRA_GUI_TEST_MAIN(lumbra::test::CWindowTest)
#include "window_test.moc"
