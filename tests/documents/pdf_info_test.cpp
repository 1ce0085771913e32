/*
 * Checks that a title and author can be added to a finished PDF and that an independent reader
 * finds them. SmallPdf builds a minimal file by hand, AddPdfInfo changes it in place, and
 * PdfInfoOf runs the pdfinfo tool on the result. Further tests cover input that must stay
 * untouched, the encoding of text strings, and the values taken from a protocol.
 */
#include "documents/pdf_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/documents/protocol_files.h"
#include "tests/documents/temp_folder.h"
#include "tests/support/child_process.h"
#include "tests/ui/pdf_tools.h"

namespace lumbra {
namespace {

// A one-page PDF with a classic cross-reference table, as the browser engine
// writes it: objects, xref, trailer. infoBody is the inside of the
// information dictionary (object 1), none when empty.
std::string SmallPdf(const std::string& infoBody) {
    // Position gives the object number: the first entry is object 1, the catalogue is object 2.
    // The references inside the entries and in the trailer depend on this order.
    std::vector<std::string> objects = {
        "<<" + infoBody + ">>",
        "<</Type /Catalog /Pages 3 0 R>>",
        "<</Type /Pages /Kids [4 0 R] /Count 1>>",
        "<</Type /Page /Parent 3 0 R /MediaBox [0 0 595 842]>>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it points at the object's number.
        // The first one is 9, the length of the header line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // Five entries: the free entry 0 and the four objects. The format fixes an entry at 20 bytes,
    // which is why each ends in a space and a newline.
    pdf += "xref\n0 5\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<</Size 5\n/Root 2 0 R";
    // With an empty infoBody object 1 is still written, but the trailer does not point to it, so
    // the file has no information dictionary.
    pdf += infoBody.empty() ? "" : "\n/Info 1 0 R";
    pdf += ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF";
    return pdf;
}

// pdfinfo's view of the file, and whether it found the file sound.
std::string PdfInfoOf(const std::string& pdf, bool& bSound) {
    test::CTempFolder folder;
    const std::string path = folder / "info.pdf";
    test::WriteFile(path, pdf);
    test::ProcessResult result = test::RunProcess("/usr/bin/pdfinfo", {path}, {}, {}, 30);
    // The exit code alone is not enough: pdfinfo can repair a damaged file, complain on its error
    // stream and still succeed.
    bSound = result.m_nExitCode == 0 && result.m_Err.empty();
    return result.m_Out;
}

TEST(PdfInfo, PopplerReadsTheTitleAndAuthorAndTheEnginesEntriesStay) {
    for (const std::string& body :
         {std::string("/Creator (Chromium)\n/Producer (Skia/PDF m102)"), std::string()}) {
        SCOPED_TRACE(body.empty() ? "without an information dictionary" : "with one");
        const std::string before = SmallPdf(body);
        std::string pdf = before;
        ASSERT_EQ(1, AddPdfInfo(pdf, {"№40512 M3 19-12-2026", "Иванов"}));
        // An update only appends.
        EXPECT_EQ(before, pdf.substr(0, before.size()));
        bool bSound = false;
        const std::string info = PdfInfoOf(pdf, bSound);
        EXPECT_TRUE(bSound) << info;
        EXPECT_EQ("№40512 M3 19-12-2026", test::PdfInfoField(info, "Title")) << info;
        EXPECT_EQ("Иванов", test::PdfInfoField(info, "Author"));
        EXPECT_EQ("1", test::PdfInfoField(info, "Pages"));
        EXPECT_EQ(body.empty() ? "" : "Chromium", test::PdfInfoField(info, "Creator"));
    }
}

TEST(PdfInfo, AnEmptyAuthorIsLeftOut) {
    std::string pdf = SmallPdf("/Creator (Chromium)");
    ASSERT_EQ(1, AddPdfInfo(pdf, {"report", ""}));
    EXPECT_EQ(std::string::npos, pdf.find("/Author"));
    bool bSound = false;
    EXPECT_EQ("report", test::PdfInfoField(PdfInfoOf(pdf, bSound), "Title"));
}

TEST(PdfInfo, WhatItCannotReadStaysAsItWas) {
    const std::string sound = SmallPdf("/Creator (Chromium)");
    // In order: no bytes at all, a cross-reference stream instead of a table, no startxref, and a
    // trailer without a root whose startxref points into the header.
    const std::string cases[] = {
        "",
        "%PDF-1.5\n1 0 obj\n<</Type /XRef /Size 5>>\nstream\nendstream\nstartxref\n9\n%%EOF",
        sound.substr(0, sound.find("startxref")),
        sound.substr(0, sound.find("trailer")) + "trailer\n<</Size 5>>\nstartxref\n1\n%%EOF",
    };
    for (const std::string& pdf : cases) {
        std::string copy = pdf;
        EXPECT_EQ(0, AddPdfInfo(copy, {"t", "a"})) << pdf;
        EXPECT_EQ(pdf, copy);
    }
}

TEST(PdfInfo, TextStringsAreUtf16BigEndianInHex) {
    // Each result starts with the byte order mark FEFF. U+1F4C4 less 0x10000 is 0xF4C4, whose
    // upper ten bits give D83D and lower ten DCC4. A byte that is not valid UTF-8 becomes FFFD and
    // the text after it is still read.
    const struct {
        const char* m_pUtf8;
        const char* m_pPdf;
    } cases[] = {
        {"", "<FEFF>"},
        {"M3 (1)", "<FEFF004D00330020002800310029>"},
        {"№Я", "<FEFF2116042F>"},
        {"\xF0\x9F\x93\x84", "<FEFFD83DDCC4>"},  // beyond the first plane: a surrogate pair
        {"a\xFF"
         "b",
         "<FEFF0061FFFD0062>"},
        {"\xD0", "<FEFFFFFD>"},  // cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.m_pPdf, PdfTextString(c.m_pUtf8)) << c.m_pUtf8;
    }
}

TEST(PdfInfo, AProtocolsTitleIsItsNameAndItsAuthorTheSignature) {
    const std::string protocol = test::Protocol(1, "40512", "Петров");
    PdfInfo info = PdfInfoOfProtocol("/arch/ОТК/1-3-2006/№40512 M3 1-3-2006.htm", protocol);
    EXPECT_EQ("№40512 M3 1-3-2006", info.m_Title);
    EXPECT_EQ("Петров", info.m_Author);
    // No folder, no extension and no signature: the name is taken as it is and the author stays
    // empty.
    info = PdfInfoOfProtocol("plain", "<html></html>");
    EXPECT_EQ("plain", info.m_Title);
    EXPECT_EQ("", info.m_Author);
}

}  // namespace
}  // namespace lumbra
