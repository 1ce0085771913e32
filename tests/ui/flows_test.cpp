// The document flows of the window after a real run against lumbra-sim,
// driven through the real dialogs (found and answered from the test): save
// into the day folder of the mode at the moment of saving, the ".htm"
// extension forced, open with its remembered folder, both corrections, their
// messages for "about:blank" and for a document without records, print and
// page set-up into a PDF file, the preview, and the actions dialog's print
// button and close box.
//
// With LUMBRA_SCREENSHOT_DIR set, the save dialog, the actions dialog and the
// print preview are photographed.

#include <QAction>
#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QWebEnginePage>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/text.h"
#include "tests/sim/sim_process.h"
#include "tests/ui/gui_test_main.h"
#include "tests/ui/pdf_tools.h"
#include "tests/ui/window_fixture.h"
#include "ui/actions_dialog.h"
#include "ui/correction_dialog.h"
#include "ui/lumbra_view.h"
#include "ui/qt_text.h"
#include "ui/report_printer.h"

namespace lumbra::test {

namespace {

namespace fs = std::filesystem;

QString W(const char* pCp1251) {
    return WidgetText(pCp1251);
}

std::string ReadAll(const std::string& path) {
    return CTempEnvironment::ReadFile(path);
}

std::string Today() {
    const QDate d = QDate::currentDate();
    return QStringLiteral("%1-%2-%3").arg(d.day()).arg(d.month()).arg(d.year()).toStdString();
}

// Answers the next question box with the button of that text, after
// recording its text, caption and icon.
struct SeenBox {
    QString m_Text, m_Caption;
    QMessageBox::Icon m_Icon = QMessageBox::NoIcon;
    bool m_bSeen = false;
};
void AnswerBox(SeenBox& seen, const QString& button = {}, const char* pShot = nullptr) {
    WhenShown<QMessageBox>([&seen, button, pShot](QMessageBox* p) {
        if (pShot != nullptr) {
            SaveScreenshot(pShot);
        }
        seen.m_Text = p->text();
        seen.m_Caption = p->windowTitle();
        seen.m_Icon = p->icon();
        seen.m_bSeen = true;
        for (QAbstractButton* pButton : p->buttons()) {
            if (button.isEmpty() || pButton->text() == button) {
                pButton->click();
                return;
            }
        }
    });
}

// Types a name into the file dialog and presses Enter, as an operator does.
void ChooseInFileDialog(QFileDialog* p, const QString& name) {
    auto* pEdit = p->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(pEdit != nullptr);
    pEdit->setText(name);
    QTest::keyClick(pEdit, Qt::Key_Return);
}

// Answers the print dialog: "Print to File (PDF)" into path.
void PrintToPdfFile(bool& bAnswered, const std::string& path) {
    WhenShown<QPrintDialog>([&bAnswered, path](QPrintDialog* p) {
        auto* pPrinters = p->findChild<QComboBox*>(QStringLiteral("printers"));
        QVERIFY(pPrinters != nullptr);
        const int nPdf = pPrinters->findText(QStringLiteral("PDF"), Qt::MatchContains);
        QVERIFY(nPdf >= 0);
        pPrinters->setCurrentIndex(nPdf);
        auto* pFile = p->findChild<QLineEdit*>(QStringLiteral("filename"));
        QVERIFY(pFile != nullptr);
        pFile->setText(QString::fromStdString(path));
        SaveScreenshot("print-dialog");
        bAnswered = true;
        p->accept();
    });
}

}  // namespace

class CFlowsTest : public QObject {
    Q_OBJECT

  private slots:
    // One run against the simulator: its protocol is what every flow works on.
    void initTestCase() {
        m_pEnv = std::make_unique<CWindowEnvironment>();
        m_pSim = std::make_unique<CSimProcess>(std::vector<std::string>{"--address", "1"});
        QVERIFY(m_pSim->Ready());
        PrepareRunOnSimulator(*m_pEnv, *m_pSim);
        m_pEnv->Settings().WritePath(kKeyArchCatalog, Arch());
        AppOptions options;
        options.m_nCountdownSeconds = 1;
        options.m_ReportPath = ReportPath();
        m_pApp = StartProgram(options);
        QTest::mouseClick(Button(), Qt::LeftButton);
        QVERIFY(WaitUntil([&] { return Pane().Engine().m_bRunning.load() == 1; }));
        QVERIFY(WaitUntil(
            [&] {
                return Pane().Engine().m_bRunning.load() == 0 && Frame().DocumentShown() &&
                       Button()->text() == W("Начать поверку"_w);
            },
            90000));
        QCOMPARE(Pane().Engine().LastModel(), 3);
        m_Protocol = ReadAll(ReportPath());
        QVERIFY(m_Protocol.find("40512") != std::string::npos);
    }
    void cleanupTestCase() {
        m_pApp.reset();
        m_pSim.reset();
        m_pEnv.reset();
    }

    void saveStoresTheProtocolInTheDayFolderOfTheMode() {
        Frame().OnCommand(kCmdModeOtk);
        const std::string day = Arch() + "/ОТК/" + Today();
        const std::string name = "№40512 M3 " + Today();
        QString title, suggested, folder;
        QStringList filters;
        SeenBox create;
        WhenShown<QFileDialog>([&](QFileDialog* p) {
            title = p->windowTitle();
            filters = p->nameFilters();
            folder = p->directory().absolutePath();
            suggested = p->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            SaveScreenshot("save-dialog");
            AnswerBox(create, W("Да"_w), "save-create-question");
            QTest::keyClick(p->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")),
                            Qt::Key_Return);
        });
        Frame().OnCommand(kCmdFileSave);
        QCOMPARE(title, W("Сохранить как..."_w));
        QCOMPARE(filters, QStringList{W("HTML документы (*.htm)"_w)});
        QCOMPARE(folder, QString::fromStdString(day));
        QCOMPARE(suggested, QString::fromStdString(name));
        QVERIFY(create.m_bSeen);
        QCOMPARE(create.m_Text,
                 QString::fromStdString("Файл \"" + name + ".htm\" не существует.\nСоздать его?"));
        QCOMPARE(create.m_Caption, title);
        QCOMPARE(create.m_Icon, QMessageBox::Question);
        QVERIFY(ReadAll(day + "/" + name + ".htm") == m_Protocol);

        // Again: the file is there, so the question is whether to replace
        // it; "Нет" keeps the dialog open and the file as it was.
        std::ofstream(day + "/" + name + ".htm", std::ios::binary) << "kept";
        SeenBox replace;
        bool bStillOpen = false;
        WhenShown<QFileDialog>([&](QFileDialog* p) {
            AnswerBox(replace, W("Нет"_w), "save-replace-question");
            QTest::keyClick(p->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")),
                            Qt::Key_Return);
            bStillOpen = p->isVisible();
            p->reject();
        });
        Frame().OnCommand(kCmdFileSave);
        QVERIFY(replace.m_bSeen);
        QCOMPARE(replace.m_Text, QString::fromStdString("Файл \"" + name +
                                                        ".htm\" уже существует.\nЗаменить его?"));
        QCOMPARE(replace.m_Icon, QMessageBox::Warning);
        QVERIFY(bStillOpen);
        QCOMPARE(ReadAll(day + "/" + name + ".htm"), std::string("kept"));
        std::ofstream(day + "/" + name + ".htm", std::ios::binary) << m_Protocol;
    }

    // Enter in the save dialog takes the suggested name, Enter again answers
    // the create question with its default "Да": the protocol is filed, and
    // the status bar says where until the next prompt takes over.
    void enterEnterFilesTheProtocolAndTheStatusBarSaysWhere() {
        ShowProtocol();
        const std::string arch = m_pEnv->Dir() + "/arch-enter";
        m_pEnv->Settings().WritePath(kKeyArchCatalog, arch);
        Frame().OnCommand(kCmdModeOtk);
        const std::string stored = arch + "/ОТК/" + Today() + "/№40512 M3 " + Today() + ".htm";
        QString defaultAnswer;
        WhenShown<QFileDialog>([&](QFileDialog* p) {
            WhenShown<QMessageBox>([&](QMessageBox* pBox) {
                if (pBox->defaultButton() != nullptr) {
                    defaultAnswer = pBox->defaultButton()->text();
                }
                SaveScreenshot("save-create-question-default");
                QWidget* pKeys = pBox->focusWidget() != nullptr ? pBox->focusWidget() : pBox;
                QTest::keyClick(pKeys, Qt::Key_Return);
            });
            QTest::keyClick(p->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")),
                            Qt::Key_Return);
            if (p->isVisible()) {
                // The question kept the dialog open: nothing was filed.
                p->reject();
            }
        });
        Frame().OnCommand(kCmdFileSave);
        m_pEnv->Settings().WritePath(kKeyArchCatalog, Arch());
        QCOMPARE(defaultAnswer, W("Да"_w));
        QVERIFY(fs::exists(stored));
        QVERIFY(ReadAll(stored) == m_Protocol);
        QStatusBar* pBar = Frame().statusBar();
        QCOMPARE(pBar->currentMessage(), QString::fromStdString("Протокол сохранен: " + stored));
        QVERIFY(!Frame().IdleText()->isVisible());
        SaveScreenshot("status-bar-saved");

        // A command's prompt replaces it; after the prompt the idle text is
        // back, not the notice.
        Frame().Action(kCmdFileOpen)->showStatusText(&Frame());
        QCOMPARE(pBar->currentMessage(), QStringLiteral("Open an existing document"));
        QStatusTipEvent noPrompt{QString()};
        QApplication::sendEvent(&Frame(), &noPrompt);
        QCOMPARE(pBar->currentMessage(), QString());
        QVERIFY(Frame().IdleText()->isVisible());
        QCOMPARE(Frame().IdleText()->text(), QStringLiteral("Ready"));
    }

    void aModeChosenAfterTheRunSavesIntoTheOtherFolder() {
        Frame().OnCommand(kCmdModePoverka);
        QString folder;
        SeenBox create;
        WhenShown<QFileDialog>([&](QFileDialog* p) {
            folder = p->directory().absolutePath();
            AnswerBox(create, W("Да"_w));
            ChooseInFileDialog(p, p->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text());
        });
        Frame().OnCommand(kCmdFileSave);
        const std::string day = Arch() + "/ПОВЕРИТЕЛЬ/" + Today();
        QCOMPARE(folder, QString::fromStdString(day));
        QVERIFY(ReadAll(day + "/№40512 M3 " + Today() + ".htm") == m_Protocol);
        Frame().OnCommand(kCmdModeOtk);
    }

    void aChosenHtmlNameIsStoredAsHtm() {
        const std::string day = Arch() + "/ОТК/" + Today();
        SeenBox create;
        WhenShown<QFileDialog>([&](QFileDialog* p) {
            AnswerBox(create, W("Да"_w));
            ChooseInFileDialog(p, QStringLiteral("report.html"));
        });
        Frame().OnCommand(kCmdFileSave);
        QCOMPARE(create.m_Text, QStringLiteral("Файл \"report.htm\" не существует.\nСоздать его?"));
        QVERIFY(ReadAll(day + "/report.htm") == m_Protocol);
        QVERIFY(!fs::exists(day + "/report.html"));
        // "report.html" again: no such file, but "report.htm" would be
        // replaced, and that is what the dialog asks about.
        std::ofstream(day + "/report.htm", std::ios::binary) << "kept";
        SeenBox replace;
        WhenShown<QFileDialog>([&](QFileDialog* p) {
            AnswerBox(replace, W("Нет"_w));
            ChooseInFileDialog(p, QStringLiteral("report.html"));
            p->reject();
        });
        Frame().OnCommand(kCmdFileSave);
        QCOMPARE(replace.m_Text,
                 QStringLiteral("Файл \"report.htm\" уже существует.\nЗаменить его?"));
        QCOMPARE(ReadAll(day + "/report.htm"), std::string("kept"));
    }

    void openShowsTheFileAndRemembersItsFolder() {
        const std::string folder = m_pEnv->Dir() + "/opened";
        fs::create_directories(folder);
        const std::string file = folder + "/№40512 M3.htm";
        std::ofstream(file, std::ios::binary) << m_Protocol;
        QStringList filters;
        WhenShown<QFileDialog>([&](QFileDialog* p) {
            filters = p->nameFilters();
            SaveScreenshot("open-dialog");
            ChooseInFileDialog(p, QString::fromStdString(file));
        });
        Frame().OnCommand(kCmdFileOpen);
        QCOMPARE(filters, QStringList{W("HTML документы (*.htm*)"_w)});
        QCOMPARE(QString::fromStdString(Frame().Location()),
                 QUrl::fromLocalFile(QString::fromStdString(file)).toString(QUrl::FullyEncoded));
        QCOMPARE(m_pEnv->Settings().ReadPath(kKeyDefaultOpenPath, "-"), folder);
        // The next open starts there.
        QString start;
        WhenShown<QFileDialog>([&](QFileDialog* p) {
            start = p->directory().absolutePath();
            p->reject();
        });
        Frame().OnCommand(kCmdFileOpen);
        QCOMPARE(start, QString::fromStdString(folder));
        m_Opened = file;
    }

    void bothCorrectionsRewriteTheFileAndTheViewShowsThem() {
        QVERIFY(!m_Opened.empty());
        // Loaded first: the correction's own reload is what the test reads.
        ShowProtocol(m_Opened);
        QString prefilled;
        WhenShown<CCorrectionDialog>([&](CCorrectionDialog* p) {
            auto* pField = Control<QLineEdit>(p, 1011);
            prefilled = pField->text();
            pField->clear();
            TypeText(pField, QStringLiteral("77x"));
            QCOMPARE(pField->text(), QStringLiteral("77"));
            TypeText(pField, QStringLiteral("1"));
            SaveScreenshot("serial-number-dialog");
            QTest::mouseClick(Control<QPushButton>(p, kIdOk), Qt::LeftButton);
        });
        Frame().OnCommand(kCmdChangePriborNo);
        QCOMPARE(prefilled, QStringLiteral("40512"));
        const std::string number = ReadAll(m_Opened);
        QVERIFY(
            number.find(
                "зав. № <U>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;771&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</U><NOBR>"_w) !=
            std::string::npos);
        QVERIFY(ViewShows(QStringLiteral("771")));

        WhenShown<CCorrectionDialog>([&](CCorrectionDialog* p) {
            auto* pField = Control<QLineEdit>(p, 1008);
            prefilled = pField->text();
            pField->setText(QStringLiteral("Петров-2"));
            SaveScreenshot("surname-dialog");
            QTest::mouseClick(Control<QPushButton>(p, kIdOk), Qt::LeftButton);
        });
        Frame().OnCommand(kCmdChangeFamily);
        QCOMPARE(prefilled, QStringLiteral("Иванов"));
        QVERIFY(ReadAll(m_Opened).find("&nbsp;&nbsp;&nbsp;Петров-2&nbsp;"_w) != std::string::npos);
        QVERIFY(ViewShows(QStringLiteral("Петров-2")));
    }

    // Neither correction touches a file when there is nothing to correct.
    void blankAndRecordlessDocumentsGiveTheirMessages_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        // "about:blank" is no file: the system's error text.
        const QString noFile = QString::fromLocal8Bit(std::strerror(ENOENT));
        QTest::newRow("number, blank") << int(kCmdChangePriborNo) << QStringLiteral("about:blank")
                                       << noFile << QStringLiteral("Lumbra");
        QTest::newRow("surname, blank") << int(kCmdChangeFamily) << QStringLiteral("about:blank")
                                        << noFile << QStringLiteral("Lumbra");
        QTest::newRow("number, no record")
            << int(kCmdChangePriborNo) << QStringLiteral("plain")
            << W("В документе не найдена запись о номере прибора!\r\nПроцесс будет прерван!"_w)
            << W("Ошибка"_w);
        QTest::newRow("surname, no record")
            << int(kCmdChangeFamily) << QStringLiteral("plain")
            << W("Ошибка при изменении фамилии!\r\nПроцесс будет прерван!"_w) << W("Ошибка"_w);
    }
    void blankAndRecordlessDocumentsGiveTheirMessages() {
        QFETCH(int, command);
        QFETCH(QString, document);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        const std::string plain = m_pEnv->Dir() + "/plain.htm";
        const std::string plainText = "<HTML><BODY>Протокол без записей</BODY></HTML>"_w;
        std::ofstream(plain, std::ios::binary) << plainText;
        const std::string stored = ReadAll(m_Opened);
        Frame().Show(document == "plain" ? plain : std::string("about:blank"));
        SeenBox seen;
        WhenShown<CCorrectionDialog>([&](CCorrectionDialog* p) {
            AnswerBox(seen);
            QTest::mouseClick(Control<QPushButton>(p, kIdOk), Qt::LeftButton);
        });
        Frame().OnCommand(command);
        QVERIFY(seen.m_bSeen);
        QVERIFY2(seen.m_Text.contains(text), qPrintable(seen.m_Text));
        QCOMPARE(seen.m_Caption, caption);
        QCOMPARE(seen.m_Icon, QMessageBox::Information);
        QCOMPARE(ReadAll(plain), plainText);
        QVERIFY(ReadAll(m_Opened) == stored);
        QVERIFY(ReadAll(ReportPath()) == m_Protocol);
    }

    // Ctrl+P while the control pane has the focus: the report pane becomes
    // active first, then the print dialog; "Print to File (PDF)" writes the
    // protocol's PDF while the window keeps running.
    void printToAPdfFileFromTheKeyboard() {
        ShowProtocol();
        Pane().FocusFirstControl();
        const std::string pdf = m_pEnv->Dir() + "/printed.pdf";
        bool bAnswered = false;
        bool bViewActive = false;
        WhenShown<QPrintDialog>(
            [&](QPrintDialog* p) {
                // The dialog may already hold the keyboard: the frame's own
                // focus child tells which pane it gave the focus to.
                QWidget* pFocus = Frame().focusWidget();
                bViewActive = pFocus == Frame().View() || Frame().View()->isAncestorOf(pFocus);
                (void)p;
            },
            10000);
        PrintToPdfFile(bAnswered, pdf);
        QSignalSpy done(&Frame().View()->Printer(), &CReportPrinter::PrintDone);
        // The boxes of the tests before took the activation away, and no
        // window manager gives it back.
        Frame().activateWindow();
        QApplication::setActiveWindow(&Frame());
        QVERIFY(QTest::qWaitForWindowActive(&Frame()));
        QTest::keySequence(&Frame(), QKeySequence(Qt::CTRL | Qt::Key_P));
        QVERIFY(WaitUntil([&] { return bAnswered; }));
        QVERIFY(bViewActive);
        // The window's event loop keeps turning while the PDF is made.
        qint64 nLongestGapMs = 0;
        QElapsedTimer gap;
        gap.start();
        QVERIFY(WaitUntil(
            [&] {
                nLongestGapMs = std::max(nLongestGapMs, gap.restart());
                return done.count() > 0;
            },
            30000));
        QCOMPARE(done.at(0).at(0).toString(), QString());
        QVERIFY2(nLongestGapMs < 500, qPrintable(QString::number(nLongestGapMs)));
        const PdfFacts facts = ReadPdf(pdf);
        QCOMPARE(facts.m_nPages, 1);
        QVERIFY2(facts.m_PageSize.find("(A4)") != std::string::npos, facts.m_PageSize.c_str());
        const QString text = QString::fromStdString(facts.m_Text);
        QVERIFY2(text.contains(QStringLiteral("ПРОТОКОЛ ПРИЕМО-СДАТОЧНЫХ ИСПЫТАНИЙ")),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("40512")));
        QVERIFY(text.contains(QStringLiteral("Иванов")));
    }

    // Print to a file proposes the name the save suggests, with ".pdf", in
    // the day folder; the PDF carries that name as its title and the
    // surname as its author.
    void printToFileProposesTheDayFolderAndTitlesThePdf() {
        ShowProtocol();
        Frame().OnCommand(kCmdModeOtk);
        const std::string name = "№40512 M3 " + Today();
        const std::string proposed = Arch() + "/ОТК/" + Today() + "/" + name + ".pdf";
        QString shown;
        WhenShown<QPrintDialog>([&](QPrintDialog* p) {
            auto* pPrinters = p->findChild<QComboBox*>(QStringLiteral("printers"));
            QVERIFY(pPrinters != nullptr);
            pPrinters->setCurrentIndex(
                pPrinters->findText(QStringLiteral("PDF"), Qt::MatchContains));
            shown = p->findChild<QLineEdit*>(QStringLiteral("filename"))->text();
            SaveScreenshot("print-dialog-proposed");
            p->accept();
        });
        QSignalSpy done(&Frame().View()->Printer(), &CReportPrinter::PrintDone);
        Frame().OnCommand(kCmdFilePrint);
        QVERIFY(WaitUntil([&] { return done.count() > 0; }, 30000));
        QCOMPARE(shown, QString::fromStdString(proposed));
        QCOMPARE(done.at(0).at(0).toString(), QString());
        const PdfFacts facts = ReadPdf(proposed);
        QCOMPARE(facts.m_nPages, 1);
        QCOMPARE(QString::fromStdString(facts.m_Title), QString::fromStdString(name));
        QCOMPARE(QString::fromStdString(facts.m_Author), QStringLiteral("Иванов"));
    }

    // Landscape chosen in the page set-up holds for the preview and the next
    // print.
    void thePageSetUpHoldsForPreviewAndPrint() {
        ShowProtocol();
        // The default paper first: the whole protocol on one A4 page.
        QCOMPARE(PreviewPages("print-preview"), 1);
        bool bSetUp = false;
        WhenShown<QPageSetupDialog>([&](QPageSetupDialog* p) {
            auto* pLandscape = p->findChild<QRadioButton*>(QStringLiteral("landscape"));
            QVERIFY(pLandscape != nullptr);
            pLandscape->click();
            SaveScreenshot("page-setup-dialog");
            bSetUp = true;
            p->accept();
        });
        Frame().OnCommand(kCmdPageSetup);
        QVERIFY(bSetUp);
        QCOMPARE(Frame().View()->Printer().PageLayout().orientation(), QPageLayout::Landscape);

        QPageLayout::Orientation previewOrientation = QPageLayout::Portrait;
        const int nPreviewPages = PreviewPages("print-preview-landscape", &previewOrientation);
        QVERIFY(nPreviewPages >= 1);
        QCOMPARE(previewOrientation, QPageLayout::Landscape);

        const std::string pdf = m_pEnv->Dir() + "/landscape.pdf";
        bool bAnswered = false;
        PrintToPdfFile(bAnswered, pdf);
        QSignalSpy done(&Frame().View()->Printer(), &CReportPrinter::PrintDone);
        Frame().OnCommand(kCmdFilePrint);
        QVERIFY(WaitUntil([&] { return done.count() > 0; }, 30000));
        const PdfFacts facts = ReadPdf(pdf);
        QCOMPARE(facts.m_nPages, nPreviewPages);
        QVERIFY2(facts.m_PageSize.find("841.") == 0, facts.m_PageSize.c_str());
        // Portrait again, for what follows.
        WhenShown<QPageSetupDialog>([&](QPageSetupDialog* p) {
            p->findChild<QRadioButton*>(QStringLiteral("portrait"))->click();
            p->accept();
        });
        Frame().OnCommand(kCmdPageSetup);
        QCOMPARE(Frame().View()->Printer().PageLayout().orientation(), QPageLayout::Portrait);
    }

    // A PDF that cannot be written is said so, not passed off as printed.
    void aPrintThatFailsSaysSo() {
        ShowProtocol();
        const std::string blocker = m_pEnv->Dir() + "/not-a-folder";
        std::ofstream(blocker) << "x";
        const std::string pdf = blocker + "/out.pdf";
        bool bAnswered = false;
        PrintToPdfFile(bAnswered, pdf);
        SeenBox failure;
        AnswerBox(failure);
        QSignalSpy done(&Frame().View()->Printer(), &CReportPrinter::PrintDone);
        Frame().OnCommand(kCmdFilePrint);
        QVERIFY(WaitUntil([&] { return done.count() > 0; }, 30000));
        QVERIFY(!done.at(0).at(0).toString().isEmpty());
        QVERIFY(WaitUntil([&] { return failure.m_bSeen; }));
        QVERIFY2(failure.m_Text.startsWith(W("Ошибка при печати протокола!"_w)),
                 qPrintable(failure.m_Text));
        QCOMPARE(failure.m_Caption, W("Ошибка"_w));
        QCOMPARE(failure.m_Icon, QMessageBox::Critical);
        QVERIFY(!fs::exists(pdf));
    }

    void printWithNothingLoadedDoesNothing() {
        Frame().Show("about:blank");
        for (int nCommand : {kCmdFilePrint, kCmdFilePrintPreview, kCmdPageSetup}) {
            Frame().OnCommand(nCommand);
            QTest::qWait(300);
            QVERIFY(QApplication::activeModalWidget() == nullptr);
        }
    }

    // The actions dialog: "Печатать" prints and keeps it open; its close box
    // empties the view and starts no run.
    void theActionsDialogPrintsAndItsCloseBoxClears() {
        ShowProtocol();
        QCOMPARE(Pane().Engine().m_bReportShown.load(), 1);
        const std::string pdf = m_pEnv->Dir() + "/from-actions.pdf";
        bool bAnswered = false;
        bool bStayedOpen = false;
        QSignalSpy done(&Frame().View()->Printer(), &CReportPrinter::PrintDone);
        WhenShown<CActionsDialog>([&](CActionsDialog* p) {
            SaveScreenshot("actions-dialog");
            PrintToPdfFile(bAnswered, pdf);
            QTest::mouseClick(Control<QPushButton>(p, int(ActionsButton::kPrint)), Qt::LeftButton);
            WaitUntil([&] { return done.count() > 0; }, 30000);
            bStayedOpen = p->isVisible();
            p->close();
        });
        QTest::mouseClick(Button(), Qt::LeftButton);
        QVERIFY(bAnswered);
        QVERIFY(bStayedOpen);
        QCOMPARE(ReadPdf(pdf).m_nPages, 1);
        QCOMPARE(Frame().Location(), std::string("about:blank"));
        QCOMPARE(Pane().Engine().m_bRunning.load(), 0);
        QCOMPARE(Pane().Engine().m_bReportShown.load(), 1);
        QVERIFY(ReadAll(ReportPath()) == m_Protocol);
    }

  private:
    std::string Arch() const { return m_pEnv->Dir() + "/arch"; }
    std::string ReportPath() const { return m_pEnv->Dir() + "/TempReport.tmp"; }
    CMainFrame& Frame() { return m_pApp->Frame(); }
    CControlPane& Pane() { return *Frame().Pane(); }
    QPushButton* Button() { return Control<QPushButton>(&Pane(), kIdStartButton); }

    // The pages of the print preview (photographed as shot), its
    // orientation into pOrientation.
    int PreviewPages(const char* shot, QPageLayout::Orientation* pOrientation = nullptr) {
        int nPages = 0;
        WhenShown<QPrintPreviewDialog>([&](QPrintPreviewDialog* p) {
            auto* pWidget = p->findChild<QPrintPreviewWidget*>();
            if (pWidget != nullptr && WaitUntil([&] { return pWidget->pageCount() > 0; })) {
                nPages = pWidget->pageCount();
                if (pOrientation != nullptr) {
                    *pOrientation = pWidget->orientation();
                }
                SaveScreenshot(shot);
            }
            p->reject();
        });
        Frame().OnCommand(kCmdFilePrintPreview);
        return nPages;
    }

    // The run's protocol in the view, loaded.
    void ShowProtocol(const std::string& path = {}) {
        QSignalSpy loaded(Frame().View(), &QWebEngineView::loadFinished);
        Frame().Show(path.empty() ? ReportPath() : path);
        QVERIFY(WaitUntil([&] { return loaded.count() > 0; }));
        QVERIFY(ViewShows(QStringLiteral("40512")));
    }

    // Whether the shown page comes to hold expected (the view loads in the
    // background).
    bool ViewShows(const QString& expected) {
        return WaitUntil([&] {
            return PagePlainText(Frame().View()->page()).value_or(QString()).contains(expected);
        });
    }

    std::unique_ptr<CWindowEnvironment> m_pEnv;
    std::unique_ptr<CSimProcess> m_pSim;
    std::unique_ptr<CLumbraApp> m_pApp;
    std::string m_Protocol;
    std::string m_Opened;
};

}  // namespace lumbra::test

LUMBRA_GUI_TEST_MAIN(lumbra::test::CFlowsTest)
#include "flows_test.moc"
