#pragma once

#include <QMainWindow>
#include <QMap>
#include <string>

#include "settings/settings_store.h"
#include "ui/control_pane.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class QToolBar;

// The program's only top-level window: menu bar, toolbar, status bar, and
// the fixed two-row split with the control pane above the report view. It
// owns the report mode and the sound option with their menu items, routes
// every command (menu, toolbar, accelerator) first to the active pane, then
// to itself, then to the application, and keeps the flag that the report
// view has been given a document.

namespace lumbra {

class CLockIndicators;
class CLumbraView;
class CRegisterWindow;

class CMainFrame : public QMainWindow {
    Q_OBJECT

  public:
    static constexpr int kMinClientWidth = 650;

    explicit CMainFrame(const PaneOptions& options = {});
    ~CMainFrame() override;

    // The initial update of both panes, then the activation: at start-up and
    // on the new-document command.
    void OnNewDocument();
    // Shown maximized, the title, the report mode read into the engine.
    void Activate();

    // The frame's operations: Show marks the document as shown.
    int Show(const std::string& location);
    std::string Location();
    void MakeReportPaneActive();

    // Carries out a command as the menu, the toolbar and the accelerators do.
    void OnCommand(int nCommand);

    CControlPane* Pane() const { return m_pPane; }
    CLumbraView* View() const { return m_pView; }
    QAction* Action(int nCommand) const { return m_Actions.value(nCommand); }
    QToolBar* ToolBar() const { return m_pToolBar; }
    QProgressBar* CountdownBar() const { return m_pCountdownBar; }
    QLabel* IdleText() const { return m_pIdleText; }
    // The status bar's note of a start without a usable port (hidden when
    // some port is usable).
    QLabel* PortNote() const { return m_pPortNote; }
    bool DocumentShown() const { return m_bDocumentShown; }
    // The report mode the frame holds (the engine's flag).
    int ReportMode() const;
    // The enable and check rules, applied to every item and button.
    void UpdateCommandUI();

    static QString Title();

  signals:
    // A command reached its handler: "pane", "view", "frame" or "app".
    void CommandRouted(int nCommand, const QString& handler);

  protected:
    void resizeEvent(QResizeEvent* pEvent) override;

  private:
    void BuildPanes(const PaneOptions& options);
    void BuildMenus();
    void BuildToolBar();
    void BuildStatusBar();
    QAction* MakeAction(int nCommand, const QString& text);
    bool ViewCommand(int nCommand);
    bool FrameCommand(int nCommand);
    bool AppCommand(int nCommand);
    void SetReportMode(int nMode);
    void ToggleSound();
    void ShowRegisterWindow();
    void ShowPortSetup();
    void UpdatePortNote();
    void OnCountdown(int nSecondsLeft, int nSecondsTotal);
    void MovePaneFocus(bool bNext);
    bool ViewIsActive() const;

    CSettingsStore m_Settings;
    CControlPane* m_pPane = nullptr;
    CLumbraView* m_pView = nullptr;
    QSplitter* m_pSplitter = nullptr;
    QToolBar* m_pToolBar = nullptr;
    QLabel* m_pIdleText = nullptr;
    QLabel* m_pPortNote = nullptr;
    QProgressBar* m_pCountdownBar = nullptr;
    CLockIndicators* m_pLocks = nullptr;
    CRegisterWindow* m_pRegisterWindow = nullptr;
    QMap<int, QAction*> m_Actions;
    QList<QAction*> m_ToolBarActions;
    bool m_bDocumentShown = false;
    bool m_bShownIsProtocol = true;  // ShownIsProtocol when last shown
    bool m_bViewActive = false;
};

}  // namespace lumbra
