// The window with Qt's Russian catalogue loaded, as the program loads it in
// the operators' locale: Qt's own dialogs and buttons speak Russian, and
// every text of the program's own stays as it is written, the framework's
// English ones included.

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <cerrno>

#include "platform/system_error.h"
#include "tests/ui/gui_test_main.h"
#include "tests/ui/window_fixture.h"
#include "ui/about_dialog.h"
#include "ui/arch_catalog_dialog.h"
#include "ui/control_pane.h"
#include "ui/qt_text.h"

namespace lumbra::test {

namespace {

// Turns Windows-1251 bytes into a QString, so that expected texts compare directly with what the
// widgets return.
QString W(const char* pCp1251) {
    return FromCp1251(pCp1251);
}

// Drops the mnemonic marks, so "&Open" gives "Open". A null button gives "(none)", which makes the
// caller's comparison fail instead of crashing.
QString TextOf(QAbstractButton* pButton) {
    return pButton == nullptr ? QStringLiteral("(none)") : pButton->text().remove('&');
}

}  // namespace

// Checks texts by opening each dialog through its command. A handler armed beforehand copies the
// texts into locals and closes the dialog, and the comparisons run afterwards. Each test function
// gets its own environment and program instance.
class CTranslationTest : public QObject {
    Q_OBJECT

  private slots:
    // The order matters: the scratch folders and port mappings must be in place before the program
    // starts, or it would come up on other settings.
    void init() {
        m_pEnv = std::make_unique<CWindowEnvironment>();
        m_pEnv->MapPseudoTerminals();
        m_pApp = StartProgram();
    }
    // The program goes first, while the variables still point at the scratch folders and the
    // pseudo-terminals are still open.
    void cleanup() {
        m_pApp.reset();
        m_pEnv.reset();
    }

    void qtsOwnDialogsSpeakRussian() {
        QString cancel, accept, lookIn, fileName, fileType;
        // Must be armed before the command: OnCommand is expected to return only once the dialog
        // has closed, so the handler has to run from a timer inside the dialog's loop. If no
        // dialog shows up, the strings stay empty and the comparisons fail.
        WhenShown<QFileDialog>([&](QFileDialog* p) {
            // These object names belong to the file dialog Qt draws itself; a native dialog would
            // have no such children.
            auto* pButtons = p->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            if (pButtons != nullptr) {
                cancel = TextOf(pButtons->button(QDialogButtonBox::Cancel));
                // The accept button is taken by position; value(0) gives null for an empty list,
                // which TextOf handles.
                accept = TextOf(pButtons->buttons().value(0));
            }
            lookIn = p->findChild<QLabel*>(QStringLiteral("lookInLabel"))->text();
            fileName = p->findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text();
            fileType = p->findChild<QLabel*>(QStringLiteral("fileTypeLabel"))->text();
            // Rejecting ends the dialog without choosing a file and lets OnCommand return.
            p->reject();
        });
        m_pApp->Frame().OnCommand(kCmdFileOpen);
        QCOMPARE(cancel, QStringLiteral("Отмена"));
        QCOMPARE(accept, QStringLiteral("Открыть"));
        QCOMPARE(lookIn, QStringLiteral("Перейти к:"));
        QCOMPARE(fileName.remove('&'), QStringLiteral("Имя файла:"));
        QCOMPARE(fileType, QStringLiteral("Типы файлов:"));
    }

    // A sample of the program's texts from every part of the window: the
    // frame, the pane, the save dialog, a message box and the two small
    // dialogs.
    void theProgramsTextsStayAsWritten() {
        CMainFrame& frame = m_pApp->Frame();
        QCOMPARE(frame.windowTitle(), W("Viderovezuz-Поверка"_w));
        QCOMPARE(frame.IdleText()->text(), QStringLiteral("Ready"));
        // Each row holds a command, its status bar text and its tool tip.
        const struct {
            int m_nCommand;
            const char* m_pPrompt;
            const char* m_pTip;
        } english[] = {
            {kCmdFileNew, "Create a new document", "New"},
            {kCmdFileOpen, "Open an existing document", "Open"},
            {kCmdFileSave, "Save the active document", "Save"},
            {kCmdFilePrint, "Print the active document", "Print"},
            {kCmdAppExit, "Quit the application; prompts to save documents", "Exit"},
            {kCmdViewToolbar, "Show or hide the toolbar", "Toggle ToolBar"},
            {kCmdViewStatusBar, "Show or hide the status bar", "Toggle StatusBar"},
        };
        for (const auto& e : english) {
            QAction* pAction = frame.Action(e.m_nCommand);
            // The prompt serves as the failure message, so a missing action can be told by its
            // row.
            QVERIFY2(pAction != nullptr, e.m_pPrompt);
            QCOMPARE(pAction->statusTip(), QString::fromLatin1(e.m_pPrompt));
            QCOMPARE(pAction->toolTip(), QString::fromLatin1(e.m_pTip));
        }
        QCOMPARE(frame.Action(kCmdAppAbout)->toolTip(), QStringLiteral("About"));
        // The shortcut is part of the text, after a tab, so both are compared together.
        QCOMPARE(frame.Action(kCmdFilePrint)->text(), W("Печать...\tCtrl+P"_w));
        QCOMPARE(frame.Action(kCmdPageSetup)->statusTip(), W("Настройки страницы"_w));

        QWidget* pPane = frame.Pane();
        QCOMPARE(Control<QPushButton>(pPane, kIdStartButton)->text(), W("Начать поверку"_w));
        QStringList groups;
        for (QGroupBox* pGroup : pPane->findChildren<QGroupBox*>()) {
            groups << pGroup->title();
        }
        // Sorted so that the check does not depend on the order of the widgets in the pane; "HM21"
        // comes before "RG40".
        groups.sort();
        QCOMPARE(groups, (QStringList{W("СОМ-порт для HM21"_w), W("СОМ-порт для RG40"_w)}));

        QString saveTitle;
        QStringList saveTypes;
        WhenShown<QFileDialog>([&](QFileDialog* p) {
            saveTitle = p->windowTitle();
            saveTypes = p->nameFilters();
            p->reject();
        });
        frame.OnCommand(kCmdFileSave);
        QCOMPARE(saveTitle, W("Сохранить как..."_w));
        // Comparing the whole list also fails if a second file type is offered.
        QCOMPARE(saveTypes, QStringList{W("HTML документы (*.htm)"_w)});

        // The system's error text, in the user's language, in its box with
        // Qt's "OK" (which the catalogue leaves as it is).
        QString boxText, boxTitle, boxButtons;
        WhenShown<QMessageBox>([&](QMessageBox* p) {
            boxText = p->text();
            boxTitle = p->windowTitle();
            for (QAbstractButton* pButton : p->buttons()) {
                // The texts are joined, so an additional button would show: "OK" and "Cancel"
                // would give "OKCancel".
                boxButtons += TextOf(pButton);
            }
            p->accept();
        });
        ShowSystemError(ENOENT);
        // Keeps the event loop running until the handler has read the box, so the check holds even
        // if ShowSystemError returns at once. Title and buttons are filled in the same handler
        // call and are ready too.
        QVERIFY(WaitUntil([&] { return !boxText.isEmpty(); }));
        QCOMPARE(boxText, QStringLiteral("Нет такого файла или каталога"));
        QCOMPARE(boxTitle, QStringLiteral("Lumbra"));
        QCOMPARE(boxButtons, QStringLiteral("OK"));

        QString aboutTitle, aboutButtons;
        WhenShown<CAboutDialog>([&](CAboutDialog* p) {
            aboutTitle = p->windowTitle();
            for (QPushButton* pButton : p->findChildren<QPushButton*>()) {
                aboutButtons += TextOf(pButton);
            }
            p->reject();
        });
        frame.OnCommand(kCmdAppAbout);
        QCOMPARE(aboutTitle, W("About Поверка HM21"_w));
        QCOMPARE(aboutButtons, QStringLiteral("OK"));

        QString archTitle, archOk, archCancel;
        WhenShown<CArchCatalogDialog>([&](CArchCatalogDialog* p) {
            archTitle = p->windowTitle();
            // Found by control identifier, not by text, so a changed caption fails the comparison
            // and not the lookup.
            archOk = TextOf(Control<QPushButton>(p, kIdOk));
            archCancel = TextOf(Control<QPushButton>(p, kIdCancel));
            p->reject();
        });
        frame.OnCommand(kCmdArchCatalog);
        QCOMPARE(archTitle, W("Каталог по умолчанию для архивирования"_w));
        QCOMPARE(archOk, QStringLiteral("OK"));
        QCOMPARE(archCancel, W("Отмена"_w));
    }

    // The browser engine of the window started as the program starts it
    // keeps its context report and its graphics set-up to itself.
    void theBrowserEngineKeepsQuiet() {
        // Such rules could switch the category on or off themselves, and the checks below would
        // then say nothing about the program.
        if (CLumbraApp::UserLoggingRules()) {
            QSKIP("logging rules of the user's own are in force");
        }
        // Info messages must be off while warnings still pass, so silencing the whole category
        // would fail the next check.
        QVERIFY(!QLoggingCategory("qt.webenginecontext").isInfoEnabled());
        QVERIFY(QLoggingCategory("qt.webenginecontext").isWarningEnabled());
        // An exact match: any further flag in the variable fails it as well.
        QCOMPARE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), QByteArrayLiteral("--disable-gpu"));
    }

  private:
    std::unique_ptr<CWindowEnvironment> m_pEnv;
    // Declared after m_pEnv so that, without cleanup too, it is destroyed before the environment
    // it runs in.
    std::unique_ptr<CLumbraApp> m_pApp;
};

}  // namespace lumbra::test

LUMBRA_GUI_TEST_MAIN(lumbra::test::CTranslationTest)
#include "translation_test.moc"
