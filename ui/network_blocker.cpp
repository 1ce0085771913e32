/*
 * Decides by URL scheme alone, whatever the host or path: interceptRequest blocks what Allowed
 * refuses and leaves other requests as they are.
 */
#include "ui/network_blocker.h"

#include <QUrl>

#include "ui/report_scheme_handler.h"

namespace lumbra {

bool CNetworkBlocker::Allowed(const QUrl& url) {
    const QString scheme = url.scheme();
    return scheme == QLatin1String(CReportSchemeHandler::kScheme) ||
           scheme == QLatin1String("about") || scheme == QLatin1String("data");
}

void CNetworkBlocker::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (!Allowed(info.requestUrl())) {
        info.block(true);
    }
}

}  // namespace lumbra
