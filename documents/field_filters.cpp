#include "documents/field_filters.h"

namespace lumbra {

namespace {

constexpr int kMaxNetNum = 255;

// The value of a digits-only text, saturated above the largest address so
// that a long text cannot overflow.
int DigitsValue(const std::string& digits) {
    int value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > kMaxNetNum) {
            return kMaxNetNum + 1;
        }
    }
    return value;
}

}  // namespace

std::string FilterPriborNo(const std::string& text) {
    size_t bad = text.find_first_not_of("0123456789");
    return bad == std::string::npos ? text : text.substr(0, bad);
}

std::string FilterNetNum(const std::string& text) {
    std::string digits = FilterPriborNo(text);
    while (DigitsValue(digits) > kMaxNetNum) {
        digits.pop_back();
    }
    return digits;
}

int NetNumValue(const std::string& text) {
    // The leading digits only; values above one byte keep their low byte.
    int value = 0;
    for (char c : FilterPriborNo(text)) {
        value = (value * 10 + (c - '0')) & 0xFFFF;
    }
    return value & 0xFF;
}

}  // namespace lumbra
