#include "ui/report_pdf.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QPageSize>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include "documents/report_file.h"
#include "ui/lumbra_view.h"
#include "ui/qt_text.h"
#include "ui/report_scheme_handler.h"

namespace lumbra {

namespace {

// Longest wait for the engine to load a protocol or to lay it out.
constexpr int kExportTimeoutMs = 60000;

}  // namespace

QPageLayout DefaultPageLayout() {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                       QPageLayout::Millimeter);
}

void WritePagePdf(QWebEnginePage* pPage, const QPageLayout& layout, const QString& path,
                  const PdfInfo& info, std::function<void(const std::string& error)> done) {
    const std::string target = ToUtf8Path(path);
    pPage->printToPdf(
        [target, info, done = std::move(done)](const QByteArray& engine) {
            if (engine.isEmpty()) {
                done("the browser engine made no PDF of the page");
                return;
            }
            // The file is written and flushed to the disk on a thread of its
            // own, which a loaded disk can hold for long; done is called back
            // on the window's thread. A PDF whose trailer cannot be read is
            // written without its title rather than not at all.
            std::thread([target, info, engine, done = std::move(done)]() mutable {
                std::string pdf(engine.constData(), engine.size());
                AddPdfInfo(pdf, info);
                int nError = 0;
                std::string error;
                if (!ReplaceFileContents(target, pdf, nError)) {
                    error = "cannot write " + target + ": " + std::strerror(nError);
                }
                QCoreApplication* pApp = QCoreApplication::instance();
                if (pApp != nullptr) {
                    QMetaObject::invokeMethod(
                        pApp, [done = std::move(done), error] { done(error); },
                        Qt::QueuedConnection);
                }
            }).detach();
        },
        layout);
}

int ExportProtocolPdf(const std::string& input, const std::string& output, std::string& error) {
    // The input is read here first, so that a missing or unreadable file is
    // told as such and not as the engine's error page.
    std::string bytes;
    int nError = 0;
    if (!ReadWholeFile(input, bytes, nError)) {
        error = "cannot read " + input + ": " + std::strerror(nError);
        return 0;
    }
    // The PDF replaces its file whole: never the protocol itself, under its
    // own name or any other (a link).
    std::error_code sameError;
    if (std::filesystem::equivalent(input, output, sameError)) {
        error = "cannot write " + output + ": it is the protocol itself";
        return 0;
    }
    // The page last: it goes first, while everything its callbacks touch
    // still stands.
    QEventLoop loop;
    bool bLoaded = false;
    bool bTimedOut = false;
    bool bDone = false;
    std::string written;
    QTimer timer;
    QWebEnginePage page(CLumbraView::ReportProfile());
    const auto loading =
        QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, [&](bool bOk) {
            bLoaded = bOk;
            loop.quit();
        });
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        bTimedOut = true;
        loop.quit();
    });
    timer.start(kExportTimeoutMs);
    page.load(CReportSchemeHandler::UrlOfFile(QFileInfo(FromUtf8Path(input)).absoluteFilePath()));
    loop.exec();
    // A late signal of the load must not end the wait for the PDF.
    QObject::disconnect(loading);
    if (!bLoaded) {
        error = bTimedOut ? "the protocol " + input + " did not load in time"
                          : "the browser engine could not show " + input;
        return 0;
    }

    WritePagePdf(&page, DefaultPageLayout(), FromUtf8Path(output), PdfInfoOfProtocol(input, bytes),
                 [&](const std::string& result) {
                     written = result;
                     bDone = true;
                     loop.quit();
                 });
    timer.start(kExportTimeoutMs);
    if (!bDone) {
        loop.exec();
    }
    if (!bDone) {
        error = "the PDF of " + input + " was not made in time";
        return 0;
    }
    if (!written.empty()) {
        error = written;
        return 0;
    }
    return 1;
}

}  // namespace lumbra
