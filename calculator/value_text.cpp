#include "calculator/value_text.h"

#include <algorithm>
#include <bit>
#include <charconv>

#include "calculator/element_descriptor.h"

namespace lumbra {

namespace {

uint32_t LittleEndian32(const uint8_t value[4]) {
    return static_cast<uint32_t>(value[0]) | static_cast<uint32_t>(value[1]) << 8 |
           static_cast<uint32_t>(value[2]) << 16 | static_cast<uint32_t>(value[3]) << 24;
}

template <typename T>
std::string IntegerText(T n) {
    char buf[32];
    auto result = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(buf, result.ptr);
}

// Fixed notation with a given precision, always with a full stop: to_chars
// does not follow the process locale, which a desktop program may have set to
// one with a decimal comma.
std::string FixedText(float f, int nPrecision) {
    char buf[96];
    auto result = std::to_chars(buf, buf + sizeof buf, static_cast<double>(f),
                                std::chars_format::fixed, nPrecision);
    if (result.ec != std::errc()) {
        return "0";
    }
    return std::string(buf, result.ptr);
}

std::string NumberText(const uint8_t value[4], int nWidth, uint8_t type) {
    const uint32_t raw = LittleEndian32(value);
    switch (nWidth) {
        case 1:
            return IntegerText(static_cast<int>(static_cast<int8_t>(value[0])));
        case 2:
            return IntegerText(static_cast<int>(static_cast<int16_t>(raw & 0xFFFF)));
        case 4:
            if (IsFlowType(type)) {
                return FixedText(std::bit_cast<float>(raw), 6);
            }
            if (type == kTypeDI) {
                return FixedText(std::bit_cast<float>(raw), 2);
            }
            return IntegerText(static_cast<int32_t>(raw));
        default:  // 0 and 3: what the zero-padded bytes hold, unsigned
            return IntegerText(raw);
    }
}

}  // namespace

std::string RenderValueText(const uint8_t value[4], int nWidth, int nDigits, uint8_t type) {
    if (nWidth < 0 || nWidth > 4) {
        return {};
    }
    std::string text = NumberText(value, nWidth, type);
    const bool bNegative = text.find('-') != std::string::npos;
    std::erase(text, '-');
    if (nDigits > 0) {
        // The calculator's digits normally fit in the width; when they do not
        // (a 1-byte value with 2 digits), pad to the digits instead, so that
        // raw 5 reads 0.05 rather than 0.5.
        const std::size_t padTo = static_cast<std::size_t>(std::max(nWidth, nDigits));
        if (text.size() < padTo) {
            text.insert(0, padTo - text.size(), '0');
        }
        const std::size_t point =
            text.size() > static_cast<std::size_t>(nDigits) ? text.size() - nDigits : 0;
        text.insert(point, 1, '.');
        if (text.front() == '.') {
            text.insert(0, 1, '0');
        }
    }
    if (bNegative) {
        text.insert(0, 1, '-');
    }
    return text;
}

}  // namespace lumbra
