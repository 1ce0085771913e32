#pragma once

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

class QTimer;
class QWebEngineView;
class QWidget;

// Several stored protocols at once (the register window's selection): all of
// them printed after one print dialog, or made into PDF, one file with all
// of them or one file each in a folder. The protocols go through the same
// path as the one protocol of the report view: the browser engine shows
// them (a view of its own, never on screen), CReportPrinter prints them with
// the page layout of the page set-up, and WritePagePdf writes each PDF whole.
// Printing and printing to all one file take the protocols joined into one
// document (documents/protocol_batch.h), each on a new page.
//
// Nothing here waits with the window held: the engine loads and lays out in
// the background and each step goes on from its signal. One batch at a time.

namespace lumbra {

class CReportPrinter;

class CProtocolBatch : public QObject {
    Q_OBJECT

  public:
    // pWindow: the window the print dialog belongs to.
    explicit CProtocolBatch(QWidget* pWindow);
    ~CProtocolBatch() override;

    bool Busy() const { return m_Step != Step::kIdle; }

    // The print dialog, then the protocols (files, in order) to the printer
    // or the PDF file chosen there.
    void Print(std::vector<std::string> paths);
    // One PDF at target with every protocol, each from a new page.
    void PdfOne(std::vector<std::string> paths, std::string target);
    // A PDF each into folder, named by BatchPdfNames beside what the folder
    // holds: nothing there is replaced.
    void PdfEach(std::vector<std::string> paths, std::string folder);

  signals:
    // A batch is over: what it did or why it failed (for the operator, in
    // Russian), and whether it failed. A print cancelled in its dialog ends
    // with an empty text.
    void Done(const QString& text, bool bFailed);

  private:
    enum class Step { kIdle, kPrint, kPdfOne, kPdfEach };

    // Print and PdfOne: the protocols joined, loaded.
    void StartJoined(Step step, std::vector<std::string> paths, std::string target);
    // Loads the protocols joined, or the next one of a PdfEach.
    bool LoadJoined(std::string& error);
    void LoadFile(const std::string& path);
    void Loaded(bool bOk);
    void Written(const std::string& error);
    void Finish(const QString& text, bool bFailed);

    QWidget* m_pWindow;
    QWebEngineView* m_pView;
    QTimer* m_pTimer;
    std::unique_ptr<CReportPrinter> m_pPrinter;
    QTemporaryDir m_Scratch;
    Step m_Step = Step::kIdle;
    std::vector<std::string> m_Paths;
    std::vector<std::string> m_Names;  // kPdfEach: the files to write
    std::string m_Target;              // kPdfOne: the file; kPdfEach: the folder
    std::string m_Loading;             // the file the view loads
    size_t m_nNext = 0;                // kPdfEach: the protocol under way
};

}  // namespace lumbra
