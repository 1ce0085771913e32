#pragma once

// The program's locale, set once at start-up before any thread exists: the
// user's language and character classes (so the operating system's error
// texts come in the user's language), but the "C" conventions for numbers,
// so that every value written into a protocol, a frame or a setting keeps its
// decimal point whatever the user's locale says.

namespace lumbra {

void UseUserLocale();

}  // namespace lumbra
