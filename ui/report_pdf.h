#pragma once

#include <QPageLayout>
#include <QString>
#include <functional>
#include <string>

#include "documents/pdf_info.h"

class QWebEnginePage;

// Protocols as PDF: the browser engine lays the loaded page out on paper and
// hands back the whole PDF, which is then written in one piece (the file is
// either the complete PDF or left as it was, never half of one).

namespace lumbra {

// A4 portrait with 10 mm margins: the paper of every print, preview and PDF
// until the operator chooses another in the page set-up.
QPageLayout DefaultPageLayout();

// Lays the page out with layout and writes the PDF to path, atomically, with
// info as its title and author. Calls done on the window thread when it is
// over, with an empty error on success and a one-line explanation (UTF-8)
// otherwise. Returns at once.
void WritePagePdf(QWebEnginePage* pPage, const QPageLayout& layout, const QString& path,
                  const PdfInfo& info, std::function<void(const std::string& error)> done);

// The headless export (lumbra --export-pdf): loads the protocol file as the
// report view shows it and writes its PDF with the default page layout, the
// protocol's name and surname as its title and author. Needs
// the application object; waits in an event loop of its own. Returns 1 on
// success; 0 with error set when the input cannot be read or shown or the
// output cannot be written.
int ExportProtocolPdf(const std::string& input, const std::string& output, std::string& error);

}  // namespace lumbra
