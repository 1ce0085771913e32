#pragma once

// Sets the X server's Caps Lock state, as a key press would, for the tests of
// the lock indicators. False where the window system is not X11.

namespace lumbra::test {

bool SetCapsLock(bool bOn);

}  // namespace lumbra::test
