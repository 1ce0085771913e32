#pragma once

#include <cstdint>

// An element descriptor of the calculator: a 32-bit code whose low byte is the
// element type, and the width of the element's value in a data answer. On the
// wire 6 bytes: the code, then the width, both low byte first.

namespace lumbra {

struct ElementDescriptor {
    static constexpr uint32_t kEmptyCode = 0xFFFFFFFFu;
    static constexpr uint16_t kEmptyWidth = 0xFFFF;
    static constexpr int kWireSize = 6;

    uint32_t m_Code = kEmptyCode;
    uint16_t m_Width = kEmptyWidth;

    uint8_t Type() const { return static_cast<uint8_t>(m_Code & 0xFF); }
    bool IsEmpty() const { return m_Code == kEmptyCode; }
};

// Element types that have a slot: 0x00..0x2B are slots 0..43 themselves, the
// fault flags and the additional inputs 0x4D..0x52 are slots 44..49.
inline constexpr int kSlotCount = 50;

// The slot of an element type, or -1 for a type the program does not handle
// (0x2C..0x4C, 0x53..0xFF).
inline constexpr int SlotOfType(uint8_t type) {
    if (type <= 0x2B) {
        return type;
    }
    if (type >= 0x4D && type <= 0x52) {
        return 44 + (type - 0x4D);
    }
    return -1;
}

// The fault-flag elements НС.1, НС.2, НСв2.1, НСв2.2 (slots 44..47) are
// reported in a group read but never asked for in the active group.
inline constexpr bool IsFaultFlagType(uint8_t type) {
    return type >= 0x4D && type <= 0x50;
}

// Element types of the floating-point flows G1.1..G3.1 and G1.2..G3.2, and of
// the additional input DI, whose 4-byte values are IEEE single-precision.
inline constexpr bool IsFlowType(uint8_t type) {
    return (type >= 0x13 && type <= 0x15) || (type >= 0x29 && type <= 0x2B);
}
inline constexpr uint8_t kTypeDI = 0x51;

}  // namespace lumbra
