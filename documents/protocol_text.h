#pragma once

#include <string>
#include <string_view>

// Small text operations on protocol documents (Windows-1251 bytes).

namespace lumbra {

// Removes every occurrence of part, in one pass (a stored file may hold
// megabytes between two markers).
inline void EraseAll(std::string& text, std::string_view part) {
    if (part.empty()) {
        return;
    }
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, from)) {
        out.append(text, from, at - from);
        from = at + part.size();
    }
    if (from == 0) {
        return;
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

inline constexpr std::string_view kNbsp = "&nbsp;";

// nTimes copies of "&nbsp;".
inline std::string Nbsp(int nTimes) {
    std::string out;
    for (int i = 0; i < nTimes; ++i) {
        out += kNbsp;
    }
    return out;
}

}  // namespace lumbra
