#pragma once

#include <cstdint>
#include <string>

// The records of a properties answer: seven unit records (one per quantity
// group) and eight digit records. Plain values.

namespace lumbra {

inline constexpr int kUnitRecCount = 7;
inline constexpr int kDigitRecCount = 8;

// A unit record of the fixed format: 7 text bytes (code page 866, ending at
// the first zero), 2 status bytes. After the analysis the text bytes hold the
// cleaned Windows-1251 unit, zero-padded.
struct UnitRec {
    static constexpr int kTextBytes = 7;
    static constexpr int kWireSize = 9;
    uint8_t m_Text[kTextBytes] = {};
    uint8_t m_Status[2] = {};
};

// A digit record: the number of decimal digits of a group, 2 status bytes.
struct DigitRec {
    static constexpr int kWireSize = 3;
    uint8_t m_Digits = 0;
    uint8_t m_Status[2] = {};
};

// A unit record of the variable format: the cleaned Windows-1251 unit text and
// 2 status bytes.
struct UnitText {
    std::string m_Text;
    uint8_t m_Status[2] = {};
};

}  // namespace lumbra
