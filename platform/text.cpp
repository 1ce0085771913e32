#include "platform/text.h"

#include <iconv.h>

#include <cerrno>

namespace lumbra {

std::string Cp1251ToUtf8(std::string_view cp1251) {
    std::string out;
    out.reserve(cp1251.size() * 2);
    for (char c : cp1251) {
        auto b = static_cast<unsigned char>(c);
        char32_t cp = b;
        if (b >= 0x80) {
            // 0 in the table marks the one byte the code page leaves
            // undefined; below 0x80 every byte, NUL included, is itself.
            cp = text_detail::kCp1251High[b - 0x80];
            cp = cp == 0 ? 0xFFFD : cp;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::string Utf8ToCp1251(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = text_detail::DecodeUtf8(utf8, i);
        int b = cp == 0xFFFFFFFFu ? -1 : text_detail::Cp1251FromCodePoint(cp);
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

std::string Cp866ToCp1251(std::string_view cp866) {
    std::string out;
    out.reserve(cp866.size());
    iconv_t cd = iconv_open("CP1251", "CP866");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // No converter on this system: keep ASCII, mark the rest.
        for (char c : cp866) {
            out.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '?');
        }
        return out;
    }
    // One byte at a time, so that an unmappable byte becomes exactly one '?'
    // and the lengths stay equal.
    for (char c : cp866) {
        char in = c;
        char converted = '?';
        char* pIn = &in;
        char* pOut = &converted;
        size_t inLeft = 1;
        size_t outLeft = 1;
        if (iconv(cd, &pIn, &inLeft, &pOut, &outLeft) == static_cast<size_t>(-1)) {
            converted = '?';
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        out.push_back(converted);
    }
    iconv_close(cd);
    return out;
}

}  // namespace lumbra
