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

// A typed text (a surname, a serial number) as document text: "&", "<" and
// ">" become "&amp;", "&lt;" and "&gt;", so that it can neither open a tag or
// a comment nor end the record it stands in. A text without them stays byte
// for byte.
inline std::string EscapeTypedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The typed text back out of document text: "&amp;", "&lt;" and "&gt;" are
// decoded in one pass (so "&amp;lt;" gives "&lt;"); everything else, other
// entities included, stays as it is.
inline std::string DecodeTypedText(std::string_view text) {
    static constexpr std::string_view kEntities[][2] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}};
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        bool bDecoded = false;
        for (const auto& entity : kEntities) {
            if (text.substr(i).starts_with(entity[0])) {
                out += entity[1];
                i += entity[0].size();
                bDecoded = true;
                break;
            }
        }
        if (!bDecoded) {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace lumbra
