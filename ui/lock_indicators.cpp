/*
 * Keeps three status bar panes in step with the keyboard's lock keys. An event filter on the
 * application object notices key events and activation, and each of them leads to a fresh reading
 * of the whole state, so no state is tracked between events.
 */
#include "ui/lock_indicators.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QStatusBar>

#include "ui/keyboard_locks.h"

namespace lumbra {

namespace {

QLabel* MakePane(QStatusBar* pBar, const QString& widest) {
    auto* pLabel = new QLabel(pBar);
    pLabel->setAlignment(Qt::AlignCenter);
    pLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Room for the text plus 8 pixels is reserved at once, so a pane keeps this width while its
    // text is empty and the bar does not shift.
    pLabel->setMinimumWidth(pLabel->fontMetrics().horizontalAdvance(widest) + 8);
    pBar->addPermanentWidget(pLabel);
    return pLabel;
}

}  // namespace

CLockIndicators::CLockIndicators(QStatusBar* pBar) : QObject(pBar) {
    m_pCaps = MakePane(pBar, QStringLiteral("CAP"));
    m_pNum = MakePane(pBar, QStringLiteral("NUM"));
    m_pScroll = MakePane(pBar, QStringLiteral("SCRL"));
    m_bAvailable = KeyboardLocksAvailable();
    qApp->installEventFilter(this);
    Update();
}

CLockIndicators::~CLockIndicators() {
    qApp->removeEventFilter(this);
}

void CLockIndicators::Update() {
    const KeyboardLocks locks = ReadKeyboardLocks();
    m_pCaps->setText(locks.m_bCaps ? QStringLiteral("CAP") : QString());
    m_pNum->setText(locks.m_bNum ? QStringLiteral("NUM") : QString());
    m_pScroll->setText(locks.m_bScroll ? QStringLiteral("SCRL") : QString());
}

bool CLockIndicators::eventFilter(QObject* pWatched, QEvent* pEvent) {
    switch (pEvent->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        // A lock may have been switched while another program had the keyboard.
        case QEvent::ApplicationActivate:
            // Once per event, for the receiving window only.
            if (pWatched->isWindowType() || pEvent->type() == QEvent::ApplicationActivate) {
                Update();
            }
            break;
        default:
            break;
    }
    // The filter just watches: false lets the event go on to its receiver.
    return false;
}

}  // namespace lumbra
