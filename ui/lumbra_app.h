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
    // The engine is kept quiet: its context report is not logged and it
    // draws without the GPU, which a page of text does not need and whose
    // set-up fails loudly on many machines. Logging rules of the user's own
    // (QT_LOGGING_RULES, QT_LOGGING_CONF) and engine flags of the user's own
    // (QTWEBENGINE_CHROMIUM_FLAGS) take the place of the program's.
    static void PrepareProcess();
    // Whether the user gave logging rules of his own.
    static bool UserLoggingRules();

    // With the QApplication made: the toolkit's own dialogs and buttons in
    // the user's language where Qt has a catalogue for it, in Russian
    // otherwise (platform/ui_language.h); without a catalogue they stay
    // English. The program's own texts are never translated.
    static void UseUserLanguage();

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
