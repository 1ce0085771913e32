#include "ui/report_printer.h"

#include <QEventLoop>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QWebEngineView>

#include "platform/message_sink.h"
#include "platform/text.h"
#include "settings/page_layout.h"
#include "ui/qt_text.h"
#include "ui/report_pdf.h"

namespace lumbra {

namespace {

QPageLayout LayoutOfSetting(const PageLayoutSetting& setting) {
    const QPageSize paper(QSizeF(setting.m_dWidthMm, setting.m_dHeightMm), QPageSize::Millimeter);
    const auto& m = setting.m_dMarginsMm;
    QPageLayout layout(paper, setting.m_bLandscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(), QPageLayout::Millimeter);
    // Margins the paper cannot take give the default layout.
    if (!layout.setMargins(QMarginsF(m[0], m[1], m[2], m[3]))) {
        return DefaultPageLayout();
    }
    return layout;
}

PageLayoutSetting SettingOfLayout(const QPageLayout& layout) {
    PageLayoutSetting setting;
    const QSizeF paper = layout.pageSize().size(QPageSize::Millimeter);
    setting.m_dWidthMm = paper.width();
    setting.m_dHeightMm = paper.height();
    setting.m_bLandscape = layout.orientation() == QPageLayout::Landscape;
    const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
    setting.m_dMarginsMm[0] = margins.left();
    setting.m_dMarginsMm[1] = margins.top();
    setting.m_dMarginsMm[2] = margins.right();
    setting.m_dMarginsMm[3] = margins.bottom();
    return setting;
}

}  // namespace

CReportPrinter::CReportPrinter(QWebEngineView* pView)
    : QObject(pView), m_pView(pView), m_PageLayout(LayoutOfSetting(ReadPageLayout(m_Settings))) {
    connect(m_pView, &QWebEngineView::printFinished, this, [this](bool bOk) {
        // Only a print to a printer holds m_pPrinter; the preview's own
        // layouts end in its event loop.
        if (m_pPrinter) {
            Finish(bOk ? std::string() : std::string("the printer did not take the protocol"));
        }
    });
}

CReportPrinter::~CReportPrinter() = default;

void CReportPrinter::Print() {
    if (m_bBusy) {
        return;
    }
    const PdfProposal proposal = m_Propose ? m_Propose() : PdfProposal{};
    auto pPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    pPrinter->setDocName(FromUtf8Path(proposal.m_Info.m_Title));
    // The dialog takes the file it proposes from the printer when it is
    // made; the printer then goes back to the default one, so that the
    // dialog still offers that first.
    if (!proposal.m_Path.empty()) {
        pPrinter->setOutputFileName(FromUtf8Path(proposal.m_Path));
    }
    pPrinter->setPageLayout(m_PageLayout);
    QPrintDialog dialog(pPrinter.get(), m_pView->window());
    if (!proposal.m_Path.empty()) {
        pPrinter->setOutputFileName(QString());
    }
    pPrinter->setPageLayout(m_PageLayout);
    dialog.setWindowTitle(FromCp1251("Печать"_w));
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    const bool bAccepted = dialog.exec() == QDialog::Accepted;
    const bool bToFile =
        pPrinter->outputFormat() == QPrinter::PdfFormat && !pPrinter->outputFileName().isEmpty();
    if (proposal.m_Closed) {
        proposal.m_Closed(bAccepted && bToFile ? ToUtf8Path(pPrinter->outputFileName())
                                               : std::string());
    }
    if (!bAccepted) {
        return;
    }
    m_bBusy = true;
    if (bToFile) {
        // A PDF file straight from the engine: text stays text, and the file
        // is written whole or not at all.
        WritePagePdf(m_pView->page(), pPrinter->pageLayout(), pPrinter->outputFileName(),
                     proposal.m_Info, [this](const std::string& error) { Finish(error); });
        return;
    }
    m_pPrinter = std::move(pPrinter);
    m_pView->print(m_pPrinter.get());
}

void CReportPrinter::Finish(const std::string& error) {
    if (m_bAbandoned) {
        return;
    }
    m_bBusy = false;
    m_pPrinter.reset();
    if (!error.empty()) {
        ShowMessage("Ошибка при печати протокола!\r\n"_w + Utf8ToCp1251(error), MsgIcon::kError,
                    "Ошибка"_w);
    }
    emit PrintDone(QString::fromStdString(error));
}

void CReportPrinter::Preview() {
    if (m_bBusy) {
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(m_PageLayout);
    QPrintPreviewDialog dialog(&printer, m_pView->window());
    dialog.setWindowTitle(FromCp1251("Предварительный просмотр"_w));
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* pTarget) {
        // The preview wants its pages now; the window keeps running meanwhile.
        // The engine paints into pTarget until printFinished, which always
        // comes (false on failure): the printer must live until then, so the
        // wait has no time limit.
        QEventLoop loop;
        auto connection =
            connect(m_pView, &QWebEngineView::printFinished, &loop, [&loop](bool) { loop.quit(); });
        m_pView->print(pTarget);
        loop.exec();
        disconnect(connection);
    });
    dialog.exec();
}

void CReportPrinter::PageSetup() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(m_PageLayout);
    QPageSetupDialog dialog(&printer, m_pView->window());
    dialog.setWindowTitle(FromCp1251("Настройки страницы"_w));
    if (dialog.exec() == QDialog::Accepted) {
        m_PageLayout = printer.pageLayout();
        // Kept for the next start as well.
        WritePageLayout(m_Settings, SettingOfLayout(m_PageLayout));
    }
}

}  // namespace lumbra
