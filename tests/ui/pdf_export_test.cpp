// lumbra --export-pdf: the PDF of a protocol, and of the statistics report,
// without a window and without a display, read back with poppler's tools;
// and its errors, which leave an existing output file as it was.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/text.h"
#include "register/protocol_rows.h"
#include "stats/stats_report.h"
#include "tests/documents/protocol_files.h"
#include "tests/stats/stats_entries.h"
#include "tests/support/child_process.h"
#include "tests/ui/pdf_tools.h"
#include "tests/ui/temp_environment.h"

namespace lumbra {
namespace {

// No display at all, and a window system that would need one.
const std::vector<std::string> kNoDisplay = {"DISPLAY=:999",
                                             "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb"};

test::ProcessResult Export(const std::string& input, const std::string& output) {
    return test::RunProcess(LUMBRA_PATH, {"--export-pdf", input, output}, kNoDisplay, {}, 120);
}

class PdfExport : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) const { return m_Env.Dir() + "/" + name; }
    test::CTempEnvironment m_Env;
};

// Every kind of protocol fits one A4 page: the header, the four check lines,
// the table of values and the signatures.
TEST_F(PdfExport, OnePagePerProtocolWithItsTextIntact) {
    const struct {
        int m_nMode;
        int m_nModel;
        const char* m_pTitle;
    } cases[] = {
        {0, 3, "ПРОТОКОЛ ПРИЕМО-СДАТОЧНЫХ ИСПЫТАНИЙ"},
        {0, 4, "ПРОТОКОЛ ПРИЕМО-СДАТОЧНЫХ ИСПЫТАНИЙ"},
        {1, 3, "ПРОТОКОЛ ПОВЕРКИ"},
        {1, 4, "ПРОТОКОЛ ПОВЕРКИ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.m_nMode) + "/" + std::to_string(c.m_nModel));
        const std::string input = Path("№40512 M" + std::to_string(c.m_nModel) + ".htm");
        test::CTempEnvironment::WriteFile(input,
                                          test::Protocol(c.m_nMode, "40512", "Иванов", c.m_nModel));
        const std::string output = Path("out.pdf");
        test::ProcessResult result = Export(input, output);
        ASSERT_EQ(result.m_nExitCode, 0) << result.m_Err;
        test::PdfFacts pdf = test::ReadPdf(output);
        EXPECT_EQ(pdf.m_nPages, 1);
        EXPECT_NE(pdf.m_PageSize.find("(A4)"), std::string::npos) << pdf.m_PageSize;
        EXPECT_NE(pdf.m_Text.find(c.m_pTitle), std::string::npos) << pdf.m_Text;
        EXPECT_NE(pdf.m_Text.find("40512"), std::string::npos);
        EXPECT_NE(pdf.m_Text.find("Иванов"), std::string::npos) << pdf.m_Text;
        EXPECT_NE(pdf.m_Text.find("HM21 модель"), std::string::npos);
    }
}

// The PDF is titled with the protocol's name and signed with its surname,
// as PDF readers show them.
TEST_F(PdfExport, TheTitleIsTheProtocolsNameAndTheAuthorItsSurname) {
    const std::string input = Path("№40512 M3 1-3-2006.htm");
    test::CTempEnvironment::WriteFile(input, test::Protocol(1, "40512", "Петров"));
    const std::string output = Path("titled.pdf");
    test::ProcessResult result = Export(input, output);
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_Err;
    test::PdfFacts pdf = test::ReadPdf(output);
    EXPECT_EQ(pdf.m_nPages, 1);
    EXPECT_EQ(pdf.m_Title, "№40512 M3 1-3-2006");
    EXPECT_EQ(pdf.m_Author, "Петров");
}

// The statistics report is UTF-8 where the protocols are Windows-1251: it
// is read in the set its head declares, and each of its sections begins a
// page.
TEST_F(PdfExport, TheStatisticsReportReadsInItsOwnCharsetASectionAPage) {
    std::string error;
    auto reg = CProtocolRegister::Open({SqlEngine::kSqlite, Path("r.sqlite3")}, m_Env.Dir(), error);
    ASSERT_NE(nullptr, reg) << error;
    for (int i = 0; i < 30; ++i) {
        const double x = 66.60 + 0.005 * (i % 11);
        RegisterProtocol entry = test::StatsEntry("p" + std::to_string(i) + ".htm", "7", 3, "otk",
                                                  "Иванов", "passed", 1 + i / 10, i);
        entry.m_Elements = {{1, 0, "t1.1", std::to_string(x), "°C", "inRange", x, 66.55, 66.75}};
        ASSERT_TRUE(StoreProtocol(reg->Connection(), entry, error)) << error;
    }
    std::string html;
    ASSERT_TRUE(MakeStatisticsReport(*reg, {}, html, error)) << error;
    const std::string input = Path("статистика.html");
    test::CTempEnvironment::WriteFile(input, html);
    test::ProcessResult result = Export(input, Path("report.pdf"));
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_Err;
    test::PdfFacts pdf = test::ReadPdf(Path("report.pdf"));
    // The contents; the yields; the Pareto; the characteristics; t1.1.
    EXPECT_EQ(pdf.m_nPages, 5);
    EXPECT_NE(pdf.m_PageSize.find("(A4)"), std::string::npos) << pdf.m_PageSize;
    EXPECT_EQ(pdf.m_Title, "статистика");
    for (const char* pText :
         {"Статистика протоколов", "Операция 1, вход 1, t1.1", "Выход годных по дням",
          "Гистограмма: 30 значений", "°C", "Карта индивидуальных значений", "Число значений"}) {
        EXPECT_NE(pdf.m_Text.find(pText), std::string::npos) << pText << "\n" << pdf.m_Text;
    }
    // Each section at the top of its page (pages part at form feeds).
    const std::vector<std::string> tops = {"Статистика протоколов", "Выход годных",
                                           "Парето несоответствий", "Характеристики",
                                           "Операция 1, вход 1, t1.1"};
    size_t at = 0;
    for (const std::string& top : tops) {
        EXPECT_EQ(pdf.m_Text.compare(at, top.size(), top), 0)
            << top << " at " << at << ": " << pdf.m_Text.substr(at, 80);
        at = pdf.m_Text.find('\f', at);
        ASSERT_NE(at, std::string::npos);
        ++at;
    }
}

TEST_F(PdfExport, ErrorsSayWhatAndLeaveTheOutputAsItWas) {
    const std::string protocol = Path("protocol.htm");
    test::CTempEnvironment::WriteFile(protocol, test::Protocol(0, "7", "Иванов"));
    const std::string existing = Path("kept.pdf");
    test::CTempEnvironment::WriteFile(existing, "old PDF");
    std::filesystem::create_directories(Path("folder"));
    const struct {
        std::string m_Input;
        std::string m_Output;
        std::string m_Error;
    } cases[] = {
        {Path("missing.htm"), existing,
         "lumbra: cannot read " + Path("missing.htm") + ": No such file or directory\n"},
        {Path("folder"), existing, "lumbra: cannot read " + Path("folder") + ": Is a directory\n"},
        {protocol, Path("no/such/folder.pdf"),
         "lumbra: cannot write " + Path("no/such/folder.pdf") + ": No such file or directory\n"},
        {protocol, Path("folder"), "lumbra: cannot write " + Path("folder") + ": Is a directory\n"},
        {protocol, protocol, "lumbra: cannot write " + protocol + ": it is the protocol itself\n"},
        {protocol, Path("link.htm"),
         "lumbra: cannot write " + Path("link.htm") + ": it is the protocol itself\n"},
        // Neither waited on nor read without end.
        {Path("pipe.htm"), existing,
         "lumbra: cannot read " + Path("pipe.htm") + ": Invalid argument\n"},
        {"/dev/zero", existing, "lumbra: cannot read /dev/zero: Invalid argument\n"},
    };
    ASSERT_EQ(mkfifo(Path("pipe.htm").c_str(), 0644), 0);
    std::filesystem::create_symlink(protocol, Path("link.htm"));
    for (const auto& c : cases) {
        test::ProcessResult result = Export(c.m_Input, c.m_Output);
        EXPECT_EQ(result.m_nExitCode, 1) << c.m_Input;
        EXPECT_NE(result.m_Err.find(c.m_Error), std::string::npos) << result.m_Err;
        EXPECT_EQ(test::CTempEnvironment::ReadFile(existing), "old PDF");
    }
    EXPECT_TRUE(std::filesystem::is_directory(Path("folder")));
    EXPECT_EQ(test::CTempEnvironment::ReadFile(protocol), test::Protocol(0, "7", "Иванов"));
    // Nothing half-written stays beside the outputs.
    for (const auto& entry : std::filesystem::directory_iterator(m_Env.Dir())) {
        EXPECT_EQ(entry.path().filename().string().rfind(".lumbra-new-", 0), std::string::npos);
    }
    test::ProcessResult usage =
        test::RunProcess(LUMBRA_PATH, {"--export-pdf", protocol}, kNoDisplay, {}, 30);
    EXPECT_EQ(usage.m_nExitCode, 64);
    EXPECT_NE(usage.m_Err.find("--export-pdf wants a protocol file and a PDF file"),
              std::string::npos);
}

// The browser engine's report on its context (graphics, flags) is no
// concern of an operator's; a developer's logging rules still bring it.
TEST_F(PdfExport, TheEnginesContextReportOnlyOnTheUsersRules) {
    const std::string protocol = Path("protocol.htm");
    test::CTempEnvironment::WriteFile(protocol, test::Protocol(0, "7", "Иванов"));
    const struct {
        std::string m_Rules;
        bool m_bReported;
    } cases[] = {
        {"QT_LOGGING_RULES=", false},
        {"QT_LOGGING_RULES=qt.webenginecontext.debug=true", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_Rules);
        std::vector<std::string> env = kNoDisplay;
        env.insert(env.end(), {c.m_Rules, "QT_LOGGING_CONF="});
        test::ProcessResult result = test::RunProcess(
            LUMBRA_PATH, {"--export-pdf", protocol, Path("out.pdf")}, env, {}, 120);
        EXPECT_EQ(result.m_nExitCode, 0) << result.m_Err;
        EXPECT_EQ(result.m_Err.find("qt.webenginecontext") != std::string::npos, c.m_bReported)
            << result.m_Err;
    }
}

}  // namespace
}  // namespace lumbra
