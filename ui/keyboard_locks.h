#pragma once

// The keyboard's lock state from the window system, where it reports one:
// on X11 through the X keyboard extension. Kept apart from the widgets: the
// X headers define names (KeyPress, None, ...) that clash with Qt's.

namespace lumbra {

struct KeyboardLocks {
    bool m_bCaps = false;
    bool m_bNum = false;
    bool m_bScroll = false;
};

// Whether the platform reports the lock state at all.
bool KeyboardLocksAvailable();
// The state now; all off where it is not reported.
KeyboardLocks ReadKeyboardLocks();

}  // namespace lumbra
