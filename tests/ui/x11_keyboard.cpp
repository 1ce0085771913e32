/*
 * Sets the Caps Lock state directly in the X server over Qt's own connection, and returns false on
 * any platform but xcb.
 */
#include "tests/ui/x11_keyboard.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>

namespace lumbra::test {

bool SetCapsLock(bool bOn) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return false;
    }
    auto* pX11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* pDisplay = pX11 != nullptr ? pX11->display() : nullptr;
    if (pDisplay == nullptr) {
        return false;
    }
    const bool bDone = XkbLockModifiers(pDisplay, XkbUseCoreKbd, LockMask, bOn ? LockMask : 0);
    // Waits until the server has processed the request queued above.
    XSync(pDisplay, False);
    return bDone;
}

}  // namespace lumbra::test
