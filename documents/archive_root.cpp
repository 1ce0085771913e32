/*
 * Strips trailing slashes from the archive root, possibly leaving empty text.
 */
#include "documents/archive_root.h"

namespace lumbra {

std::string TrimArchCatalog(std::string text) {
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

}  // namespace lumbra
