#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

// Serves the report view's files: every file is HTML, whatever its name ends
// with (the run's protocol is "TempReport.tmp"), in the character set its
// head declares (DeclaredCharset: the protocols' Windows-1251, the
// statistics report's UTF-8; Windows-1251 when it declares none). The
// browser reaches local files only through this scheme; a file that cannot be
// read gives the browser's own error page.

namespace lumbra {

class CReportSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

  public:
    static const QByteArray kScheme;

    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    // Registers the scheme with the browser engine; before the application
    // object exists.
    static void RegisterScheme();
    // The URL under which the handler serves an absolute file path.
    static QUrl UrlOfFile(const QString& absolutePath);

    void requestStarted(QWebEngineUrlRequestJob* pJob) override;
};

}  // namespace lumbra
