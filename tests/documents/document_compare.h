/*
 * Compares the raw bytes and converts to UTF-8 just for the failure text. SameDocument finds the
 * first difference, LineAround cuts the line at that offset out of each document, and Visible
 * makes it printable.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

// Byte-for-byte comparison of two documents that, on a mismatch, prints the
// first differing line of each (in UTF-8, with tabs and line ends shown) and
// the offset and bytes where they part.

namespace lumbra::test {

inline std::string Visible(const std::string& cp1251) {
    std::string out;
    // Bytes of multi-byte UTF-8 characters are 0x80 or above, so none is mistaken for a tab or
    // line end.
    for (char c : Cp1251ToUtf8(cp1251)) {
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

inline std::string LineAround(const std::string& text, size_t at) {
    // Searching from at - 1 keeps a difference on a line end with the line it closes: in
    // "ab\ncd\n", offset 5 gives "cd\n".
    size_t from = text.rfind('\n', at == 0 ? 0 : at - 1);
    from = from == std::string::npos ? 0 : from + 1;
    size_t to = text.find('\n', at);
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from + 1);
}

inline ::testing::AssertionResult SameDocument(const std::string& expected,
                                               const std::string& actual) {
    if (expected == actual) {
        return ::testing::AssertionSuccess();
    }
    size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
        ++at;
    }
    char bytes[64];
    // A document that ended early shows 0x00: "abc" against "ab" parts at offset 2 with 0x63 and
    // 0x00, and the sizes tell this from a real zero byte.
    std::snprintf(bytes, sizeof bytes, "expected byte 0x%02X, actual byte 0x%02X",
                  at < expected.size() ? static_cast<unsigned char>(expected[at]) : 0u,
                  at < actual.size() ? static_cast<unsigned char>(actual[at]) : 0u);
    return ::testing::AssertionFailure()
           << "documents differ at offset " << at << " (" << bytes << "; sizes " << expected.size()
           << " and " << actual.size()
           << ")\n  expected line: " << Visible(LineAround(expected, at))
           << "\n  actual line:   " << Visible(LineAround(actual, at));
}

}  // namespace lumbra::test
