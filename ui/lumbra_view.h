#pragma once

#include <QWebEngineView>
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

    // The view's own print commands (the next step of the program fills
    // them in); each does nothing while nothing is loaded.
    void OnFilePrint();
    void OnFilePrintPreview();
    void OnFilePageSetup();

    // The profile every report view shares: off the record, no cache, the
    // report scheme and the network blocker installed.
    static QWebEngineProfile* ReportProfile();

  signals:
    // A location was shown through Show (the frame's document-shown flag).
    void Shown();
    // A print command found a document and has nothing more to do yet.
    void PrintCommandPending(int nCommand);

  private:
    void Load(const std::string& location);
    bool HasDocument() const;

    std::string m_Location;
};

}  // namespace lumbra
