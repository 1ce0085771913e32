/*
 * Prepares the process for the browser engine, then brings up the main window and owns it.
 * PrepareProcess must run before the QApplication exists, while UseUserLanguage and the
 * constructor need it made. The constructor puts the locale and the port map in place before it
 * builds the frame, which relies on them.
 */
#include "ui/lumbra_app.h"

#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>
#include <cstdlib>

#include "platform/module_directory.h"
#include "platform/ui_language.h"
#include "platform/user_locale.h"
#include "settings/settings_store.h"
#include "ui/main_frame.h"
#include "ui/report_scheme_handler.h"

namespace lumbra {

void CLumbraApp::PrepareProcess() {
    // An unset variable and an empty one count alike here; any other value, even 0, is the user's
    // choice and stays.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArrayLiteral("1"));
    }
    if (!UserLoggingRules()) {
        QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    }
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QByteArrayLiteral("--disable-gpu"));
    }
    CReportSchemeHandler::RegisterScheme();
    // Qt requires this attribute to be set before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setApplicationName(QStringLiteral("Lumbra"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMBRA_VERSION));
}

bool CLumbraApp::UserLoggingRules() {
    return !qEnvironmentVariableIsEmpty("QT_LOGGING_RULES") ||
           !qEnvironmentVariableIsEmpty("QT_LOGGING_CONF");
}

void CLumbraApp::UseUserLanguage() {
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const std::string language =
        ToolkitLanguage(UserLanguages(&std::getenv), [&dir](const std::string& candidate) {
            // The qtbase catalogue alone decides whether a language can be used: for "de" the file
            // looked for is qtbase_de.qm.
            return QFileInfo::exists(dir + "/qtbase_" + QString::fromStdString(candidate) + ".qm");
        });
    if (language.empty()) {
        return;
    }
    // The widgets' and dialogs' texts, and the browser engine's own.
    for (const char* pCatalogue : {"qtbase", "qtwebengine"}) {
        auto* pTranslator = new QTranslator(qApp);
        const QString name =
            QString::fromLatin1(pCatalogue) + "_" + QString::fromStdString(language);
        if (pTranslator->load(name, dir)) {
            QCoreApplication::installTranslator(pTranslator);
        } else {
            // A missing qtwebengine catalogue does not undo the qtbase one; an installed
            // translator lives on as a child of qApp.
            delete pTranslator;
        }
    }
}

CLumbraApp::CLumbraApp(const AppOptions& options) {
    // The application object has set the whole locale from the environment;
    // the numbers go back to "C".
    UseUserLocale();
    ModuleDirectory();
    // Applied before the frame is made, because the pane's set-up test-opens the ports.
    CSettingsStore().ApplyPortMap();

    PaneOptions paneOptions;
    paneOptions.m_nCountdownSeconds = options.m_nCountdownSeconds;
    // No path given becomes an empty one, which the pane takes as the temporary protocol.
    paneOptions.m_ReportPath = options.m_ReportPath.value_or(std::string());
    m_pFrame = std::make_unique<CMainFrame>(paneOptions);
    // A document named on the command line holds nothing and shows nothing.
    m_pFrame->OnNewDocument();
}

CLumbraApp::~CLumbraApp() {
    DestroyFrame();
}

void CLumbraApp::DestroyFrame() {
    // Leaves m_pFrame null, so Frame() must not be called afterwards; the destructor's second
    // reset then does nothing.
    m_pFrame.reset();
}

}  // namespace lumbra
