#pragma once

#include <string>

// The archive root as the archive-directory dialog stores it: without
// trailing separators, so that the mode folder is appended after exactly one.
// Nothing else about the text is checked; the folder need not exist.

namespace lumbra {

// Removes every separator ("/") at the end: "/srv/protocols//" gives
// "/srv/protocols", a text of separators only gives the empty text (the mode
// folders then lie directly below the file-system root).
std::string TrimArchCatalog(std::string text);

}  // namespace lumbra
