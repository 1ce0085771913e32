#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "export/table_export.h"
#include "register/protocol_register.h"
#include "register/protocol_rows.h"
#include "tests/documents/temp_folder.h"
#include "tests/support/child_process.h"

// archive export over a register of three protocols whose values, ranges and
// verdicts the test sets, the tables read back by readers that share no code
// with the writers.

namespace lumbra {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Another bench's entries: the walk of this bench's archive leaves them.
constexpr const char* kArchive = "bench2:/HM21Arch";

RegisterElement Value(int nOperation, int nSlot, const std::string& name, const std::string& text,
                      std::optional<double> number, const std::string& verdict) {
    return {nOperation, nSlot, name,  text,    "°C",    verdict,
            number,     66.55, 66.75, "66.55", "66.75", "record"};
}

RegisterProtocol Protocol(const std::string& file, const std::string& serial, int nModel,
                          const std::string& mode, const std::string& surname,
                          const std::string& result, const std::string& savedAt, int nDay,
                          int64_t nUtc, std::vector<RegisterElement> elements) {
    RegisterProtocol entry;
    entry.m_Archive = kArchive;
    entry.m_Path = file;
    entry.m_Serial = serial;
    entry.m_nModel = nModel;
    entry.m_Mode = mode;
    entry.m_Surname = surname;
    entry.m_Result = result;
    entry.m_Source = "record";
    entry.m_SavedAt = savedAt;
    entry.m_nSavedDay = nDay;
    entry.m_nSavedUtc = nUtc;
    entry.m_Elements = std::move(elements);
    return entry;
}

// Reads an XLSX back with openpyxl: every cell as [type, value], the frozen
// cell, the auto-filter's range, the fill of each cell that has one and the
// number format of each that has another than General.
constexpr const char* kReadXlsx = R"(
import json, sys, openpyxl
sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
rows, fills, formats = [], {}, {}
for row in sheet.iter_rows():
    cells = []
    for cell in row:
        v = cell.value
        cells.append([type(v).__name__, v.isoformat() if hasattr(v, 'isoformat') else v])
        if cell.fill.fill_type:
            fills[cell.coordinate] = cell.fill.fgColor.rgb
        if cell.number_format != 'General':
            formats[cell.coordinate] = cell.number_format
    rows.append(cells)
print(json.dumps({'title': sheet.title, 'frozen': sheet.freeze_panes,
                  'filter': sheet.auto_filter.ref, 'rows': rows, 'fills': fills,
                  'formats': formats}))
)";

// Reads a CSV back with Python's csv module in the dialect the manual gives.
constexpr const char* kReadCsv = R"(
import csv, json, sys
raw = open(sys.argv[1], 'rb').read()
with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:
    rows = list(csv.reader(f, delimiter=';', quotechar='"'))
print(json.dumps({'bom': raw.startswith(b'\xef\xbb\xbf'), 'crlf': raw.count(b'\r\n'),
                  'rows': rows}))
)";

// The names in a folder, hidden ones included, sorted.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class ExportTest : public ::testing::Test {
  protected:
    ExportTest() {
        fs::create_directories(m_Folder / "config/Lumbra");
        fs::create_directories(m_Folder / "data");
        std::ofstream(m_Folder / "config/Lumbra/Lumbra.ini")
            << "[Lumbra]\nArchCatalog=" << (m_Folder / "HM21Arch") << "\nRegister=\n";
        const std::string data = m_Folder / "data";
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        std::string error;
        auto reg = CProtocolRegister::Open(RegisterLocationOf(""), m_Folder / "HM21Arch", error);
        EXPECT_NE(nullptr, reg) << error;
        const std::vector<RegisterProtocol> protocols = {
            Protocol("ОТК/1-3-2006/№101 M3 1-3-2006.htm", "101", 3, "otk", "Иванов", "passed",
                     "2006-03-01T10:15:00+03:00", 20060301, 1141197300,
                     {Value(1, 0, "t1.1", "66.70", 66.7, "inRange"),
                      Value(1, 1, "t2.1", "66.60", 66.6, "inRange"),
                      Value(2, 3, "V1.1", "", std::nullopt, "notChecked")}),
            Protocol("ПОВЕРИТЕЛЬ/1-3-2006/№102 M4 1-3-2006.htm", "102", 4, "poverka",
                     "Петров; \"мл.\"", "failed", "2006-03-01T11:00:05+03:00", 20060301, 1141200005,
                     {Value(1, 0, "t1.1", "66.90", 66.9, "outOfRange"),
                      Value(1, 1, "t2.1", "нет", std::nullopt, "outOfRange"),
                      Value(2, 5, "Q1", "1.234", 1.234, "inRange")}),
            Protocol("ОТК/2-3-2006/№101 M3 2-3-2006.htm", "101", 3, "otk", "Иванов", "passed",
                     "2006-03-02T09:00:00+03:00", 20060302, 1141279200,
                     {Value(1, 0, "t1.1", "66.65", 66.65, "inRange")}),
            // A protocol whose tables held no values still has its row.
            Protocol("ОТК/3-3-2006/№103 M3 3-3-2006.htm", "103", 3, "otk", "Иванов", "passed",
                     "2006-03-03T09:00:00+03:00", 20060303, 1141365600, {}),
        };
        for (const RegisterProtocol& protocol : protocols) {
            EXPECT_TRUE(reg && StoreProtocol(reg->Connection(), protocol, error)) << error;
        }
    }

    test::ProcessResult Cli(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"archive", "export"};
        all.insert(all.end(), args.begin(), args.end());
        return test::RunProcess(LUMBRA_CLI_PATH, all,
                                {"XDG_CONFIG_HOME=" + m_Folder.Path() + "/config",
                                 "XDG_DATA_HOME=" + m_Folder.Path() + "/data"});
    }

    Json Read(const char* pScript, const std::string& file) {
        auto read = test::RunProcess("/usr/bin/python3", {"-c", pScript, file});
        EXPECT_EQ(0, read.m_nExitCode) << read.m_Err;
        return read.m_nExitCode == 0 ? Json::parse(read.m_Out) : Json();
    }

    test::CTempFolder m_Folder;
};

// Every protocol a row, oldest first; numbers are numbers, the time a date,
// a text value stays text; the heading row is frozen under an auto-filter
// over the whole table, and only the out-of-range cells are filled red.
TEST_F(ExportTest, XlsxReadsBackWithItsTypesFrozenHeadingFilterAndMarks) {
    const std::string file = m_Folder / "all.xlsx";
    auto result = Cli({"--xlsx", file});
    ASSERT_EQ(0, result.m_nExitCode) << result.m_Err;
    EXPECT_EQ("4 protocols\n", result.m_Out);
    Json book = Read(kReadXlsx, file);
    EXPECT_EQ("Протоколы", book["title"]);
    EXPECT_EQ("A2", book["frozen"]);
    EXPECT_EQ("A1:M5", book["filter"]);
    // Each cell as openpyxl gives it: its type and its value.
    auto s = [](const char* v) { return Json::array({"str", v}); };
    auto n = [](double v) { return Json::array({"float", v}); };
    auto i = [](int v) { return Json::array({"int", v}); };
    auto at = [](const char* v) { return Json::array({"datetime", v}); };
    const Json none = Json::array({"NoneType", nullptr});
    const Json expected = Json::array(
        {Json::array({s("Время"), s("Зав. №"), s("Модель"), s("Режим"), s("Оператор"),
                      s("Результат"), s("Файл"), s("Оп. 1 t1.1, °C"), s("Оп. 1 t1.1: вывод"),
                      s("Оп. 1 t2.1, °C"), s("Оп. 1 t2.1: вывод"), s("Оп. 2 Q1, °C"),
                      s("Оп. 2 Q1: вывод")}),
         Json::array({at("2006-03-01T10:15:00"), s("101"), i(3), s("ОТК"), s("Иванов"), s("годен"),
                      s("bench2:/HM21Arch/ОТК/1-3-2006/№101 M3 1-3-2006.htm"), n(66.7),
                      s("в допуске"), n(66.6), s("в допуске"), none, none}),
         Json::array({at("2006-03-01T11:00:05"), s("102"), i(4), s("Поверитель"),
                      s("Петров; \"мл.\""), s("не годен"),
                      s("bench2:/HM21Arch/ПОВЕРИТЕЛЬ/1-3-2006/№102 M4 1-3-2006.htm"), n(66.9),
                      s("вне допуска"), s("нет"), s("вне допуска"), n(1.234), s("в допуске")}),
         Json::array({at("2006-03-02T09:00:00"), s("101"), i(3), s("ОТК"), s("Иванов"), s("годен"),
                      s("bench2:/HM21Arch/ОТК/2-3-2006/№101 M3 2-3-2006.htm"), n(66.65),
                      s("в допуске"), none, none, none, none}),
         Json::array({at("2006-03-03T09:00:00"), s("103"), i(3), s("ОТК"), s("Иванов"), s("годен"),
                      s("bench2:/HM21Arch/ОТК/3-3-2006/№103 M3 3-3-2006.htm"), none, none, none,
                      none, none, none})});
    EXPECT_EQ(expected, book["rows"]) << book["rows"].dump(1);
    // The time a date; each value with the decimals the protocol printed.
    EXPECT_EQ((Json{{"A2", "dd.mm.yyyy hh:mm:ss"},
                    {"A3", "dd.mm.yyyy hh:mm:ss"},
                    {"A4", "dd.mm.yyyy hh:mm:ss"},
                    {"A5", "dd.mm.yyyy hh:mm:ss"},
                    {"H2", "0.00"},
                    {"J2", "0.00"},
                    {"H3", "0.00"},
                    {"L3", "0.000"},
                    {"H4", "0.00"}}),
              book["formats"]);
    Json fills = book["fills"];
    // The heading row's grey, then the red of the values out of range and
    // their verdicts (a text value among them) and nothing else.
    for (char column = 'A'; column <= 'M'; ++column) {
        const std::string cell = std::string(1, column) + "1";
        EXPECT_EQ("FFD9D9D9", fills[cell]) << cell;
        fills.erase(cell);
    }
    EXPECT_EQ(
        (Json{{"H3", "FFFFC7CE"}, {"I3", "FFFFC7CE"}, {"J3", "FFFFC7CE"}, {"K3", "FFFFC7CE"}}),
        fills);
}

// The CSV in its dialect: a byte-order mark, ";" between fields, CR LF, a
// decimal comma, quotes around a field with ";" or quotes; a filter narrows
// the rows and the columns alike.
TEST_F(ExportTest, CsvReadsBackInTheDocumentedDialect) {
    const std::string file = m_Folder / "all.csv";
    auto result = Cli({"--csv", file});
    ASSERT_EQ(0, result.m_nExitCode) << result.m_Err;
    Json csv = Read(kReadCsv, file);
    EXPECT_EQ(true, csv["bom"]);
    EXPECT_EQ(5, csv["crlf"]);
    Json rows = csv["rows"];
    ASSERT_EQ(5u, rows.size());
    EXPECT_EQ(13u, rows[0].size());
    EXPECT_EQ((Json{"01.03.2006 11:00:05", "102", "4", "Поверитель", "Петров; \"мл.\"", "не годен",
                    "bench2:/HM21Arch/ПОВЕРИТЕЛЬ/1-3-2006/№102 M4 1-3-2006.htm", "66,90",
                    "вне допуска", "нет", "вне допуска", "1,234", "в допуске"}),
              rows[2]);
    EXPECT_NE(std::string::npos, test::ReadFile(file).find(";\"Петров; \"\"мл.\"\"\";"));

    auto narrow = Cli({"--serial", "101", "--to", "1.3.2006", "--csv", file});
    ASSERT_EQ(0, narrow.m_nExitCode) << narrow.m_Err;
    EXPECT_EQ((Json{{"Время", "Зав. №", "Модель", "Режим", "Оператор", "Результат", "Файл",
                     "Оп. 1 t1.1, °C", "Оп. 1 t1.1: вывод", "Оп. 1 t2.1, °C", "Оп. 1 t2.1: вывод"},
                    {"01.03.2006 10:15:00", "101", "3", "ОТК", "Иванов", "годен",
                     "bench2:/HM21Arch/ОТК/1-3-2006/№101 M3 1-3-2006.htm", "66,70", "в допуске",
                     "66,60", "в допуске"}}),
              Read(kReadCsv, file)["rows"]);
}

// Nothing matched: status 1, and a file of that name stays as it was.
TEST_F(ExportTest, NothingMatchedLeavesTheFileAsItWas) {
    const std::string file = m_Folder / "old.xlsx";
    std::ofstream(file) << "old";
    auto result = Cli({"--serial", "999", "--xlsx", file});
    EXPECT_EQ(1, result.m_nExitCode) << result.m_Err;
    EXPECT_EQ("old", test::ReadFile(file));
    EXPECT_EQ((std::vector<std::string>{"config", "data", "old.xlsx"}), Names(m_Folder.Path()));
}

// A folder that takes no file fails at once with the file's name and the
// reason; a disk that fills while the table is written leaves the old file
// whole and no fresh file behind.
TEST_F(ExportTest, AFileThatCannotBeWrittenFailsWithItsNameAndLeavesNothing) {
    test::CSmallFileSystem disk(m_Folder / "disk", "size=64k");
    if (!disk.Ok()) {
        GTEST_SKIP() << disk.Why();
    }
    const std::string file = m_Folder / "disk/table.xlsx";
    std::ofstream(file) << "old";
    {
        std::ofstream filler(m_Folder / "disk/filler", std::ios::binary);
        filler << std::string(60 * 1024, 'x');
    }
    auto full = Cli({"--xlsx", file});
    EXPECT_EQ(2, full.m_nExitCode);
    EXPECT_NE(std::string::npos, full.m_Err.find("Не удалось записать таблицу")) << full.m_Err;
    EXPECT_EQ("old", test::ReadFile(file));
    EXPECT_EQ((std::vector<std::string>{"filler", "table.xlsx"}), Names(m_Folder / "disk"));

    ASSERT_TRUE(disk.RemountReadOnly());
    auto readOnly = Cli({"--csv", m_Folder / "disk/new.csv"});
    EXPECT_EQ(2, readOnly.m_nExitCode);
    EXPECT_NE(std::string::npos, readOnly.m_Err.find(m_Folder / "disk/new.csv")) << readOnly.m_Err;
    EXPECT_NE(std::string::npos, readOnly.m_Err.find("Read-only file system")) << readOnly.m_Err;
}

// The file type picked in a dialog gives the format only when the name has
// no table suffix of its own; it then gets the picked one's.
TEST(TableFormatOfName, TheSuffixWinsElseThePickedTypeAndItsSuffix) {
    struct Case {
        const char* m_pName;
        TableFormat m_Chosen;
        TableFormat m_Format;
        const char* m_pPath;
    };
    const Case cases[] = {
        {"/t/a.xlsx", TableFormat::kCsv, TableFormat::kXlsx, "/t/a.xlsx"},
        {"/t/a.CSV", TableFormat::kXlsx, TableFormat::kCsv, "/t/a.CSV"},
        {"/t/a", TableFormat::kXlsx, TableFormat::kXlsx, "/t/a.xlsx"},
        {"/t/a", TableFormat::kCsv, TableFormat::kCsv, "/t/a.csv"},
        {"/t/a.xls", TableFormat::kXlsx, TableFormat::kXlsx, "/t/a.xls.xlsx"},
        {"/t/отчёт.csv.txt", TableFormat::kCsv, TableFormat::kCsv, "/t/отчёт.csv.txt.csv"},
    };
    for (const Case& c : cases) {
        std::string path = c.m_pName;
        EXPECT_EQ(c.m_Format, TableFormatOfName(path, c.m_Chosen)) << c.m_pName;
        EXPECT_EQ(c.m_pPath, path);
    }
}

TEST_F(ExportTest, TheCommandLineWantsExactlyOneFile) {
    struct Case {
        std::vector<std::string> m_Args;
        int m_nExit;
        const char* m_pSays;
    };
    const Case cases[] = {
        {{}, 64, "export wants exactly one of --xlsx FILE and --csv FILE"},
        {{"--xlsx", "a.xlsx", "--csv", "a.csv"}, 64, "exactly one of"},
        {{"--xlsx"}, 64, "option --xlsx needs a value"},
        {{"--json", "--csv", "a.csv"}, 64, "unknown option '--json' for export"},
        {{"--help"}, 0, "--xlsx FILE | --csv FILE"},
    };
    for (const Case& c : cases) {
        auto result = Cli(c.m_Args);
        EXPECT_EQ(c.m_nExit, result.m_nExitCode) << c.m_pSays;
        EXPECT_NE(std::string::npos, (result.m_Out + result.m_Err).find(c.m_pSays))
            << result.m_Out << result.m_Err;
    }
}

}  // namespace
}  // namespace lumbra
