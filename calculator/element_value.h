#pragma once

#include <cstdint>
#include <string>

// One element's value as taken from a data answer, with the unit text and the
// decimal digits from the properties answer.

namespace lumbra {

struct ElementValue {
    static constexpr int kValueBytes = 4;

    uint8_t m_Value[kValueBytes] = {0, 0, 0, 0};  // low byte first, zero beyond the width
    uint8_t m_Status1 = 0;
    uint8_t m_Status2 = 0;  // a code
    uint8_t m_Width = 0;
    uint8_t m_Digits = 0;
    std::string m_Unit;  // Windows-1251
};

}  // namespace lumbra
