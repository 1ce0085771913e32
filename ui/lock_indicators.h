#pragma once

#include <QObject>

class QLabel;
class QStatusBar;

// The status bar's indicators for Caps Lock, Num Lock and Scroll Lock
// ("CAP", "NUM", "SCRL"), where the platform reports the keyboard's lock
// state (the X keyboard extension); elsewhere the panes stay empty. They are
// brought up to date when a key goes down or up and when the program becomes
// active, never by polling.

namespace lumbra {

class CLockIndicators : public QObject {
    Q_OBJECT

  public:
    explicit CLockIndicators(QStatusBar* pBar);
    ~CLockIndicators() override;

    // Whether the platform reports the lock state.
    bool Available() const { return m_bAvailable; }
    void Update();

  protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

  private:
    QLabel* m_pCaps;
    QLabel* m_pNum;
    QLabel* m_pScroll;
    bool m_bAvailable = false;
};

}  // namespace lumbra
