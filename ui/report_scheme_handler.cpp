#include "ui/report_scheme_handler.h"

#include <QBuffer>
#include <QFile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "documents/document_charset.h"

namespace lumbra {

const QByteArray CReportSchemeHandler::kScheme = QByteArrayLiteral("lumbra-report");

void CReportSchemeHandler::RegisterScheme() {
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // A local scheme: its pages cannot reach the network or other schemes.
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl CReportSchemeHandler::UrlOfFile(const QString& absolutePath) {
    QUrl url;
    url.setScheme(QString::fromLatin1(kScheme));
    url.setPath(absolutePath);
    return url;
}

void CReportSchemeHandler::requestStarted(QWebEngineUrlRequestJob* pJob) {
    if (pJob->requestMethod() != QByteArrayLiteral("GET")) {
        pJob->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    QFile file(pJob->requestUrl().path());
    if (!file.open(QIODevice::ReadOnly)) {
        pJob->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // Read whole here, so that a file replaced while the page loads is
    // shown either as it was or as it is, never half of each.
    auto* pBuffer = new QBuffer(pJob);
    pBuffer->setData(file.readAll());
    pBuffer->open(QIODevice::ReadOnly);
    const QByteArray& data = pBuffer->data();
    const std::string charset =
        DeclaredCharset(std::string_view(data.constData(), size_t(data.size())));
    pJob->reply(QByteArray::fromStdString("text/html;charset=" + charset), pBuffer);
}

}  // namespace lumbra
