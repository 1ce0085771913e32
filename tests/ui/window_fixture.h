#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWidget>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/port_map.h"
#include "platform/text.h"
#include "settings/settings_store.h"
#include "tests/sim/sim_process.h"
#include "tests/support/pty_peer.h"
#include "tests/ui/temp_environment.h"
#include "ui/command_ids.h"
#include "ui/dialog_units.h"
#include "ui/lumbra_app.h"
#include "ui/main_frame.h"

// What the window tests share: a scratch settings folder (the user's own
// settings are never touched), ports mapped to pseudo-terminals, the real
// main window started as the program starts it, and waits that keep the
// window's event loop running.

namespace lumbra::test {

// The time this thread has waited, ready to run, for a processor (the
// kernel's scheduler statistics); zero where the kernel keeps none. A check
// that the window is never held subtracts it: that is time a loaded machine
// gave to others, not time the window spent working or blocked.
inline std::chrono::nanoseconds RunnableWait() {
    std::ifstream stat("/proc/thread-self/schedstat");
    long long nRunNs = 0;
    long long nWaitNs = 0;
    return stat >> nRunNs >> nWaitNs ? std::chrono::nanoseconds(nWaitNs)
                                     : std::chrono::nanoseconds(0);
}

// Runs the event loop until pred holds or nMs pass; whether it holds.
inline bool WaitUntil(const std::function<bool()>& pred, int nMs = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

// The plain text of the page, or nothing when the engine does not give it
// within nMs. The engine answers later; what it answers into outlives the
// wait, so a late answer lands nowhere harmful.
inline std::optional<QString> PagePlainText(QWebEnginePage* pPage, int nMs = 2000) {
    auto pText = std::make_shared<std::optional<QString>>();
    pPage->toPlainText([pText](const QString& t) { *pText = t; });
    WaitUntil([&] { return pText->has_value(); }, nMs);
    return *pText;
}

// Types text into a widget key by key, Cyrillic included (QTest::keyClicks
// knows ASCII only).
inline void TypeText(QWidget* pWidget, const QString& text) {
    for (QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, pWidget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, pWidget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// The message box shown now, if any.
inline QMessageBox* ShownBox() {
    for (QWidget* pWidget : QApplication::topLevelWidgets()) {
        auto* pBox = qobject_cast<QMessageBox*>(pWidget);
        if (pBox != nullptr && pBox->isVisible()) {
            return pBox;
        }
    }
    return nullptr;
}

// The modal dialog of type T shown now, if any.
template <typename T>
T* ShownDialog() {
    for (QWidget* pWidget : QApplication::topLevelWidgets()) {
        auto* pDialog = qobject_cast<T*>(pWidget);
        if (pDialog != nullptr && pDialog->isVisible()) {
            return pDialog;
        }
    }
    return nullptr;
}

// Calls answer with the first dialog of type T that shows up within nMs
// (from a timer, so that it runs inside the dialog's own event loop).
template <typename T>
void WhenShown(std::function<void(T*)> answer, int nMs = 10000) {
    auto started = std::chrono::steady_clock::now();
    auto* pTimer = new QTimer(qApp);
    QObject::connect(pTimer, &QTimer::timeout, [pTimer, answer, started, nMs] {
        if (T* pDialog = ShownDialog<T>()) {
            pTimer->stop();
            pTimer->deleteLater();
            answer(pDialog);
        } else if (std::chrono::steady_clock::now() - started > std::chrono::milliseconds(nMs)) {
            pTimer->stop();
            pTimer->deleteLater();
        }
    });
    pTimer->start(20);
}

// With LUMBRA_SCREENSHOT_DIR set, saves the X server's picture of the
// screen there as name.png: the browser view draws through the GPU path,
// which a widget grab does not see.
inline bool ScreenshotsWanted() {
    return !qgetenv("LUMBRA_SCREENSHOT_DIR").isEmpty();
}

inline void SaveScreenshot(const char* name) {
    if (!ScreenshotsWanted()) {
        return;
    }
    const QByteArray dir = qgetenv("LUMBRA_SCREENSHOT_DIR");
    QTest::qWait(300);  // let the browser view paint
    QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    shot.save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

template <typename T>
T* Control(QWidget* pRoot, int nId) {
    return pRoot->findChild<T*>(ControlObjectName(nId));
}

// A scratch environment: settings, data and home folders of their own.
class CWindowEnvironment {
  public:
    CWindowEnvironment() {
        m_Config = m_Env.Point("XDG_CONFIG_HOME", "config");
        m_Env.Point("XDG_DATA_HOME", "data");
        m_Env.Point("HOME", "home");
        PortMap().Reset();
    }
    ~CWindowEnvironment() { PortMap().Reset(); }

    const std::string& Dir() const { return m_Env.Dir(); }
    CSettingsStore Settings() const { return CSettingsStore(); }
    std::string IniText() const { return CTempEnvironment::ReadFile(Settings().FilePath()); }

    // Maps COM n to a device path in the settings, as an operator would.
    void MapPort(int nPort, const std::string& path) { Settings().WritePortPath(nPort, path); }
    // Maps COM 1..6 to pseudo-terminals that stay open for the test.
    void MapPseudoTerminals() {
        for (int n = 1; n <= CPortMap::kListedPorts; ++n) {
            m_Peers.push_back(std::make_unique<CPtyPeer>());
            MapPort(n, m_Peers.back()->SlavePath());
        }
    }
    const std::string& PeerPath(int nPort) const { return m_Peers.at(nPort - 1)->SlavePath(); }
    CPtyPeer& Peer(int nPort) { return *m_Peers.at(nPort - 1); }

  private:
    CTempEnvironment m_Env;
    std::string m_Config;
    std::vector<std::unique_ptr<CPtyPeer>> m_Peers;
};

// COM 1 and COM 2 mapped to the simulator's two lines, and the pane's fields
// as an operator leaves them for a run on it: address 1, serial 40512,
// surname Иванов.
inline void PrepareRunOnSimulator(CWindowEnvironment& env, const CSimProcess& sim) {
    env.MapPort(1, sim.Hm21Path());
    env.MapPort(2, sim.Rg40Path());
    CSettingsStore settings = env.Settings();
    settings.WriteString(kKeyNetNum, "1");
    settings.WriteString(kKeyPriborNo, "40512");
    settings.WriteString(kKeyFamily, "Иванов"_w);
}

// The program's start, as main() does it after the application object.
inline std::unique_ptr<CLumbraApp> StartProgram(const AppOptions& options = {}) {
    auto pApp = std::make_unique<CLumbraApp>(options);
    CMainFrame& frame = pApp->Frame();
    if (!QTest::qWaitForWindowExposed(&frame)) {
        qWarning("the main window was not exposed");
    }
    // No window manager gives the window the keyboard: the test does.
    frame.activateWindow();
    QApplication::setActiveWindow(&frame);
    if (!QTest::qWaitForWindowActive(&frame)) {
        qWarning("the main window did not become active");
    }
    return pApp;
}

}  // namespace lumbra::test
