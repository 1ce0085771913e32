#pragma once

#include <QWebEngineView>
#include <functional>
#include <string>

#include "documents/report_view.h"

class QWebEngineProfile;

// The report view: the lower pane of the main window, a browser view that
// shows one HTML document at a time (the protocol of the run just finished, a
// stored protocol, or "about:blank"). Files are shown as HTML in Windows-1251
// whatever their names end with; the view runs no script and loads nothing
// from the network. Its location is "about:blank" or a "file:///" URL with
// percent escapes.

namespace lumbra {

class CReportPrinter;

class CLumbraView : public QWebEngineView, public IReportView {
    Q_OBJECT

  public:
    explicit CLumbraView(QWidget* pParent);
    ~CLumbraView() override;

    // The initial update: "about:blank", without marking a document shown.
    void OnInitialUpdate();

    // IReportView. Show returns at once; the page loads in the background.
    std::string Location() override;
    int Show(const std::string& location) override;
    void Print() override;

    // The view's own print commands; each does nothing while nothing is
    // loaded, and one given while the page still loads waits for the load.
    void OnFilePrint();
    void OnFilePrintPreview();
    void OnFilePageSetup();

    CReportPrinter& Printer() { return *m_pPrinter; }

    // The profile every report view shares: off the record, no cache, the
    // report scheme and the network blocker installed.
    static QWebEngineProfile* ReportProfile();

  signals:
    // A location was shown through Show (the frame's document-shown flag).
    void Shown();
    // The print command asked through IReportView (the actions dialog): the
    // frame makes the report pane active and runs it.
    void PrintAsked();

  private:
    void Load(const std::string& location);
    bool HasDocument() const;
    void WhenLoaded(std::function<void()> command);

    std::string m_Location;
    CReportPrinter* m_pPrinter = nullptr;
    bool m_bLoading = false;
    std::function<void()> m_Pending;
};

}  // namespace lumbra
