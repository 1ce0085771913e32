/*
 * Makes charts and whole reports from known values and hands them to a Python script that judges
 * them on its own. The chart tests feed CRegisterStats, CHistogram and CLatestValues directly; the
 * report tests store protocols in an SQLite register in a temporary folder and call
 * MakeStatisticsReport. Output always reaches the script through files, so these must be written
 * before Check runs it. What the script does not cover, such as wording, colours and counts of
 * marks, is looked up in the HTML text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>

#include "register/protocol_rows.h"
#include "stats/register_stats.h"
#include "stats/stats_charts.h"
#include "stats/stats_output.h"
#include "stats/stats_report.h"
#include "tests/documents/temp_folder.h"
#include "tests/stats/stats_entries.h"
#include "tests/support/child_process.h"

// The statistics report and its charts, read apart from the code that made
// them: report_check.py parses every SVG as XML, finds the limit lines, the
// band, the mean and the control lines where the chart's own axis puts the
// figures (worked out there from the values), and follows every link.

namespace lumbra {
namespace {

using Json = nlohmann::json;

// Runs the checking script with the system's Python; the first argument picks its mode, "charts"
// or "report". Callers also look for "ok" in its output instead of relying on the exit status
// alone.
test::ProcessResult Check(const std::vector<std::string>& args) {
    std::vector<std::string> full = {LUMBRA_REPORT_CHECK};
    full.insert(full.end(), args.begin(), args.end());
    return test::RunProcess("/usr/bin/python3", full);
}

// An empty m_Low or m_High is an end without a limit; it becomes null in the JSON the script
// reads.
struct ChartCase {
    const char* m_pWhat;
    std::vector<double> m_Values;
    std::optional<double> m_Low;
    std::optional<double> m_High;
};

std::vector<double> Wave(int n, double from, double step) {
    std::vector<double> values;
    for (int i = 0; i < n; ++i) {
        values.push_back(from + step * ((i * 7) % 23));
    }
    return values;
}

TEST(StatisticsCharts, MarksSitWhereTheAxesPutTheFigures) {
    // The last two cases have no spread at all, so an axis or a histogram scaled by the width of
    // the values alone would divide by zero. The case of 1000 has more values than the individuals
    // chart shows, and both of its limits are given.
    const ChartCase cases[] = {
        {"two-sided range, values beyond its high end", Wave(30, 66.60, 0.01), 66.55, 66.75},
        {"one end only", Wave(40, 0.2, 0.05), std::nullopt, 1.0},
        {"no range", Wave(12, -5.0, 0.5), std::nullopt, std::nullopt},
        {"more values than shown: the latest 300 of 1000", Wave(1000, 10.0, 0.1), 9.5, 12.0},
        {"one value", {64.0}, 63.99, 64.01},
        {"all equal", std::vector<double>(30, 3.5), 3.0, 4.0},
    };
    test::CTempFolder folder;
    for (const ChartCase& c : cases) {
        RegisterProtocol protocol;
        CRegisterStats stats;
        Json out = Json::array();
        for (size_t i = 0; i < c.m_Values.size(); ++i) {
            const double x = c.m_Values[i];
            // A value equal to a limit is in range; the comparisons are strict at both ends.
            const bool bOut = (c.m_Low && x < *c.m_Low) || (c.m_High && x > *c.m_High);
            protocol.m_Path = "p" + std::to_string(i);
            stats.Add(protocol, {1, 0, "t1.1", std::to_string(x), "°C",
                                 bOut ? "outOfRange" : "inRange", x, c.m_Low, c.m_High});
            out.push_back(bOut);
        }
        // Every value was added under the same key, so there is one characteristic. The figures
        // have to be complete before the next step: CHistogram is constructed from them, and the
        // values then go in on a second pass.
        const CharacteristicFigures figures = stats.Figures().m_Characteristics.at(0);
        CHistogram histogram(figures);
        CLatestValues latest;
        for (size_t i = 0; i < c.m_Values.size(); ++i) {
            histogram.Add(c.m_Values[i]);
            latest.Add(c.m_Values[i], out[i].get<bool>());
        }
        // Matters for the case of 1000 values; the others have 40 at most.
        EXPECT_LE(latest.Values().size(), kIndividualsShown) << c.m_pWhat;
        const std::string base = folder.Path() + "/chart";
        // The script gets the raw values and limits, not the computed figures, so a wrong mean
        // cannot agree with itself. The unnamed stream is destroyed at the end of the statement,
        // which closes the file before Check reads it.
        std::ofstream(base + ".json") << Json{{"values", c.m_Values},
                                              {"out", out},
                                              {"low", c.m_Low ? Json(*c.m_Low) : Json(nullptr)},
                                              {"high", c.m_High ? Json(*c.m_High) : Json(nullptr)}};
        std::ofstream(base + "-h.svg") << HistogramSvg(figures, histogram);
        std::ofstream(base + "-i.svg") << IndividualsSvg(figures, latest);
        auto result = Check({"charts", base + ".json", base + "-h.svg", base + "-i.svg"});
        ASSERT_EQ(0, result.m_nExitCode) << c.m_pWhat << "\n" << result.m_Err;
        EXPECT_EQ("ok\n", result.m_Out) << c.m_pWhat;
    }
}

// The figures are filled in by hand, as an element's name with markup characters is easier to give
// directly than through a register.
TEST(StatisticsCharts, TextsAreEscapedAndADayWithoutPassesHasNoBar) {
    CharacteristicFigures figures;
    figures.m_Key = {1, 0, "a<b & \"c\""};
    figures.m_Unit = "°C";
    figures.m_nValues = 1;
    figures.m_Min = figures.m_Max = figures.m_Mean = 1.0;
    const std::string svg = HistogramSvg(figures, CHistogram(figures));
    EXPECT_NE(std::string::npos, svg.find("a&lt;b &amp; &quot;c&quot;, °C")) << svg;
    EXPECT_EQ(std::string::npos, svg.find("a<b"));

    // The pair after the day is the number of protocols and how many passed: none of 4 on 1 March,
    // 1 of 2 on 2 March, hence the label 50. The days are written as year, month, day in one
    // number, and shown as 01.03.
    const std::string yield = DailyYieldSvg({{20060301, {4, 0}}, {20060302, {2, 1}}});
    std::smatch bar;
    // The pattern needs height, class and data-day next to each other in this order; moving an
    // attribute in the SVG breaks the test though the chart looks the same.
    ASSERT_TRUE(std::regex_search(
        yield, bar, std::regex("height=\"([0-9.]+)\" class=\"bar\" data-day=\"20060301\"")))
        << yield;
    EXPECT_EQ("0.00", bar[1].str());
    EXPECT_NE(std::string::npos, yield.find(">50</text>"));
    EXPECT_NE(std::string::npos, yield.find(">01.03<"));
}

// A small register: t1.1 of 30 protocols of units 7 and 8 (66.60 upwards by
// 0.01, the last fourteen above 66.75), V1.1 of the first 10 (too few for
// a capability), and DI without a number.
class StatisticsReportFromRegister : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        m_pRegister = CProtocolRegister::Open({SqlEngine::kSqlite, m_Folder.Path() + "/r.sqlite3"},
                                              m_Folder.Path(), error);
        ASSERT_NE(nullptr, m_pRegister) << error;
        CWriteTransaction transaction(m_pRegister->Connection(), error);
        ASSERT_TRUE(transaction.Begun()) << error;
        for (int i = 0; i < 30; ++i) {
            const double x = 66.60 + 0.01 * i;
            // The margin keeps i = 15, whose sum is 66.75 up to rounding, on the passed side, so
            // that exactly i = 16 to 29 fail.
            const bool bOut = x > 66.75 + 1e-9;
            // 1 + i / 10 puts ten protocols on each of 1, 2 and 3 March, which the filter by day
            // below relies on.
            RegisterProtocol entry =
                test::StatsEntry("p" + std::to_string(i) + ".htm", i % 2 ? "8" : "7", 3, "otk",
                                 "Иванов", bOut ? "failed" : "passed", 1 + i / 10, i);
            entry.m_Elements = {{1, 0, "t1.1", std::to_string(x), "°C",
                                 bOut ? "outOfRange" : "inRange", x, 66.55, 66.75, "66.55", "66.75",
                                 "record"}};
            // 64.000 to 64.009, all inside 63.99 to 64.01. Ten values stay under the 25 the report
            // asks for before it gives a capability.
            if (i < 10) {
                entry.m_Elements.push_back({2, 3, "V1.1", "64.00", "м3", "inRange",
                                            64.0 + 0.001 * i, 63.99, 64.01, "63.99", "64.01",
                                            "record"});
            }
            // The members after the status are left out, so DI has neither a number nor limits.
            entry.m_Elements.push_back({2, 48, "DI", "", "", "notChecked"});
            ASSERT_TRUE(StoreProtocol(m_pRegister->Connection(), entry, error)) << error;
        }
        ASSERT_TRUE(transaction.Commit(error)) << error;
    }

    // The report's findings by report_check.py, the report kept in path.
    Json Checked(const std::string& html, const std::string& path) {
        // The stream closes at the end of this statement; the script would otherwise find an
        // unfinished file.
        std::ofstream(path, std::ios::binary) << html;
        auto result = Check({"report", path});
        EXPECT_EQ(0, result.m_nExitCode) << result.m_Err;
        EXPECT_TRUE(result.m_Out.ends_with("\nok\n")) << result.m_Out;
        // The script's first line is its findings as JSON and its last is "ok". If the first line
        // is not JSON, parse throws, and GoogleTest reports that as a failure of the test.
        return Json::parse(result.m_Out.substr(0, result.m_Out.find('\n')));
    }

    test::CTempFolder m_Folder;
    // Declared after m_Folder and so destroyed before it: the register goes while the folder that
    // holds its file still exists.
    std::unique_ptr<CProtocolRegister> m_pRegister;
};

TEST_F(StatisticsReportFromRegister, EachCharacteristicLinksToItsSectionWithItsCharts) {
    std::string html;
    std::string error;
    ASSERT_TRUE(MakeStatisticsReport(*m_pRegister, {}, html, error)) << error;
    const Json found = Checked(html, m_Folder.Path() + "/report.html");
    // Sections are numbered c1, c2, c3 in the order of operations. Five drawings are expected
    // below: one for the yields, two for t1.1, two for V1.1 and none for DI.
    EXPECT_EQ("Операция 1, вход 1, t1.1", found["headings"]["c1"]);
    EXPECT_EQ("Операция 2, вход 1, V1.1", found["headings"]["c2"]);
    EXPECT_EQ("Операция 2, вход общий, DI", found["headings"]["c3"]);
    // The yields' bars, then a histogram and an individuals chart for
    // each characteristic with numbers.
    EXPECT_EQ(5, found["svgs"]);
    EXPECT_NE(std::string::npos, html.find("<td class=\"n red\">")) << "t1.1's Cpk in red";
    EXPECT_NE(std::string::npos, html.find("менее 25 значений")) << "V1.1 has 10";
    EXPECT_NE(std::string::npos, html.find("Значений с числом нет")) << "DI";
    // 30 values fit in the individuals chart, so its caption says all of them are shown.
    EXPECT_NE(std::string::npos, html.find("(все 30)"));

    // A filter the report says at its head; nothing matched is said too.
    ASSERT_TRUE(MakeStatisticsReport(*m_pRegister, {.m_nFromDay = 20060302}, html, error));
    // Starting on 2 March leaves out the ten protocols of the first day, 30 - 10 = 20.
    EXPECT_NE(std::string::npos, html.find("Отбор: с 02.03.2006. Протоколов 20")) << html;
    // A filter that matches nothing is not an error: the call still returns true, and the page
    // says that there are no such protocols.
    ASSERT_TRUE(MakeStatisticsReport(*m_pRegister, {.m_nFromDay = 20070101}, html, error));
    EXPECT_NE(std::string::npos, html.find("Протоколов, отвечающих отбору, в реестре нет"));
}

TEST_F(StatisticsReportFromRegister, ADevicesReportDrawsItsValuesAgainstTheirRanges) {
    std::string html;
    std::string error;
    ASSERT_TRUE(MakeStatisticsReport(*m_pRegister, {.m_Serial = "8"}, html, error)) << error;
    const Json found = Checked(html, m_Folder.Path() + "/device.html");
    EXPECT_NE(std::string::npos, html.find("<h1>Прибор зав. № 8</h1>"));
    EXPECT_EQ("Операция 1, вход 1, t1.1", found["headings"]["c1"]);
    // t1.1 and V1.1 have numbers: a drift chart each.
    EXPECT_EQ(2, found["svgs"]);
    // Cuts out the first drawing, that of t1.1, so that the marks of V1.1's chart are not counted
    // with it.
    const size_t at = html.find("<svg");
    const std::string drift = html.substr(at, html.find("</svg>", at) - at);
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t i = drift.find(what); i != std::string::npos; i = drift.find(what, i + 1)) {
            ++n;
        }
        return n;
    };
    // Unit 8 has the odd protocols: 15 values, 66.61 to 66.89; those from
    // 66.77 on (seven) out of range, each against its protocol's range.
    EXPECT_EQ(15u, count("class=\"value"));
    // The count above leaves the closing quote off its pattern, so it takes in both plain and
    // "value out" marks. This one takes the odd protocols from 17 to 29, seven of them.
    EXPECT_EQ(7u, count("class=\"value out\""));
    EXPECT_EQ(15u, count("class=\"band\""));
    // Two limits for each of the 15 values, as every protocol brings its own range.
    EXPECT_EQ(30u, count("class=\"limit\""));
}

// A register as a quality desk has it: 400 protocols of 120 units over 20
// days, t1.1 drifting upwards from the 12th day, G1 one-sided, unit 5 tested
// on every fourth day. The report's individuals charts show the latest 300
// values and say so. With LUMBRA_SCREENSHOT_DIR set, both reports are kept
// there (statistics.html, device.html) to be looked at or printed.
TEST(StatisticsReport, AQualityDesksMonthShowsTheLatestValuesOfEachCharacteristic) {
    test::CTempFolder folder;
    std::string error;
    auto reg = CProtocolRegister::Open({SqlEngine::kSqlite, folder.Path() + "/r.sqlite3"},
                                       folder.Path(), error);
    ASSERT_NE(nullptr, reg) << error;
    // A fixed seed gives the same engine output on each run. The standard leaves the algorithm of
    // normal_distribution to the library, so exact values may differ between libraries; the checks
    // below therefore rest on numbers of protocols, not on the figures.
    std::mt19937 random(7);
    std::normal_distribution<double> normal(0.0, 1.0);
    CWriteTransaction transaction(reg->Connection(), error);
    ASSERT_TRUE(transaction.Begun()) << error;
    for (int i = 0; i < 400; ++i) {
        // Twenty protocols a day: i = 0 to 19 is day 1 and i = 380 to 399 is day 20.
        const int nDay = 1 + i / 20;
        // After day 12 the centre climbs by 0.004 a day, reaching 66.65 + 0.032 on day 20,
        // slightly more than the standard deviation of 0.025.
        const double t = 66.65 + 0.025 * normal(random) + (nDay > 12 ? 0.004 * (nDay - 12) : 0.0);
        const double g = 0.5 + 0.08 * normal(random);
        const double v = 64.0 + 0.0025 * normal(random);
        const bool bT = t < 66.55 || t > 66.75;
        const bool bG = g > 0.7;
        const bool bV = v < 63.99 || v > 64.01;
        // Serial 5 gets the first protocol of each day, i = 0, 20, 40 and so on, 20 in all. The
        // others take serials from 100 to 218.
        const std::string serial = i % 20 == 0 ? "5" : std::to_string(100 + i % 119);
        // One element out of range is enough to fail the protocol. The minute i % 20 keeps the
        // protocols of a day in the order they were made.
        RegisterProtocol entry = test::StatsEntry(
            "p" + std::to_string(i) + ".htm", serial, 3 + i % 2, i % 3 ? "otk" : "poverka",
            i % 2 ? "Иванов" : "Петрова", bT || bG || bV ? "failed" : "passed", nDay, i % 20);
        // The text is rounded to three decimals, while the number stored beside it keeps its full
        // precision.
        auto text = [](double x) { return FixedText(x, "%.3f"); };
        entry.m_Elements = {{1, 0, "t1.1", text(t), "°C", bT ? "outOfRange" : "inRange", t, 66.55,
                             66.75, "66.55", "66.75", "record"},
                            {1, 6, "G1", text(g), "т/ч", bG ? "outOfRange" : "inRange", g,
                             std::nullopt, 0.7, "", "0.7", "record"},
                            {2, 3, "V1.1", text(v), "м3", bV ? "outOfRange" : "inRange", v, 63.99,
                             64.01, "63.99", "64.01", "record"}};
        ASSERT_TRUE(StoreProtocol(reg->Connection(), entry, error)) << error;
    }
    ASSERT_TRUE(transaction.Commit(error)) << error;

    std::string html;
    ASSERT_TRUE(MakeStatisticsReport(*reg, {}, html, error)) << error;
    std::string device;
    ASSERT_TRUE(MakeStatisticsReport(*reg, {.m_Serial = "5"}, device, error)) << error;
    // The loop holds pointers to the two reports, which spares a copy of each page.
    for (const auto& [pName, pHtml] :
         {std::pair{"statistics.html", &html}, {"device.html", &device}}) {
        const std::string path = folder.Path() + "/" + pName;
        std::ofstream(path, std::ios::binary) << *pHtml;
        auto result = Check({"report", path});
        EXPECT_TRUE(result.m_Out.ends_with("\nok\n")) << pName << ": " << result.m_Out;
        // Keeps a copy beyond the temporary folder. The named folder must already exist, as
        // std::ofstream does not create one.
        if (const char* pDir = std::getenv("LUMBRA_SCREENSHOT_DIR")) {
            std::ofstream(std::string(pDir) + "/" + pName, std::ios::binary) << *pHtml;
        }
    }
    // Counts how often the caption occurs; t1.1, G1 and V1.1 have 400 values each, so each of the
    // three individuals charts has to say it once.
    size_t nSaid = 0;
    for (size_t at = html.find("последние 300 из 400"); at != std::string::npos;
         at = html.find("последние 300 из 400", at + 1)) {
        ++nSaid;
    }
    EXPECT_EQ(3u, nSaid);
    EXPECT_NE(std::string::npos, device.find("Протоколов 20."));
}

}  // namespace
}  // namespace lumbra
