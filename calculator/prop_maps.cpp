/*
 * Reduces a raw unit text to a compact program string; with no zero byte, find returns npos and
 * everything stays.
 */
#include "calculator/prop_maps.h"

#include "platform/text.h"

namespace lumbra {

std::string CleanUnitText(std::string_view cp866) {
    std::string_view text = cp866.substr(0, cp866.find('\0'));
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
        if (c != ' ') {
            kept.push_back(c);
        }
    }
    return Cp866ToCp1251(kept);
}

}  // namespace lumbra
