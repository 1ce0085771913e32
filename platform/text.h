#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The domain keeps text as Windows-1251 bytes in std::string: the devices, the
// protocol files and the byte-wise comparisons need exactly those bytes. Source
// files are UTF-8; a Russian literal is written readably with the suffix _w and
// becomes Windows-1251 at compile time:
//
//     ShowMessage("Нет связи!"_w, MsgIcon::kInformation);
//
// A character that Windows-1251 cannot hold is a compile error.

namespace lumbra {

namespace text_detail {

// Unicode code points of the bytes 0x80..0xFF of Windows-1251; 0 marks the one
// byte (0x98) that the code page leaves undefined.
inline constexpr std::array<char16_t, 128> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457,
    // 0xC0..0xFF: А..я in alphabetical order
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F};

// Windows-1251 byte of a code point, or -1 when the code page has none.
constexpr int Cp1251FromCodePoint(char32_t cp) {
    if (cp < 0x80) {
        return static_cast<int>(cp);
    }
    for (std::size_t i = 0; i < kCp1251High.size(); ++i) {
        if (kCp1251High[i] != 0 && kCp1251High[i] == cp) {
            return static_cast<int>(0x80 + i);
        }
    }
    return -1;
}

// Decodes one UTF-8 sequence at s[i]; advances i. Returns 0xFFFFFFFF on a
// malformed sequence.
constexpr char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    int extra = b0 < 0x80             ? 0
                : (b0 & 0xE0) == 0xC0 ? 1
                : (b0 & 0xF0) == 0xE0 ? 2
                : (b0 & 0xF8) == 0xF0 ? 3
                                      : -1;
    if (extra < 0 || i + extra >= s.size()) {
        ++i;
        return 0xFFFFFFFFu;
    }
    char32_t cp = extra == 0 ? b0 : (b0 & (0x3F >> extra));
    for (int k = 1; k <= extra; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            i += k;
            return 0xFFFFFFFFu;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += extra + 1;
    return cp;
}

template <std::size_t N>
struct Utf8Literal {
    char m_Text[N]{};
    constexpr Utf8Literal(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) {
            m_Text[i] = s[i];
        }
    }
    constexpr std::string_view View() const { return {m_Text, N - 1}; }
};

template <std::size_t N>
constexpr std::size_t Cp1251Length(const Utf8Literal<N>& lit) {
    std::string_view s = lit.View();
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) {
        char32_t cp = DecodeUtf8(s, i);
        if (cp == 0xFFFFFFFFu || Cp1251FromCodePoint(cp) < 0) {
            throw "literal holds a character that Windows-1251 cannot hold";
        }
    }
    return n;
}

template <Utf8Literal L>
struct Cp1251Literal {
    static constexpr std::size_t kLength = Cp1251Length(L);
    static constexpr std::array<char, kLength + 1> kBytes = [] {
        std::array<char, kLength + 1> out{};
        std::string_view s = L.View();
        std::size_t n = 0;
        for (std::size_t i = 0; i < s.size();) {
            out[n++] = static_cast<char>(Cp1251FromCodePoint(DecodeUtf8(s, i)));
        }
        return out;
    }();
};

}  // namespace text_detail

// "Текст"_w: the Windows-1251 bytes of the literal, NUL-terminated, with static
// storage.
template <text_detail::Utf8Literal L>
constexpr const char* operator""_w() {
    return text_detail::Cp1251Literal<L>::kBytes.data();
}

// Windows-1251 to UTF-8; the undefined byte 0x98 becomes U+FFFD.
std::string Cp1251ToUtf8(std::string_view cp1251);

// UTF-8 to Windows-1251; characters the code page cannot hold, and malformed
// sequences, become '?'.
std::string Utf8ToCp1251(std::string_view utf8);

// Code page 866 (the calculator's OEM Cyrillic) to Windows-1251 through iconv.
// Bytes without a Windows-1251 counterpart (the box-drawing characters) become
// '?'; the result has as many bytes as the input.
std::string Cp866ToCp1251(std::string_view cp866);

}  // namespace lumbra

using lumbra::operator""_w;
