#pragma once

#include <QObject>
#include <QPageLayout>
#include <functional>
#include <memory>
#include <string>

#include "documents/report_archive.h"
#include "settings/settings_store.h"

class QPrinter;
class QWebEngineView;

// Print, print preview and page set-up of the report view, through Qt's own
// print dialogs around the browser engine. The page layout chosen in the
// page set-up is kept for the next print and preview, and in the settings
// for the next start (settings/page_layout.h). Nothing here waits for
// the engine with the window held: a print goes on in the background after
// its dialog has closed, and the preview waits for each layout in an event
// loop of its own.

namespace lumbra {

class CReportPrinter : public QObject {
    Q_OBJECT

  public:
    explicit CReportPrinter(QWebEngineView* pView);
    ~CReportPrinter() override;

    // The print dialog; then the printer chosen there, or the PDF file when
    // the dialog prints to a file.
    void Print();
    void Preview();
    void PageSetup();

    // What a print to a PDF file proposes (the archive's rule); without it
    // the print dialog's own proposal stands.
    void SetPdfProposal(std::function<PdfProposal()> propose) { m_Propose = std::move(propose); }

    // Whether a print accepted in its dialog is still under way.
    bool Busy() const { return m_bBusy; }

    // The view goes: a PDF still being made ends without a word.
    void Abandon() { m_bAbandoned = true; }

    const QPageLayout& PageLayout() const { return m_PageLayout; }

  signals:
    // A print started by Print is over (error empty) or failed.
    void PrintDone(const QString& error);

  private:
    void Finish(const std::string& error);

    CSettingsStore m_Settings;  // before the layout it is read into
    QWebEngineView* m_pView;
    QPageLayout m_PageLayout;
    std::function<PdfProposal()> m_Propose;
    std::unique_ptr<QPrinter> m_pPrinter;  // the printer a print goes to
    bool m_bBusy = false;
    bool m_bAbandoned = false;
};

}  // namespace lumbra
