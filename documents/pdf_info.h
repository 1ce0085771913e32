#pragma once

#include <string>

// The document information of a protocol's PDF: its title and author, which
// PDF readers show and search by. The browser engine writes a PDF without
// them; they are added to its bytes afterwards as an incremental update (a
// new information dictionary, a cross-reference section for it and a
// trailer appended), which leaves every byte the engine wrote as it was.

namespace lumbra {

// UTF-8.
struct PdfInfo {
    std::string m_Title;
    std::string m_Author;
};

// Appends the update that gives pdf this title and author (an empty one is
// left out); entries of the engine's own dictionary (creator, producer,
// dates) are kept. Returns 0, and
// leaves pdf as it was, when pdf does not end in a classic trailer this can
// read (a cross-reference stream, a damaged file).
int AddPdfInfo(std::string& pdf, const PdfInfo& info);

// A PDF text string for the dictionary: UTF-16BE with its byte-order mark,
// in hexadecimal ("<FEFF0410>" for "А"); bytes that are no UTF-8 count as
// U+FFFD.
std::string PdfTextString(const std::string& utf8);

// The information of a stored protocol's PDF: the file's name without its
// extension as the title ("№40512 M3 19-12-2026"), the surname of its
// signature record as the author (none when it has no such record).
PdfInfo PdfInfoOfProtocol(const std::string& path, const std::string& text);

}  // namespace lumbra
