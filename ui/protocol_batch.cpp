/*
 * Runs a batch of stored protocols as a chain of signals and callbacks around one hidden web view.
 * An entry method sets m_Step and loads a file, Loaded goes on according to m_Step, and Written
 * takes the result of a PDF and either loads the next file or ends the batch. Finish clears the
 * state and emits Done. Busy() reads m_Step, so an answer arriving while it is kIdle is dropped.
 * The timer covers loading and PDF writing, not the time spent in the print dialog.
 */
#include "ui/protocol_batch.h"

#include <QFileInfo>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstring>

#include "documents/pdf_info.h"
#include "documents/protocol_batch.h"
#include "documents/report_file.h"
#include "platform/text.h"
#include "ui/lumbra_view.h"
#include "ui/qt_text.h"
#include "ui/report_pdf.h"
#include "ui/report_printer.h"
#include "ui/report_scheme_handler.h"

namespace lumbra {

namespace {

// Longest wait for the engine to load the protocols or to lay them out, as
// the headless export's.
constexpr int kStepTimeoutMs = 60000;

}  // namespace

CProtocolBatch::CProtocolBatch(QWidget* pWindow)
    : QObject(pWindow), m_pWindow(pWindow), m_pView(new QWebEngineView(pWindow)) {
    // A page gets its profile when it is constructed, so the view is given a page of its own
    // making.
    m_pView->setPage(new QWebEnginePage(CLumbraView::ReportProfile(), m_pView));
    m_pView->setObjectName(QStringLiteral("batchView"));
    m_pView->hide();
    m_pTimer = new QTimer(this);
    m_pTimer->setSingleShot(true);
    // One timer serves both kinds of step and is started afresh for each. The 60000 ms therefore
    // limit a single load or a single write, not the batch: with three files in PdfEach there are
    // six such waits.
    connect(m_pTimer, &QTimer::timeout, this, [this] {
        Finish(FromCp1251("Протокол не подготовлен к печати вовремя: "_w) + FromUtf8Path(m_Loading),
               true);
    });
    connect(m_pView, &QWebEngineView::loadFinished, this, &CProtocolBatch::Loaded);
}

CProtocolBatch::~CProtocolBatch() {
    // A late answer of the engine to the page going finds no batch.
    m_Step = Step::kIdle;
    if (m_pPrinter != nullptr) {
        m_pPrinter->Abandon();
    }
    // The page goes before the view, while its profile still stands.
    delete m_pView->page();
}

void CProtocolBatch::Print(std::vector<std::string> paths) {
    StartJoined(Step::kPrint, std::move(paths), std::string());
}

void CProtocolBatch::PdfOne(std::vector<std::string> paths, std::string target) {
    StartJoined(Step::kPdfOne, std::move(paths), std::move(target));
}

// A call while busy or with no paths is ignored, and no Done follows it. If the joined document
// can't be prepared, Done is emitted before this method returns, so the caller must be connected
// beforehand.
void CProtocolBatch::StartJoined(Step step, std::vector<std::string> paths, std::string target) {
    if (Busy() || paths.empty()) {
        return;
    }
    m_Step = step;
    m_Paths = std::move(paths);
    m_Target = std::move(target);
    std::string error;
    if (!LoadJoined(error)) {
        Finish((step == Step::kPrint ? FromCp1251("Ошибка при печати протоколов!\r\n"_w)
                                     : FromCp1251("Не удалось записать PDF:\r\n"_w)) +
                   QString::fromStdString(error),
               true);
    }
}

void CProtocolBatch::PdfEach(std::vector<std::string> paths, std::string folder) {
    if (Busy() || paths.empty()) {
        return;
    }
    m_Step = Step::kPdfEach;
    m_Paths = std::move(paths);
    m_Target = std::move(folder);
    // The names are fixed for the whole batch before the first file is written; m_Names[i] belongs
    // to m_Paths[i].
    m_Names = BatchPdfNames(m_Paths, m_Target);
    m_nNext = 0;
    LoadFile(m_Paths.front());
}

// Reads every protocol before writing anything, so one unreadable file ends the batch with no
// output. On false, error holds the reason and nothing has been loaded.
bool CProtocolBatch::LoadJoined(std::string& error) {
    if (!m_Scratch.isValid()) {
        error = "no temporary folder: " + m_Scratch.errorString().toStdString();
        return false;
    }
    std::vector<std::string> documents;
    for (const std::string& path : m_Paths) {
        std::string bytes;
        int nError = 0;
        if (!ReadWholeFile(path, bytes, nError)) {
            error = "cannot read " + path + ": " + std::strerror(nError);
            return false;
        }
        documents.push_back(std::move(bytes));
    }
    // Each joined batch reuses this name and replaces the earlier document. QTemporaryDir removes
    // the folder together with this object.
    const std::string joined = ToUtf8Path(m_Scratch.filePath(QStringLiteral("protocols.htm")));
    int nError = 0;
    if (!ReplaceFileContents(joined, JoinProtocols(documents), nError)) {
        error = "cannot write " + joined + ": " + std::strerror(nError);
        return false;
    }
    LoadFile(joined);
    return true;
}

// Remembers the path for the error texts and for Loaded, which reads the same file again for the
// PDF's info. The path is made absolute before it goes into the URL.
void CProtocolBatch::LoadFile(const std::string& path) {
    m_Loading = path;
    m_pTimer->start(kStepTimeoutMs);
    m_pView->load(
        CReportSchemeHandler::UrlOfFile(QFileInfo(FromUtf8Path(path)).absoluteFilePath()));
}

void CProtocolBatch::Loaded(bool bOk) {
    if (!Busy()) {
        return;
    }
    m_pTimer->stop();
    if (!bOk) {
        Finish(FromCp1251("Не удалось открыть протокол: "_w) + FromUtf8Path(m_Loading), true);
        return;
    }
    // The layout of the page set-up as it is now.
    if (m_pPrinter == nullptr) {
        m_pPrinter = std::make_unique<CReportPrinter>(m_pView);
        // With no parent, the printer belongs to m_pPrinter alone and no QObject parent deletes it
        // a second time.
        m_pPrinter->setParent(nullptr);
        connect(m_pPrinter.get(), &CReportPrinter::PrintDone, this, [this](const QString& error) {
            // A failure the printer has told in its own box.
            Finish(error.isEmpty() ? FromCp1251("Протоколы отправлены на печать: "_w) +
                                         QString::number(m_Paths.size())
                                   : QString(),
                   !error.isEmpty());
        });
    }
    std::string bytes;
    int nError = 0;
    switch (m_Step) {
        case Step::kPrint:
            // Deferred: the dialog's own event loop must not run inside the
            // engine's signal.
            QTimer::singleShot(0, this, [this] {
                m_pPrinter->Print();
                if (!m_pPrinter->Busy() && m_Step == Step::kPrint) {
                    Finish(QString(), false);  // cancelled, or printed at once
                }
            });
            return;
        case Step::kPdfOne:
            ReadWholeFile(m_Loading, bytes, nError);
            // Loading stopped the timer; laying out and writing get a full wait of their own.
            m_pTimer->start(kStepTimeoutMs);
            WritePagePdf(m_pView->page(), m_pPrinter->PageLayout(), FromUtf8Path(m_Target),
                         PdfInfoOfProtocol(m_Target, bytes),
                         [this](const std::string& error) { Written(error); });
            return;
        case Step::kPdfEach:
            ReadWholeFile(m_Loading, bytes, nError);
            m_pTimer->start(kStepTimeoutMs);
            WritePagePdf(m_pView->page(), m_pPrinter->PageLayout(),
                         FromUtf8Path(m_Target + "/" + m_Names[m_nNext]),
                         PdfInfoOfProtocol(m_Loading, bytes),
                         [this](const std::string& error) { Written(error); });
            return;
        case Step::kIdle:
            return;
    }
}

// The first failure ends a PdfEach, and files already written stay in the folder.
void CProtocolBatch::Written(const std::string& error) {
    if (!Busy()) {
        return;  // timed out meanwhile
    }
    m_pTimer->stop();
    if (!error.empty()) {
        Finish(FromCp1251("Не удалось записать PDF:\r\n"_w) + QString::fromStdString(error), true);
        return;
    }
    // With three paths, the first success takes m_nNext from 0 to 1 and loads m_Paths[1]; the
    // third makes it 3, which fails the test and falls through to the summary. Outside kPdfEach
    // the counter isn't touched.
    if (m_Step == Step::kPdfEach && ++m_nNext < m_Paths.size()) {
        LoadFile(m_Paths[m_nNext]);
        return;
    }
    if (m_Step == Step::kPdfOne) {
        Finish(FromCp1251("Протоколов в файле PDF: "_w) + QString::number(m_Paths.size()) + "\r\n" +
                   FromUtf8Path(m_Target),
               false);
    } else {
        Finish(FromCp1251("Записано файлов PDF: "_w) + QString::number(m_Paths.size()) +
                   FromCp1251("\r\nв папку "_w) + FromUtf8Path(m_Target),
               false);
    }
}

// The state is cleared before Done goes out, so a slot may start the next batch straight away.
// Callers build their text, counts included, before the call, because m_Paths is emptied here.
void CProtocolBatch::Finish(const QString& text, bool bFailed) {
    m_pTimer->stop();
    m_Step = Step::kIdle;
    m_Paths.clear();
    m_Names.clear();
    // The next batch takes the page set-up as it is then.
    if (m_pPrinter != nullptr && !m_pPrinter->Busy()) {
        // Finish may be running inside the printer's own PrintDone signal, so the printer is
        // deleted later from the event loop. release() leaves the pointer null, which makes Loaded
        // create a new printer next time.
        m_pPrinter.release()->deleteLater();
    }
    emit Done(text, bFailed);
}

}  // namespace lumbra
