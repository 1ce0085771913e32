#pragma once

#include <string>

#include "tests/support/child_process.h"

// Reading a PDF back with poppler's tools: its page count and size, and its
// text in UTF-8.

namespace lumbra::test {

struct PdfFacts {
    int m_nPages = -1;
    std::string m_PageSize;  // pdfinfo's "Page size:" value
    std::string m_Title;     // pdfinfo's "Title:" and "Author:", UTF-8
    std::string m_Author;
    std::string m_Text;  // pdftotext, UTF-8
};

inline std::string PdfInfoField(const std::string& info, const std::string& field) {
    size_t at = info.find(field + ":");
    if (at == std::string::npos) {
        return {};
    }
    size_t from = info.find_first_not_of(' ', at + field.size() + 1);
    return info.substr(from, info.find('\n', from) - from);
}

inline PdfFacts ReadPdf(const std::string& path) {
    PdfFacts facts;
    ProcessResult info = RunProcess("/usr/bin/pdfinfo", {path}, {}, {}, 30);
    if (info.m_nExitCode == 0) {
        facts.m_nPages = std::atoi(PdfInfoField(info.m_Out, "Pages").c_str());
        facts.m_PageSize = PdfInfoField(info.m_Out, "Page size");
        facts.m_Title = PdfInfoField(info.m_Out, "Title");
        facts.m_Author = PdfInfoField(info.m_Out, "Author");
    }
    facts.m_Text = RunProcess("/usr/bin/pdftotext", {"-enc", "UTF-8", path, "-"}, {}, {}, 30).m_Out;
    return facts;
}

}  // namespace lumbra::test
