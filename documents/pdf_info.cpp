/*
 * Adds a title and an author to a finished PDF by appending an incremental update, so the bytes
 * already there stay as they are. AddPdfInfo reads the last trailer for the size, the root and the
 * information dictionary, then appends one object, a cross-reference table for it and a trailer
 * that points back to the previous table. The offsets written are byte positions in the final
 * file, so the pieces must be built in file order. PdfInfoOfProtocol supplies the values from a
 * protocol's path and text.
 */
#include "documents/pdf_info.h"

#include <charconv>
#include <cstdio>
#include <string_view>

#include "documents/report_editor.h"
#include "platform/text.h"

namespace lumbra {

namespace {

// PDF counts the null byte as white space but not the vertical tab, so isspace would not fit.
bool IsPdfSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// The number that follows key in dict ("/Size 12"), or -1.
long NumberAfter(std::string_view dict, std::string_view key, size_t* pEnd = nullptr) {
    size_t at = dict.find(key);
    while (at != std::string_view::npos) {
        size_t from = at + key.size();
        // "/Size" must not match "/SizeX".
        if (from < dict.size() && IsPdfSpace(dict[from])) {
            while (from < dict.size() && IsPdfSpace(dict[from])) {
                ++from;
            }
            long value = -1;
            auto [pEndChar, ec] =
                std::from_chars(dict.data() + from, dict.data() + dict.size(), value);
            // A negative number is refused too, which keeps -1 free to mean "not found".
            if (ec == std::errc() && value >= 0) {
                if (pEnd != nullptr) {
                    *pEnd = static_cast<size_t>(pEndChar - dict.data());
                }
                return value;
            }
            return -1;
        }
        at = dict.find(key, at + 1);
    }
    return -1;
}

// A reference "n g R" after key in dict: n and g, or false.
bool ReferenceAfter(std::string_view dict, std::string_view key, long& nObject, long& nGeneration) {
    size_t end = 0;
    // For "/Info 5 0 R" this reads 5 and leaves end just behind it, where the generation is read
    // next.
    nObject = NumberAfter(dict, key, &end);
    if (nObject < 0) {
        return false;
    }
    while (end < dict.size() && IsPdfSpace(dict[end])) {
        ++end;
    }
    long gen = -1;
    auto [pNext, ec] = std::from_chars(dict.data() + end, dict.data() + dict.size(), gen);
    if (ec != std::errc() || gen < 0) {
        return false;
    }
    size_t r = static_cast<size_t>(pNext - dict.data());
    while (r < dict.size() && IsPdfSpace(dict[r])) {
        ++r;
    }
    if (r >= dict.size() || dict[r] != 'R') {
        return false;
    }
    nGeneration = gen;
    return true;
}

// The inside of the dictionary of object n g ("1 0 obj << ... >> endobj"),
// found at the start of a line; empty when it is not there.
std::string DictionaryOfObject(const std::string& pdf, long nObject, long nGeneration) {
    const std::string head = std::to_string(nObject) + " " + std::to_string(nGeneration) + " obj";
    for (size_t at = pdf.find(head); at != std::string::npos; at = pdf.find(head, at + 1)) {
        // A search for "1 0 obj" also hits inside "11 0 obj"; only a hit at the start of a line is
        // the object itself.
        if (at != 0 && pdf[at - 1] != '\n' && pdf[at - 1] != '\r') {
            continue;
        }
        size_t open = pdf.find("<<", at + head.size());
        size_t endobj = pdf.find("endobj", at + head.size());
        // An opening found beyond endobj belongs to a later object.
        if (open == std::string::npos || endobj == std::string::npos || open > endobj) {
            return {};
        }
        // Searching backwards from endobj takes the outermost closing, so nested dictionaries stay
        // inside the result.
        size_t close = pdf.rfind(">>", endobj);
        if (close == std::string::npos || close < open) {
            return {};
        }
        return pdf.substr(open + 2, close - open - 2);
    }
    return {};
}

// Writes one unit as four hex digits, high byte first, as the FEFF mark in front of the text
// announces.
void AppendUtf16(std::string& hex, unsigned unit) {
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", unit & 0xFFFF);
    hex += digits;
}

}  // namespace

// The text goes out as a hex string, so parentheses and backslashes in it need no escaping.
std::string PdfTextString(const std::string& utf8) {
    std::string hex = "<FEFF";
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        unsigned c = p[i];
        // Stays the replacement character unless the bytes decode properly; a bad byte is then
        // skipped alone and decoding resumes at the next one.
        unsigned code = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            code = c;
        } else if ((c >> 5) == 0x6 || (c >> 4) == 0xE || (c >> 3) == 0x1E) {
            len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
            unsigned value = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
            bool bGood = i + len <= n;
            for (size_t k = 1; bGood && k < len; ++k) {
                bGood = (p[i + k] & 0xC0) == 0x80;
                value = (value << 6) | (p[i + k] & 0x3F);
            }
            // The smallest code each length may carry, indexed by len: C0 80 decodes to 0, below
            // 0x80, and is refused as overlong.
            const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
            if (bGood && value >= least[len] && value <= 0x10FFFF &&
                !(value >= 0xD800 && value <= 0xDFFF)) {
                code = value;
            } else {
                len = 1;
            }
        }
        i += len;
        if (code >= 0x10000) {
            // Codes above 0xFFFF need a surrogate pair: 0x1F600 leaves 0xF600, which gives D83D
            // and DE00.
            code -= 0x10000;
            AppendUtf16(hex, 0xD800 + (code >> 10));
            AppendUtf16(hex, 0xDC00 + (code & 0x3FF));
        } else {
            AppendUtf16(hex, code);
        }
    }
    return hex + ">";
}

int AddPdfInfo(std::string& pdf, const PdfInfo& info) {
    // The last startxref is the valid one in a file that was already updated incrementally. Each
    // return of 0 below comes before pdf is touched.
    const size_t startxref = pdf.rfind("startxref");
    const size_t trailer = pdf.rfind("trailer", startxref);
    if (startxref == std::string::npos || trailer == std::string::npos) {
        return 0;
    }
    const std::string_view tail(pdf.data() + startxref, pdf.size() - startxref);
    long nPrev = -1;
    {
        size_t from = std::string_view("startxref").size();
        while (from < tail.size() && IsPdfSpace(tail[from])) {
            ++from;
        }
        auto [pEnd, ec] = std::from_chars(tail.data() + from, tail.data() + tail.size(), nPrev);
        // The table lies before its trailer, so an offset at or beyond the trailer cannot be
        // right.
        if (ec != std::errc() || nPrev < 0 || static_cast<size_t>(nPrev) >= trailer) {
            return 0;
        }
    }
    const std::string_view dict(pdf.data() + trailer, startxref - trailer);
    const long nSize = NumberAfter(dict, "/Size");
    long nRoot = 0;
    long nRootGen = 0;
    if (nSize <= 0 || !ReferenceAfter(dict, "/Root", nRoot, nRootGen)) {
        return 0;
    }
    // The engine's dictionary is redefined under its own number, with its
    // entries kept; without one a new object takes the next number.
    long nInfo = nSize;
    long nInfoGen = 0;
    std::string kept;
    long nSizeAfter = nSize + 1;
    if (ReferenceAfter(dict, "/Info", nInfo, nInfoGen)) {
        kept = DictionaryOfObject(pdf, nInfo, nInfoGen);
        if (kept.find("/Title") != std::string::npos || kept.find("/Author") != std::string::npos) {
            kept.clear();  // never two entries of one name
        }
        // Redefining an object uses no new number. With /Size 12 and /Info 3 0 R, object 3 is
        // written again and the size stays 12; without /Info, object 12 is added and the size
        // becomes 13.
        nSizeAfter = nSize;
    } else {
        // The failed ReferenceAfter has already written to nInfo, for example -1 when there is no
        // /Info, so both numbers are set again.
        nInfo = nSize;
        nInfoGen = 0;
    }
    std::string id;
    // The new trailer is the one readers start from, so the file identifier is carried over, up to
    // its closing bracket.
    if (size_t at = dict.find("/ID"); at != std::string_view::npos) {
        size_t close = dict.find(']', at);
        if (close != std::string_view::npos) {
            id = "\n" + std::string(dict.substr(at, close + 1 - at));
        }
    }

    std::string update;
    // The object must start on its own line; the added line break is counted in nObjectAt below.
    if (!pdf.empty() && pdf.back() != '\n') {
        update += "\n";
    }
    const size_t nObjectAt = pdf.size() + update.size();
    update += std::to_string(nInfo) + " " + std::to_string(nInfoGen) + " obj\n<<";
    if (!info.m_Title.empty()) {
        update += "/Title " + PdfTextString(info.m_Title) + "\n";
    }
    if (!info.m_Author.empty()) {
        update += "/Author " + PdfTextString(info.m_Author) + "\n";
    }
    update += kept + ">>\nendobj\n";
    const size_t nXrefAt = pdf.size() + update.size();
    char entry[32];
    // A table entry must be exactly 20 bytes: ten digits, a space, five digits, a space, n, and a
    // two-byte line end made of a space and a line feed.
    std::snprintf(entry, sizeof entry, "%010zu %05ld n \n", nObjectAt, nInfoGen);
    update += "xref\n" + std::to_string(nInfo) + " 1\n" + entry;
    update += "trailer\n<</Size " + std::to_string(nSizeAfter) + "\n/Root " +
              std::to_string(nRoot) + " " + std::to_string(nRootGen) + " R\n/Info " +
              std::to_string(nInfo) + " " + std::to_string(nInfoGen) + " R\n/Prev " +
              std::to_string(nPrev) + id + ">>\nstartxref\n" + std::to_string(nXrefAt) +
              "\n%%EOF\n";
    pdf += update;
    return 1;
}

PdfInfo PdfInfoOfProtocol(const std::string& path, const std::string& text) {
    PdfInfo info;
    const size_t slash = path.rfind('/');
    info.m_Title = slash == std::string::npos ? path : path.substr(slash + 1);
    // A dot at the very start is no extension, so the name ".htm" stays whole while "12.htm"
    // becomes "12".
    if (size_t dot = info.m_Title.rfind('.'); dot != std::string::npos && dot != 0) {
        info.m_Title.erase(dot);
    }
    FamilyRecord family = FindFamily(text);
    if (family.m_Kind != FamilyKind::kNone) {
        // The protocol text is Windows-1251, while PdfTextString decodes UTF-8.
        info.m_Author = Cp1251ToUtf8(family.m_Family);
    }
    return info;
}

}  // namespace lumbra
