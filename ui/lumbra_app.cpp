#include "ui/lumbra_app.h"

#include <unistd.h>

#include <QApplication>
#include <QByteArray>

#include "platform/module_directory.h"
#include "platform/user_locale.h"
#include "settings/settings_store.h"
#include "ui/main_frame.h"
#include "ui/report_scheme_handler.h"

namespace lumbra {

void CLumbraApp::PrepareProcess() {
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArrayLiteral("1"));
    }
    CReportSchemeHandler::RegisterScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setApplicationName(QStringLiteral("Lumbra"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMBRA_VERSION));
}

CLumbraApp::CLumbraApp(const AppOptions& options) {
    // The application object has set the whole locale from the environment;
    // the numbers go back to "C".
    UseUserLocale();
    ModuleDirectory();
    CSettingsStore().ApplyPortMap();

    PaneOptions paneOptions;
    paneOptions.m_nCountdownSeconds = options.m_nCountdownSeconds;
    paneOptions.m_ReportPath = options.m_ReportPath.value_or(std::string());
    m_pFrame = std::make_unique<CMainFrame>(paneOptions);
    // A document named on the command line holds nothing and shows nothing.
    m_pFrame->OnNewDocument();
}

CLumbraApp::~CLumbraApp() {
    DestroyFrame();
}

void CLumbraApp::DestroyFrame() {
    m_pFrame.reset();
}

}  // namespace lumbra
