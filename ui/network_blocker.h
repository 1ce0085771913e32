#pragma once

#include <QWebEngineUrlRequestInterceptor>

// Keeps the report view off the network and off the file system: only the
// report scheme, "about:" and inline "data:" requests go through.

namespace lumbra {

class CNetworkBlocker : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

  public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    static bool Allowed(const QUrl& url);
};

}  // namespace lumbra
