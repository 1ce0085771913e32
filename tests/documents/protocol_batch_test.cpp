#include "documents/protocol_batch.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/documents/protocol_files.h"
#include "tests/support/temp_dir.h"

namespace lumbra {
namespace {

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// Three generated protocols joined: one head and body tag (the first
// one's), every protocol's content in order, a page break before the second
// and the third, and the document closed once.
TEST(JoinProtocols, OneHeadEachBodyInOrderAPageBreakBetween) {
    const std::vector<std::string> documents = {test::Protocol(0, "5", "Иванов"),
                                                test::Protocol(1, "6", "Петрова"),
                                                test::Protocol(0, "7", "Сидоров")};
    const std::string joined = JoinProtocols(documents);
    EXPECT_EQ(1u, Count(joined, "<HEAD>"));
    EXPECT_EQ(1u, Count(joined, "<BODY"));
    EXPECT_EQ(1u, Count(joined, "</BODY>"));
    EXPECT_EQ(1u, Count(joined, "</HTML>"));
    EXPECT_EQ(1u, Count(joined, "charset=windows-1251"));
    EXPECT_EQ(2u, Count(joined, "page-break-before: always"));
    size_t at = 0;
    for (const char* pSurname : {"Иванов", "Петрова", "Сидоров"}) {
        at = joined.find(Utf8ToCp1251(pSurname), at);
        ASSERT_NE(std::string::npos, at) << pSurname;
    }
    EXPECT_LT(joined.find("page-break-before"), joined.find(Utf8ToCp1251("Петрова")));
    // Every byte of a protocol's body is kept.
    const std::string& second = documents[1];
    const size_t nOpened = second.find('>', second.find("<BODY"));
    const std::string body = second.substr(nOpened + 1, second.find("</BODY>") - nOpened - 1);
    EXPECT_NE(std::string::npos, joined.find(body));

    // One protocol stays one page's document; a fragment without tags is
    // taken whole.
    EXPECT_EQ(0u, Count(JoinProtocols({documents[0]}), "page-break"));
    const std::string loose = JoinProtocols({"<P>a</P>", "<p>b</p>"});
    EXPECT_EQ(
        "<HTML><BODY><P>a</P>\r\n<DIV style=\"break-before: page; page-break-before: "
        "always\"><p>b</p></DIV>\r\n</BODY>\r\n</HTML>",
        loose);
}

TEST(BatchPdfNames, TheFilesNameAsPdfARepeatedOneNumbered) {
    EXPECT_EQ((std::vector<std::string>{"№5 M3 1-3-2006.pdf", "№5 M3 1-3-2006 (2).pdf",
                                        "№6 M3 2-3-2006.pdf", "report.v2.pdf", "plain.pdf",
                                        "№5 M3 1-3-2006 (3).pdf"}),
              BatchPdfNames({"/a/ОТК/1-3-2006/№5 M3 1-3-2006.htm",
                             "/a/ПОВЕРИТЕЛЬ/1-3-2006/№5 M3 1-3-2006.htm",
                             "/a/ОТК/2-3-2006/№6 M3 2-3-2006.htm", "/x/report.v2.htm", "plain",
                             "/b/№5 M3 1-3-2006.html"}));
}

// A folder that holds a PDF, a folder and a broken link under the names the
// batch would give: each is kept and the batch takes the next free number;
// a folder that is not there takes the names as they come.
TEST(BatchPdfNames, NamesAlreadyInTheFolderAreNeverReplaced) {
    const std::filesystem::path folder = test::MakeTempDir("batch-names");
    ASSERT_FALSE(folder.empty());
    std::ofstream(folder / "№5 M3 1-3-2006.pdf") << "kept";
    std::filesystem::create_directory(folder / "№5 M3 1-3-2006 (2).pdf");
    std::filesystem::create_symlink(folder / "gone", folder / "№6 M3 2-3-2006.pdf");
    const std::vector<std::string> paths = {"/a/ОТК/1-3-2006/№5 M3 1-3-2006.htm",
                                            "/a/ПОВЕРИТЕЛЬ/1-3-2006/№5 M3 1-3-2006.htm",
                                            "/a/ОТК/2-3-2006/№6 M3 2-3-2006.htm", "plain"};
    EXPECT_EQ((std::vector<std::string>{"№5 M3 1-3-2006 (3).pdf", "№5 M3 1-3-2006 (4).pdf",
                                        "№6 M3 2-3-2006 (2).pdf", "plain.pdf"}),
              BatchPdfNames(paths, folder.string()));
    EXPECT_EQ(BatchPdfNames(paths), BatchPdfNames(paths, (folder / "absent").string()));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace lumbra
