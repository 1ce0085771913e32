/*
 * Reads the Caps, Num and Scroll Lock state through the X keyboard extension, using the display
 * connection Qt already holds.
 */
#include "ui/keyboard_locks.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>

namespace lumbra {

namespace {

// Bits of the core keyboard's indicator state, as the X server numbers its
// usual indicators.
constexpr unsigned kCapsBit = 1u << 0;
constexpr unsigned kNumBit = 1u << 1;
constexpr unsigned kScrollBit = 1u << 2;

// Null on any platform plugin but xcb. The connection belongs to Qt and must not be closed here.
Display* X11Display() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    auto* pX11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return pX11 != nullptr ? pX11->display() : nullptr;
}

}  // namespace

bool KeyboardLocksAvailable() {
    return X11Display() != nullptr;
}

KeyboardLocks ReadKeyboardLocks() {
    KeyboardLocks locks;
    Display* pDisplay = X11Display();
    unsigned state = 0;
    // XkbGetIndicatorState returns 0 (Success) when it worked; on failure the defaults, all off,
    // are returned.
    if (pDisplay == nullptr || XkbGetIndicatorState(pDisplay, XkbUseCoreKbd, &state) != 0) {
        return locks;
    }
    locks.m_bCaps = (state & kCapsBit) != 0;
    locks.m_bNum = (state & kNumBit) != 0;
    locks.m_bScroll = (state & kScrollBit) != 0;
    return locks;
}

}  // namespace lumbra
