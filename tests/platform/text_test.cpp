#include "platform/text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace lumbra {
namespace {

// What the system's converter makes of one Windows-1251 byte, as UTF-8.
std::string IconvCp1251ToUtf8(unsigned char byte) {
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    char in = static_cast<char>(byte);
    char out[8] = {};
    char* pIn = &in;
    char* pOut = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    size_t r = iconv(cd, &pIn, &inLeft, &pOut, &outLeft);
    iconv_close(cd);
    return r == static_cast<size_t>(-1) ? std::string() : std::string(out, pOut);
}

TEST(Text, LiteralIsWindows1251AtCompileTime) {
    constexpr const char* text = "Повтор №1!"_w;
    EXPECT_EQ(std::string(text), std::string("\xCF\xEE\xE2\xF2\xEE\xF0 \xB9"
                                             "1!"));
    EXPECT_EQ(std::string("ЁёАЯая"_w), std::string("\xA8\xB8\xC0\xDF\xE0\xFF"));
    EXPECT_EQ(std::string("plain ASCII\r\n"_w), "plain ASCII\r\n");
}

TEST(Text, TableAgreesWithTheSystemConverterForEveryByte) {
    for (int b = 0x80; b <= 0xFF; ++b) {
        std::string expected = IconvCp1251ToUtf8(static_cast<unsigned char>(b));
        if (expected.empty()) {
            continue;  // 0x98, undefined in the code page
        }
        std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(Cp1251ToUtf8(byte), expected) << "byte " << b;
        EXPECT_EQ(Utf8ToCp1251(expected), byte) << "byte " << b;
    }
}

// Every byte but the undefined 0x98 comes back through UTF-8 as it was; NUL
// and the rest of ASCII are themselves in both.
TEST(Text, EveryDefinedByteSurvivesTheRoundTrip) {
    for (int b = 0; b <= 0xFF; ++b) {
        if (b == 0x98) {
            continue;
        }
        const std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(byte)), byte) << "byte " << b;
        if (b < 0x80) {
            EXPECT_EQ(Cp1251ToUtf8(byte), byte) << "byte " << b;
        }
    }
    const std::string withNul("\xCF\0\xEE", 3);
    EXPECT_EQ(Cp1251ToUtf8(withNul), std::string("\xD0\x9F\0\xD0\xBE", 5));
    EXPECT_EQ(Utf8ToCp1251(std::string("\xD0\x9F\0\xD0\xBE", 5)), withNul);
}

TEST(Text, UnmappableAndMalformedBecomeQuestionMarks) {
    EXPECT_EQ(Utf8ToCp1251("a\xE4\xB8\xAD"
                           "b"),
              "a?b");                      // a CJK character
    EXPECT_EQ(Utf8ToCp1251("\xD0"), "?");  // truncated sequence
    EXPECT_EQ(Utf8ToCp1251("\xFF\xFE"), "??");
    EXPECT_EQ(Cp1251ToUtf8("\x98"), "\xEF\xBF\xBD");
}

TEST(Text, Cp866ToCp1251KeepsTheLength) {
    // "м" is 0xAC in code page 866 and 0xEC in Windows-1251; "М" 0x8C -> 0xCC;
    // box drawing 0xB0 has no counterpart.
    EXPECT_EQ(Cp866ToCp1251("\xAC"
                            "3"),
              "\xEC"
              "3");
    EXPECT_EQ(Cp866ToCp1251(" \x8C\xB0"), " \xCC?");
    EXPECT_EQ(Cp866ToCp1251(std::string("a\0b", 3)), std::string("a\0b", 3));
}

}  // namespace
}  // namespace lumbra
