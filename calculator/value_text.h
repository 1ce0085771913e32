#pragma once

#include <cstdint>
#include <string>

// The text of an element value as the protocol and the report show it: the raw
// value bytes read by their width (and, for 4-byte values, by the element
// type), then the decimal point put in by the number of digits.

namespace lumbra {

// value: 4 bytes, low byte first, zero beyond nWidth. Widths 1, 2 and 4 are
// signed (4-byte flows print "%f", DI "%.2f"); widths 0 and 3 read the 4 bytes
// unsigned. Widths above 4 are not values this function can render: it
// returns an empty text.
std::string RenderValueText(const uint8_t value[4], int nWidth, int nDigits, uint8_t type);

}  // namespace lumbra
