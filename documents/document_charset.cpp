/*
 * Finds the declared character set by plain text search, without parsing the HTML. DeclaredCharset
 * lower-cases the head, walks its meta tags and gives the first one that mentions a charset to
 * LabelAt, which cuts out the label.
 */
#include "documents/document_charset.h"

#include <algorithm>
#include <cctype>

namespace lumbra {

namespace {

bool IsLabelChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
           c == ':';
}

// The label after "charset" at at: past white space, "=", white space and
// an opening quote.
std::string LabelAt(std::string_view text, size_t at) {
    auto skipSpace = [&] {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
            ++at;
        }
    };
    skipSpace();
    if (at >= text.size() || text[at] != '=') {
        return {};
    }
    ++at;
    skipSpace();
    if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
        ++at;
    }
    size_t end = at;
    while (end < text.size() && IsLabelChar(text[end])) {
        ++end;
    }
    // With no label character here, end equals at and the result is empty, which the caller turns
    // into the default.
    return std::string(text.substr(at, end - at));
}

}  // namespace

std::string DeclaredCharset(std::string_view document) {
    std::string head(document.substr(0, kCharsetScanBytes));
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (size_t meta = head.find("<meta"); meta != std::string::npos;
         meta = head.find("<meta", meta + 1)) {
        // A tag cut off by the scan limit has no closing bracket; find then gives npos and the tag
        // ends with head.
        const size_t end = std::min(head.find('>', meta), head.size());
        const std::string_view tag = std::string_view(head).substr(meta, end - meta);
        const size_t at = tag.find("charset");
        if (at == std::string::npos) {
            continue;
        }
        std::string label = LabelAt(tag, at + 7);
        // The first tag with the word decides, even when its label is empty.
        return label.empty() ? kDefaultCharset : label;
    }
    return kDefaultCharset;
}

}  // namespace lumbra
