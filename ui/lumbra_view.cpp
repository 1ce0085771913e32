/*
 * Shows protocols in a browser view with scripts and plugins switched off, and runs print commands
 * on them. Load records the document's location and starts an asynchronous load; m_bLoading stays
 * set until loadFinished arrives. Print, preview and page set-up go through WhenLoaded, which runs
 * a command at once, holds it until the load ends, or drops it when there is no document. All
 * views share one profile, which supplies the report scheme's handler and the request interceptor.
 */
#include "ui/lumbra_view.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "documents/shown_file.h"
#include "ui/network_blocker.h"
#include "ui/qt_text.h"
#include "ui/report_printer.h"
#include "ui/report_scheme_handler.h"

namespace lumbra {

namespace {

void LockDown(QWebEngineSettings* pSettings) {
    pSettings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    pSettings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    pSettings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    pSettings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    pSettings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    pSettings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    pSettings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    pSettings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    pSettings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    pSettings->setAttribute(QWebEngineSettings::ErrorPageEnabled, true);
}

}  // namespace

QWebEngineProfile* CLumbraView::ReportProfile() {
    // The initializer runs once, on the first call. The application object must exist by then, as
    // it becomes the profile's parent.
    static QWebEngineProfile* pProfile = [] {
        // Off the record (no storage name): nothing of the pages is kept on
        // disk. Owned by the application, so it outlives every page.
        auto* p = new QWebEngineProfile(QCoreApplication::instance());
        p->setHttpCacheType(QWebEngineProfile::NoCache);
        p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        p->setSpellCheckEnabled(false);
        p->installUrlSchemeHandler(CReportSchemeHandler::kScheme, new CReportSchemeHandler(p));
        p->setUrlRequestInterceptor(new CNetworkBlocker(p));
        LockDown(p->settings());
        return p;
    }();
    return pProfile;
}

CLumbraView::CLumbraView(QWidget* pParent) : QWebEngineView(pParent) {
    setPage(new QWebEnginePage(ReportProfile(), this));
    LockDown(page()->settings());
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Протокол"));
    m_pPrinter = new CReportPrinter(this);
    connect(this, &QWebEngineView::loadFinished, this, [this](bool) {
        // The load's success is not looked at: a failed load ends the wait as well.
        m_bLoading = false;
        if (m_Pending) {
            // Run after this signal, so that a dialog the command opens does
            // not hold the engine's own handling of the load.
            QTimer::singleShot(0, this, [this] {
                // Checked again because a new load may have begun before the timer fired; the
                // command then stays pending until that load finishes.
                if (!m_bLoading && m_Pending) {
                    std::function<void()> command = std::move(m_Pending);
                    // A moved-from std::function has an unspecified state, so it is emptied
                    // explicitly; the command may itself set m_Pending again.
                    m_Pending = nullptr;
                    // Goes back through WhenLoaded so that a command is dropped if the view has
                    // been blanked meanwhile.
                    WhenLoaded(std::move(command));
                }
            });
        }
    });
}

CLumbraView::~CLumbraView() {
    // The page goes before the view, while its profile still stands.
    m_pPrinter->Abandon();
    delete page();
}

void CLumbraView::OnInitialUpdate() {
    Load(kAboutBlank);
}

std::string CLumbraView::Location() {
    return m_Location;
}

int CLumbraView::Show(const std::string& location) {
    Load(location);
    // Emitted when the load has been started, not when the page is ready.
    emit Shown();
    return 1;
}

void CLumbraView::Load(const std::string& location) {
    // Set before load() is called, so that a command given right after it waits for the new page.
    m_bLoading = true;
    if (location.empty() || location == kAboutBlank) {
        m_Location = kAboutBlank;
        load(QUrl(QString::fromLatin1(kAboutBlank)));
        return;
    }
    QString path = FromUtf8Path(location);
    if (path.startsWith(QLatin1String("file:"))) {
        path = QUrl(path).toLocalFile();
    }
    path = QFileInfo(path).absoluteFilePath();
    m_Location = QUrl::fromLocalFile(path).toEncoded().toStdString();
    load(CReportSchemeHandler::UrlOfFile(path));
}

bool CLumbraView::HasDocument() const {
    return !m_Location.empty() && m_Location != kAboutBlank;
}

void CLumbraView::Print() {
    emit PrintAsked();
}

void CLumbraView::WhenLoaded(std::function<void()> command) {
    if (!HasDocument()) {
        return;
    }
    if (m_bLoading) {
        // There is one slot: a second command given during the load replaces the first.
        m_Pending = std::move(command);
        return;
    }
    command();
}

void CLumbraView::OnFilePrint() {
    WhenLoaded([this] { m_pPrinter->Print(); });
}

void CLumbraView::OnFilePrintPreview() {
    WhenLoaded([this] { m_pPrinter->Preview(); });
}

void CLumbraView::OnFilePageSetup() {
    WhenLoaded([this] { m_pPrinter->PageSetup(); });
}

}  // namespace lumbra
