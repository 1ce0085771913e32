#pragma once

#include <memory>

#include "ui/app_options.h"

// The application start: the process settings the browser engine needs
// before the application object exists, then (with it) the locale, the module
// directory, the port map from the settings, and the single main window,
// shown maximized.

namespace lumbra {

class CMainFrame;

class CLumbraApp {
  public:
    // Before the QApplication is made: the browser engine's sandbox refuses
    // to run as root, so it is switched off for an effective uid 0 only;
    // the report scheme is registered; the engine's contexts are shared.
    static void PrepareProcess();

    // With the QApplication made: builds and shows the main window.
    explicit CLumbraApp(const AppOptions& options);
    ~CLumbraApp();
    CLumbraApp(const CLumbraApp&) = delete;
    CLumbraApp& operator=(const CLumbraApp&) = delete;

    CMainFrame& Frame() { return *m_pFrame; }
    // Ends the window (and with it the engine, which stops a running worker).
    void DestroyFrame();

  private:
    std::unique_ptr<CMainFrame> m_pFrame;
};

}  // namespace lumbra
