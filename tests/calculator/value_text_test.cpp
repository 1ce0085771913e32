/*
 * Runs a table of raw value bytes, widths, digit counts and types through RenderValueText and
 * compares each result with a fixed string. Render turns a row's number into the four-byte field
 * the function reads, so rows can be written as plain integers or as FloatBits of a float. A
 * second test covers widths larger than that field.
 */
#include "calculator/value_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace lumbra {
namespace {

struct TextCase {
    int m_Width;
    int m_Digits;
    uint8_t m_Type;
    uint32_t m_Raw;  // little-endian into the 4 value bytes, zero beyond the width
    const char* m_Text;
};

// Keeps the bit pattern, not the value: FloatBits(1.5f) is 0x3FC00000, which the row with type
// 0x16 renders as 1069547520.
uint32_t FloatBits(float f) {
    return std::bit_cast<uint32_t>(f);
}

std::string Render(const TextCase& c) {
    uint8_t value[4];
    for (int i = 0; i < 4; ++i) {
        // Raw 0x8000 with width 2 becomes 00 80 00 00.
        value[i] = i < c.m_Width ? static_cast<uint8_t>(c.m_Raw >> (8 * i)) : 0;
    }
    return RenderValueText(value, c.m_Width, c.m_Digits, c.m_Type);
}

// Widths 1, 2 and 4 are signed, but at width 3 0xFFFFFF is 16777215. At width 4 a number with a
// decimal point is padded to at least four digits: 5 with one digit gives 000.5, while 7 at width
// 2 gives 0.7.
TEST(ValueText, Examples) {
    const TextCase cases[] = {
        {4, 3, 0x03, 12345, "12.345"},
        {4, 3, 0x03, 5, "0.005"},
        {4, 3, 0x03, static_cast<uint32_t>(-5), "-0.005"},
        {4, 3, 0x03, 1000, "1.000"},
        {4, 1, 0x03, 5, "000.5"},
        {4, 1, 0x03, 12345, "1234.5"},
        {4, 2, 0x03, 543, "05.43"},
        {2, 1, 0x00, 7, "0.7"},
        {1, 0, 0x00, 0xFF, "-1"},
        {4, 0, 0x13, FloatBits(1.5f), "1.500000"},
        {4, 0, 0x51, FloatBits(2.25f), "2.25"},
        // More of the same rules.
        {4, 0, 0x03, 12345, "12345"},
        {4, 0, 0x03, 0x80000000u, "-2147483648"},
        {4, 3, 0x03, 0, "0.000"},
        {4, 4, 0x03, 12345, "1.2345"},
        {4, 5, 0x03, 12345, "0.12345"},
        {2, 2, 0x00, 0x8000, "-327.68"},
        {2, 0, 0x00, 0xFFFF, "-1"},
        {2, 2, 0x00, 7, "0.07"},
        {1, 1, 0x00, 0x80, "-12.8"},
        {1, 1, 0x00, 5, "0.5"},
        {3, 0, 0x00, 0xFFFFFF, "16777215"},
        {3, 2, 0x00, 5, "0.05"},
        {0, 0, 0x00, 0, "0"},
        {0, 2, 0x00, 0, "0.00"},
        {4, 0, 0x2B, FloatBits(-0.25f), "-0.250000"},
        {4, 0, 0x29, FloatBits(1234.5f), "1234.500000"},
        {4, 0, 0x51, FloatBits(-3.5f), "-3.50"},
        {4, 0, 0x16, FloatBits(1.5f), "1069547520"},  // not a flow: an integer
        // Digits above the width: the point is placed by the digits.
        {1, 2, 0x00, 5, "0.05"},
        {1, 3, 0x00, 0xFB, "-0.005"},
        {2, 3, 0x00, 42, "0.042"},
        {1, 2, 0x00, 100, "1.00"},
    };
    for (const TextCase& c : cases) {
        // The type is cast because a uint8_t would be streamed as a character.
        EXPECT_EQ(Render(c), c.m_Text) << "width " << c.m_Width << " digits " << c.m_Digits
                                       << " type " << int(c.m_Type) << " raw " << c.m_Raw;
    }
}

TEST(ValueText, WidthBeyondTheValueFieldHasNoText) {
    const uint8_t value[4] = {1, 2, 3, 4};
    EXPECT_EQ(RenderValueText(value, 5, 0, 0x03), "");
    EXPECT_EQ(RenderValueText(value, 65535, 3, 0x03), "");
}

}  // namespace
}  // namespace lumbra
