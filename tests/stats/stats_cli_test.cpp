/*
 * Fills an SQLite register with thirty protocols whose figures can be worked out by hand, then
 * runs lumbra-cli as a child process against it. The fixture writes the configuration and the
 * register under one temporary folder, and Cli() points the program there through XDG_CONFIG_HOME
 * and XDG_DATA_HOME. The tests read what comes back by other means than the program's own code: a
 * JSON parser, Python's csv module, or the bytes of the report on disk. Exit status 0 means done,
 * 1 nothing matched, 2 the report could not be written, 64 wrong arguments.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "register/protocol_rows.h"
#include "tests/documents/temp_folder.h"
#include "tests/stats/stats_entries.h"
#include "tests/support/child_process.h"

// lumbra-cli archive stats run as a program over a register the test fills:
// its JSON read back, its CSV read by Python's csv module with the dialect
// the manual gives, its report written into place, its exit statuses.

namespace lumbra {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class ArchiveStatsCli : public ::testing::Test {
  protected:
    // Runs before each test, so each has a register of its own. The ASSERT macros matter: a fatal
    // failure in SetUp makes GoogleTest skip the test body, which would otherwise run against a
    // half-made register.
    void SetUp() override {
        const std::string root = m_Folder.Path() + "/HM21Arch";
        fs::create_directories(m_Folder.Path() + "/config/Lumbra");
        fs::create_directories(root);
        std::ofstream(m_Folder.Path() + "/config/Lumbra/Lumbra.ini")
            << "[Lumbra]\nArchCatalog=" << root << "\nRegister=\n";
        // The SQLite register the program opens in its per-user data folder.
        const std::string data = m_Folder.Path() + "/data";
        const char* pOld = std::getenv("XDG_DATA_HOME");
        // RegisterLocationOf is called in the test's own process, so the variable has to point to
        // the folder that Cli() later gives the program. Were the two to differ, the program would
        // look for its register elsewhere and find none of these protocols.
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        const RegisterLocation location = RegisterLocationOf("");
        // Puts the variable back, or removes it if it was not set, so that the rest of the test
        // process does not keep the temporary folder.
        pOld ? setenv("XDG_DATA_HOME", pOld, 1) : unsetenv("XDG_DATA_HOME");
        std::string error;
        auto reg = CProtocolRegister::Open(location, root, error);
        ASSERT_NE(nullptr, reg) << error;
        CWriteTransaction transaction(reg->Connection(), error);
        ASSERT_TRUE(transaction.Begun()) << error;
        // Thirty protocols of unit 7 and 8 alternately; t1.1 runs 66.60,
        // 66.61, ... 66.89, so the last fourteen are above 66.75.
        for (int i = 0; i < 30; ++i) {
            const double x = 66.60 + 0.01 * i;
            // For i = 15 the sum is 66.75 give or take a rounding error, and the margin keeps it
            // in range. From i = 16 (66.76) to i = 29 the values are out: 14 failed, 16 passed.
            const bool bOut = x > 66.75 + 1e-9;
            // Even i goes to unit 7 and odd i to unit 8, 15 protocols each. The minute i sets
            // their order in time. The surname holds a semicolon and quotes, so a CSV field with
            // it must be quoted to stay one field.
            RegisterProtocol entry =
                test::StatsEntry("ОТК/1-3-2006/p" + std::to_string(i) + ".htm", i % 2 ? "8" : "7",
                                 3, "otk", "Иванов; \"старший\"", bOut ? "failed" : "passed", 1, i);
            m_Values.push_back(x);
            entry.m_Elements = {{1, 0, "t1.1", std::to_string(x), "°C",
                                 bOut ? "outOfRange" : "inRange", x, 66.55, 66.75, "66.55", "66.75",
                                 "record"}};
            ASSERT_TRUE(StoreProtocol(reg->Connection(), entry, error)) << error;
        }
        ASSERT_TRUE(transaction.Commit(error)) << error;
    }

    // Puts "archive stats" before the arguments and runs the program with the fixture's
    // configuration and data folders.
    test::ProcessResult Cli(const std::vector<std::string>& args) {
        std::vector<std::string> full = {"archive", "stats"};
        full.insert(full.end(), args.begin(), args.end());
        return test::RunProcess(LUMBRA_CLI_PATH, full,
                                {"XDG_CONFIG_HOME=" + m_Folder.Path() + "/config",
                                 "XDG_DATA_HOME=" + m_Folder.Path() + "/data"});
    }

    test::CTempFolder m_Folder;
    std::vector<double> m_Values;
};

// The first protocols of the two units are p0 (66.60) and p1 (66.61), both in range, so both units
// passed first time; both were tested again, hence two retested.
TEST_F(ArchiveStatsCli, JsonCarriesTheFiguresOfTheMatches) {
    auto result = Cli({"--json"});
    ASSERT_EQ(0, result.m_nExitCode) << result.m_Err;
    const Json figures = Json::parse(result.m_Out);
    EXPECT_EQ(30, figures["protocols"]);
    EXPECT_EQ(16, figures["passed"]);
    EXPECT_EQ(2, figures["firstPass"]["units"]);
    EXPECT_EQ(2, figures["firstPass"]["passedFirst"]);
    EXPECT_EQ(2, figures["firstPass"]["retested"]);
    ASSERT_EQ(1u, figures["characteristics"].size());
    const Json& t11 = figures["characteristics"][0];
    EXPECT_EQ("t1.1", t11["element"]);
    EXPECT_EQ(1, t11["heatInput"]);
    EXPECT_EQ(14, t11["outOfRange"]);
    double sum = 0;
    for (double x : m_Values) {
        sum += x;
    }
    // The tolerance of 1e-12 means the JSON must carry the number at full precision; a mean
    // rounded for display would fail.
    EXPECT_NEAR(sum / 30, t11["mean"].get<double>(), 1e-12);
    EXPECT_EQ("computed", t11["capability"]);
    // The mean is 66.745, just 0.005 under the high end of 66.75, while the values spread over
    // 0.29. So little room against so wide a spread puts the capability in the red band.
    EXPECT_EQ("red", t11["band"]);
    EXPECT_EQ("2006-03-01", figures["yieldByDay"][0]["day"]);
    EXPECT_EQ(14, figures["pareto"][0]["outOfRange"]);

    result = Cli({"--serial", "8", "--json"});
    ASSERT_EQ(0, result.m_nExitCode) << result.m_Err;
    const Json device = Json::parse(result.m_Out);
    EXPECT_EQ("8", device["serialNumber"]);
    ASSERT_EQ(15u, device["protocols"].size());
    const Json& points = device["characteristics"][0]["points"];
    ASSERT_EQ(15u, points.size());
    EXPECT_NEAR(66.61, points[0]["number"].get<double>(), 1e-12);
    // Unit 8 has the odd protocols, so its points run from i = 1 to i = 29 in order of time.
    EXPECT_NEAR(66.89, points[14]["number"].get<double>(), 1e-12);
    EXPECT_EQ(66.75, points[14]["high"].get<double>());
}

// The documented dialect: UTF-8 with a BOM, ";", a decimal comma.
TEST_F(ArchiveStatsCli, CsvReadsInPythonsCsvModuleWithTheDocumentedDialect) {
    // The script prints the length of the row beside that of the heading: a separator left
    // unquoted would make them differ. Columns are found by their headings, and the mean is turned
    // back from a decimal comma and rounded to nine places, so that binary noise does not reach
    // the comparison.
    constexpr const char* kRead = R"(
import csv, sys
with open(sys.argv[1], encoding="utf-8-sig", newline="") as f:
    rows = list(csv.reader(f, delimiter=";"))
head = rows[0]
for row in rows[1:]:
    r = dict(zip(head, row))
    print(len(row), len(head), r["Элемент"], r["Значений"], r["Вне допуска"],
          round(float(r["Среднее"].replace(",", ".")), 9), r["Пригодность"])
)";
    for (const auto& [args, expected] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--csv"}, "17 17 t1.1 30 14 66.745 красная\n"}}) {
        auto result = Cli(args);
        ASSERT_EQ(0, result.m_nExitCode) << result.m_Err;
        // Checked here because Python's utf-8-sig codec also accepts text without the mark, so the
        // script would not notice its absence.
        EXPECT_TRUE(result.m_Out.starts_with("\xEF\xBB\xBF"));
        const std::string path = m_Folder.Path() + "/stats.csv";
        std::ofstream(path, std::ios::binary) << result.m_Out;
        auto python = test::RunProcess("/usr/bin/python3", {"-c", kRead, path});
        ASSERT_EQ(0, python.m_nExitCode) << python.m_Err;
        EXPECT_EQ(expected, python.m_Out);
    }
    // The device's values, one line each, oldest first.
    auto result = Cli({"--serial", "7", "--csv"});
    ASSERT_EQ(0, result.m_nExitCode) << result.m_Err;
    const std::string path = m_Folder.Path() + "/device.csv";
    std::ofstream(path, std::ios::binary) << result.m_Out;
    auto python = test::RunProcess(
        "/usr/bin/python3",
        {"-c",
         "import csv,sys\nrows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline=''),"
         "delimiter=';'))\nprint(len(rows)-1, rows[1][7], rows[-1][7], rows[-1][10])",
         path});
    ASSERT_EQ(0, python.m_nExitCode) << python.m_Err;
    // Unit 7 has the even protocols, 0 to 28. The first value is written 66,6, without the
    // trailing zero, and the last, 66.88, is above 66.75.
    EXPECT_EQ("15 66,6 66,88 вне допуска\n", python.m_Out);
}

TEST_F(ArchiveStatsCli, HtmlWritesTheReportIntoPlace) {
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string folder = m_Folder.Path() + "/reports";
    fs::create_directories(folder);
    const std::string report = folder + "/отчёт.html";
    auto result = Cli({"--html", report});
    ASSERT_EQ(0, result.m_nExitCode) << result.m_Err;
    std::string html = read(report);
    EXPECT_TRUE(
        html.starts_with("<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">"));
    EXPECT_NE(std::string::npos, html.find("<a href=\"#c1\">Операция 1, вход 1, t1.1</a>"));
    EXPECT_NE(std::string::npos, html.find("<section id=\"c1\">"));
    EXPECT_NE(std::string::npos, html.find("Гистограмма: 30 значений"));

    // Written over the first report. All the protocols were saved on 1 March 2006, so --from with
    // that day keeps the 15 of unit 8, which also shows that the first day is included.
    result = Cli({"--serial", "8", "--from", "1.3.2006", "--html", report});
    ASSERT_EQ(0, result.m_nExitCode) << result.m_Err;
    html = read(report);
    EXPECT_NE(std::string::npos, html.find("<h1>Прибор зав. № 8</h1>"));
    EXPECT_NE(std::string::npos, html.find("Отбор: зав. № 8, с 01.03.2006. Протоколов 15."));
    EXPECT_NE(std::string::npos, html.find("Дрейф по протоколам: t1.1"));

    // Nothing matched, or a file that cannot be made: the report there
    // stays as it was, and no fresh file is left beside it.
    EXPECT_EQ(1, Cli({"--serial", "99", "--html", report}).m_nExitCode);
    EXPECT_EQ(1, Cli({"--from", "2.3.2006", "--html", report}).m_nExitCode);
    // A folder stands where the file should go, and in the next call the parent folder does not
    // exist: both are 2, a failure to write, not 1 or 64.
    EXPECT_EQ(2, Cli({"--html", folder}).m_nExitCode);
    EXPECT_EQ(2, Cli({"--html", m_Folder.Path() + "/no/such/folder/r.html"}).m_nExitCode);
    // html was read before the failing calls, so equal bytes mean that none of them touched the
    // report.
    EXPECT_EQ(html, read(report));
    // The single entry is the report itself; a temporary file left by a failed run would make it
    // two.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    EXPECT_EQ(64, Cli({"--html"}).m_nExitCode);
    EXPECT_EQ(64, Cli({"--html", report, "--json"}).m_nExitCode);
    EXPECT_EQ(64, Cli({"--csv", "--html", report}).m_nExitCode);
}

// The same statuses with no report file involved. 16 of 30 protocols passed, which is the 53.3 %
// in the text. A filter that matches nothing gives 1, but a date that does not exist, such as
// 32.13.2006, is a wrong argument and gives 64.
TEST_F(ArchiveStatsCli, ExitStatusesAreThoseOfTheArchiveCommands) {
    auto result = Cli({});
    EXPECT_EQ(0, result.m_nExitCode) << result.m_Err;
    EXPECT_NE(std::string::npos, result.m_Out.find("Протоколов 30, годных 16 (53.3 %)"))
        << result.m_Out;
    EXPECT_NE(std::string::npos, result.m_Out.find("Парето несоответствий")) << result.m_Out;
    EXPECT_EQ(1, Cli({"--from", "2.3.2006"}).m_nExitCode);
    EXPECT_EQ(1, Cli({"--serial", "99"}).m_nExitCode);
    EXPECT_EQ(64, Cli({"--xlsx"}).m_nExitCode);
    EXPECT_EQ(64, Cli({"--json", "--csv"}).m_nExitCode);
    EXPECT_EQ(64, Cli({"--from", "32.13.2006"}).m_nExitCode);
    result = Cli({"--help"});
    EXPECT_EQ(0, result.m_nExitCode);
    EXPECT_TRUE(result.m_Out.starts_with("Usage:\n  lumbra-cli archive stats")) << result.m_Out;
}

}  // namespace
}  // namespace lumbra
