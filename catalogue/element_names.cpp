/*
 * Searches a name table in order and returns the first byte-for-byte match; null entries never
 * match.
 */
#include "catalogue/element_names.h"

namespace lumbra {

int FindElementName(std::string_view name, const char* const* pList, int nCount) {
    if (pList == nullptr) {
        return -1;
    }
    for (int i = 0; i < nCount; ++i) {
        if (pList[i] != nullptr && name == std::string_view(pList[i])) {
            return i;
        }
    }
    return -1;
}

}  // namespace lumbra
