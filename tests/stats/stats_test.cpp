/*
 * Checks the statistics of a protocol register at two levels. A table of value sets goes straight
 * into CRegisterStats and also, stored as protocols, through a register on either engine, and both
 * results are held against what a Python child process makes of the same JSON. Hand-made protocols
 * then test which range and unit a characteristic shows, the counted yields and the history of one
 * device. The register tests share a fixture that opens the register in SetUp; protocols have to
 * be stored before figures are asked for, which a derived fixture does in its own SetUp.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <random>

#include "catalogue/element_names.h"
#include "platform/text.h"
#include "register/protocol_rows.h"
#include "stats/device_history.h"
#include "stats/register_stats.h"
#include "stats/stats_output.h"
#include "tests/documents/temp_folder.h"
#include "tests/register/test_register.h"
#include "tests/stats/stats_entries.h"
#include "tests/support/child_process.h"

// The register's figures against an independent computation: Python's
// statistics module over the same values, with the capability indices
// worked out there from their definitions, also through a register on
// either engine; the yields over a small register, counted by hand.

namespace lumbra {
namespace {

using Json = nlohmann::json;

// Python's figures of each case: {"values", "low", "high"} in, mean, stdev,
// min, max, cp, cpk and the worst share out (null where undefined).
constexpr const char* kPythonFigures = R"(
import json, statistics, sys
out = []
for case in json.load(sys.stdin):
    v, lo, hi = case["values"], case["low"], case["high"]
    r = {"mean": statistics.fmean(v) if v else None,
         "stdev": statistics.stdev(v) if len(v) > 1 else None,
         "min": min(v) if v else None, "max": max(v) if v else None,
         "cp": None, "cpk": None, "worst": None}
    s = r["stdev"]
    if len(v) >= 25 and s and (lo is not None or hi is not None):
        ends = [(hi - r["mean"]) / (3 * s)] if hi is not None else []
        ends += [(r["mean"] - lo) / (3 * s)] if lo is not None else []
        r["cpk"] = min(ends)
        if lo is not None and hi is not None:
            r["cp"] = (hi - lo) / (6 * s)
    if lo is not None and hi is not None and v:
        r["worst"] = max(abs(x - (lo + hi) / 2) / ((hi - lo) / 2) for x in v)
    out.append(r)
print(json.dumps(out))
)";

// One row of the table. m_Values go both to Python and to the tested code, while m_nWithoutNumber
// adds values that Python is not told of, since they must not change the figures. m_Band is set
// only beside Capability::kComputed; the other states have no Cpk to grade.
struct Case {
    const char* m_pWhat;
    std::vector<double> m_Values;
    std::optional<double> m_Low;
    std::optional<double> m_High;
    int m_nWithoutNumber = 0;
    Capability m_Capability;
    std::optional<CapabilityBand> m_Band;
};

// A fixed seed repeats the values from run to run, but std::normal_distribution may give other
// numbers with another standard library. Python receives the values themselves, so its figures
// follow; the bands written down in Cases() hold only while mean and sigma keep Cpk well away from
// a limit.
std::vector<double> Normal(int n, double mean, double sigma, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(mean, sigma);
    std::vector<double> values;
    for (int i = 0; i < n; ++i) {
        values.push_back(normal(random));
    }
    return values;
}

// Repeats seven steps, which gives a spread without chance: from 66.80 by 0.01 the values run up
// to 66.86 and begin again, so all 30 lie above a high end of 66.75.
std::vector<double> Spread(int n, double from, double step) {
    std::vector<double> values;
    for (int i = 0; i < n; ++i) {
        values.push_back(from + step * (i % 7));
    }
    return values;
}

RegisterElement Element(double x, std::optional<double> low, std::optional<double> high) {
    const bool bOut = (low && x < *low) || (high && x > *high);
    return {1, 0, "t1.1", std::to_string(x), "°C", bOut ? "outOfRange" : "inRange", x, low, high};
}

void ExpectNear(const std::optional<double>& got, const Json& want, const char* pWhat,
                const char* pFigure) {
    // A null from Python demands an empty optional, so an undefined figure must not come out as 0.
    if (want.is_null()) {
        EXPECT_FALSE(got.has_value()) << pWhat << ": " << pFigure << " " << got.value_or(0);
        return;
    }
    // Leaves before the empty optional is read. ASSERT returns from this helper only, so the
    // caller still compares the remaining figures.
    ASSERT_TRUE(got.has_value()) << pWhat << ": " << pFigure;
    const double x = want.get<double>();
    // The tolerance is relative above 1 and absolute below: about 6.7e-8 for a mean of 66.65, but
    // 1e-9 for a deviation of 0.02.
    EXPECT_NEAR(*got, x, 1e-9 * std::max(1.0, std::fabs(x))) << pWhat << ": " << pFigure;
}

// The figures of each case as one characteristic's, with nOut of its
// values out of range, against Python's.
void ExpectFigures(const Case& c, int nOut, const Json& want, const CharacteristicFigures& f) {
    // Values with and without a number are counted apart: the case that mixes them expects 30 here
    // and 5 in the next count.
    EXPECT_EQ(int64_t(c.m_Values.size()), f.m_nValues) << c.m_pWhat;
    EXPECT_EQ(c.m_nWithoutNumber, f.m_nWithoutNumber) << c.m_pWhat;
    EXPECT_EQ(nOut, f.m_nOutOfRange) << c.m_pWhat;
    ExpectNear(f.m_Mean, want["mean"], c.m_pWhat, "mean");
    ExpectNear(f.m_StdDev, want["stdev"], c.m_pWhat, "stdev");
    ExpectNear(f.m_Min, want["min"], c.m_pWhat, "min");
    ExpectNear(f.m_Max, want["max"], c.m_pWhat, "max");
    // Cp needs both ends, while Cpk takes the nearer of the ends there are; a one-sided range
    // therefore has a Cpk and a null Cp.
    ExpectNear(f.m_Cp, want["cp"], c.m_pWhat, "cp");
    ExpectNear(f.m_Cpk, want["cpk"], c.m_pWhat, "cpk");
    // The worst share is the greatest distance from the middle of the range, measured in half
    // widths: 66.62 in 66.55..66.75 is 0.03 from 66.65, and with a half width of 0.10 that makes
    // 0.3. More than 1 means a value out of range.
    ExpectNear(f.m_WorstShare, want["worst"], c.m_pWhat, "worst share");
    EXPECT_EQ(CapabilityWord(c.m_Capability), std::string(CapabilityWord(f.m_Capability)))
        << c.m_pWhat;
    EXPECT_EQ(c.m_Band, f.m_Band) << c.m_pWhat;
}

// The table of cases: one value, all equal, all out of range, a one-sided
// miss and the rest.
std::vector<Case> Cases() {
    // The nominal Cpk leads to the band: centred 0.10 / (3 * 0.02) = 1.67, green; off centre
    // (66.75 - 66.69) / (3 * 0.017) = 1.18, yellow; one-sided miss 0.01 / (3 * 0.01) = 0.33, red.
    // With all values out of range the mean lies beyond the high end and Cpk is negative. The
    // drawn values shift these a little. 24 values stay just under the 25 from which the script
    // works out the indices.
    return {
        {"one value", {66.62}, 66.55, 66.75, 0, Capability::kFewValues, {}},
        {"all equal", std::vector<double>(30, 66.65), 66.55, 66.75, 0, Capability::kNoSpread, {}},
        {"fewer than 25", Normal(24, 66.65, 0.02, 1), 66.55, 66.75, 0, Capability::kFewValues, {}},
        {"centred, green", Normal(200, 66.65, 0.02, 2), 66.55, 66.75, 0, Capability::kComputed,
         CapabilityBand::kGreen},
        {"off centre, yellow", Normal(200, 66.69, 0.017, 3), 66.55, 66.75, 0, Capability::kComputed,
         CapabilityBand::kYellow},
        {"all out of range", Spread(30, 66.80, 0.01), 66.55, 66.75, 0, Capability::kComputed,
         CapabilityBand::kRed},
        {"one-sided miss", Normal(60, 66.74, 0.01, 4), 66.55, 66.75, 0, Capability::kComputed,
         CapabilityBand::kRed},
        {"only a high end", Normal(40, 10.0, 1.0, 5), std::nullopt, 15.0, 0, Capability::kComputed,
         CapabilityBand::kGreen},
        {"only a low end", Normal(40, 10.0, 1.0, 6), 8.0, std::nullopt, 0, Capability::kComputed,
         CapabilityBand::kRed},
        {"no range",
         Normal(40, 64.0, 0.01, 7),
         std::nullopt,
         std::nullopt,
         0,
         Capability::kNoRange,
         {}},
        {"values without a number", Normal(30, 66.65, 0.02, 8), 66.55, 66.75, 5,
         Capability::kComputed, CapabilityBand::kGreen},
        {"no number at all", {}, 66.55, 66.75, 3, Capability::kFewValues, {}},
    };
}

// Python's figures of each case, in their order.
Json PythonFigures(const std::vector<Case>& cases) {
    Json input = Json::array();
    for (const Case& c : cases) {
        // The script reads all three keys of a case, so a missing end has to be sent as null,
        // which Python loads as None, and cannot be left out.
        input.push_back({{"values", c.m_Values},
                         {"low", c.m_Low ? Json(*c.m_Low) : Json(nullptr)},
                         {"high", c.m_High ? Json(*c.m_High) : Json(nullptr)}});
    }
    auto python = test::RunProcess("/usr/bin/python3", {"-c", kPythonFigures}, {}, input.dump());
    EXPECT_EQ(0, python.m_nExitCode) << python.m_Err;
    // A failed script gives an empty array, so the callers' check of the sizes stops them before
    // they index into it.
    return python.m_nExitCode == 0 ? Json::parse(python.m_Out) : Json::array();
}

TEST(RegisterStats, CharacteristicFiguresAgreeWithPythonsStatistics) {
    const std::vector<Case> cases = Cases();
    const Json expected = PythonFigures(cases);
    ASSERT_EQ(cases.size(), expected.size());

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Each case gets an accumulator of its own. All its elements share one key, so the figures
        // must hold exactly one characteristic.
        CRegisterStats stats;
        const RegisterProtocol protocol =
            test::StatsEntry("a.htm", "7", 3, "otk", "Иванов", "passed", 1, 0);
        int nOut = 0;
        for (double x : c.m_Values) {
            RegisterElement element = Element(x, c.m_Low, c.m_High);
            nOut += element.m_Verdict == "outOfRange" ? 1 : 0;
            stats.Add(protocol, element);
        }
        for (int n = 0; n < c.m_nWithoutNumber; ++n) {
            // Element would judge the 0 as outOfRange against 66.55..66.75, so number, text and
            // verdict are all replaced; otherwise the value would add to the misses.
            RegisterElement element = Element(0, c.m_Low, c.m_High);
            element.m_Number.reset();
            element.m_Value = "---";
            element.m_Verdict = "notChecked";
            stats.Add(protocol, element);
        }
        const RegisterStatistics figures = stats.Figures();
        ASSERT_EQ(1u, figures.m_Characteristics.size()) << c.m_pWhat;
        ExpectFigures(c, nOut, expected[i], figures.m_Characteristics[0]);
    }
}

TEST(RegisterStats, CpkBandsMeetAtTheirLimits) {
    // A limit belongs to the better band: 1.33 is already green and 1.00 already yellow. Cpk has
    // no lower bound, as a mean beyond an end makes it negative, and that is red too.
    EXPECT_EQ(CapabilityBand::kGreen, CapabilityBandOf(1.33));
    EXPECT_EQ(CapabilityBand::kYellow, CapabilityBandOf(1.3299));
    EXPECT_EQ(CapabilityBand::kYellow, CapabilityBandOf(1.00));
    EXPECT_EQ(CapabilityBand::kRed, CapabilityBandOf(0.9999));
    EXPECT_EQ(CapabilityBand::kRed, CapabilityBandOf(-2.0));
}

// The heat input a slot names agrees with the suffix of its element's name,
// and the common elements have none.
TEST(RegisterStats, HeatInputOfEverySlotAgreesWithItsName) {
    for (int nSlot = 0; nSlot < kActElementCount; ++nSlot) {
        const std::string name = Cp1251ToUtf8(StrActElements[nSlot]);
        // A name such as t1.1 expects 1, and one with neither suffix, such as DI, expects 0. Slots
        // with an empty name are passed over, whatever heat input they give.
        const int nExpected = name.ends_with(".1") ? 1 : name.ends_with(".2") ? 2 : 0;
        if (!name.empty()) {
            EXPECT_EQ(nExpected, HeatInputOfSlot(nSlot)) << nSlot << " " << name;
        }
    }
}

// got as want, but for the last digits of its fractions (the engines add up
// in orders of their own).
void ExpectJsonNear(const nlohmann::ordered_json& want, const nlohmann::ordered_json& got,
                    const std::string& at) {
    // Only fractions get a tolerance. Integers, strings, booleans and nulls go to the last branch
    // and must be equal; containers that differ in type or size end there too and fail as a whole.
    if (want.is_number_float() && got.is_number()) {
        const double x = want.get<double>();
        EXPECT_NEAR(x, got.get<double>(), 1e-12 * std::max(1.0, std::fabs(x))) << at;
    } else if (want.is_structured() && want.type() == got.type() && want.size() == got.size()) {
        for (auto it = want.begin(); it != want.end(); ++it) {
            const bool bObject = want.is_object();
            const size_t nAt = size_t(std::distance(want.begin(), it));
            // Members are found by key, so their order within an object does not matter, and a key
            // that got lacks makes at() throw. Only an object's iterator has a key(), which is why
            // bObject is asked before each use.
            ExpectJsonNear(*it, bObject ? got.at(it.key()) : got.at(nAt),
                           at + "/" + (bObject ? it.key() : std::to_string(nAt)));
        }
    } else {
        EXPECT_EQ(want, got) << at;
    }
}

// A register of the test's own on the engine of its parameter.
class StatsRegister : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        std::string error;
        m_pRegister = CProtocolRegister::Open(m_Test.Location(), m_Folder.Path(), error);
        ASSERT_NE(nullptr, m_pRegister) << error;
    }

    // Keeps the order of the entries, because the test of equal times counts on the last one
    // getting the greatest id. All go into one transaction, and a failed entry returns before
    // Commit is reached.
    void Store(const std::vector<RegisterProtocol>& entries) {
        std::string error;
        CWriteTransaction transaction(m_pRegister->Connection(), error);
        ASSERT_TRUE(transaction.Begun()) << error;
        for (const RegisterProtocol& entry : entries) {
            ASSERT_TRUE(StoreProtocol(m_pRegister->Connection(), entry, error)) << error;
        }
        ASSERT_TRUE(transaction.Commit(error)) << error;
    }

    RegisterStatistics Figures(const RegisterFilter& filter) {
        RegisterStatistics figures;
        std::string error;
        // EXPECT and not ASSERT, since ASSERT can only be used in a function that returns void;
        // after a failure the caller goes on with whatever figures holds.
        EXPECT_TRUE(CollectRegisterStatistics(*m_pRegister, filter, figures, error)) << error;
        return figures;
    }

    // The figures of the values' stream, as CRegisterStats adds them up.
    RegisterStatistics StreamedFigures(const RegisterFilter& filter) {
        // The second way to the same figures: the filtered values pass one by one through the
        // accumulator that the first test feeds by hand, which gives the register's own
        // aggregation something to be compared with.
        CRegisterStats stats;
        std::string error;
        EXPECT_TRUE(StreamValues(*m_pRegister, filter, stats, error)) << error;
        return stats.Figures();
    }

    // The order of these members counts. m_Test takes the folder's path while it is built, and at
    // the end the open register is destroyed first, then m_Test, then the folder.
    test::CTempFolder m_Folder;
    CTestRegister m_Test{GetParam(), m_Folder.Path()};
    std::unique_ptr<CProtocolRegister> m_pRegister;
};

// The cases of the table as characteristics of a register, one slot each,
// the values of each in protocols of their own: its figures agree with
// Python's as the stream's do.
TEST_P(StatsRegister, CharacteristicFiguresAgreeWithPythonsStatistics) {
    const std::vector<Case> cases = Cases();
    const Json expected = PythonFigures(cases);
    ASSERT_EQ(cases.size(), expected.size());
    std::vector<RegisterProtocol> entries;
    std::vector<int> outOfRange(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        for (size_t j = 0; j < c.m_Values.size() + c.m_nWithoutNumber; ++j) {
            // Protocol j carries the j-th value of each case that has that many, so the list grows
            // only when a case is longer than those before it and ends at 200 protocols. As j
            // starts at 0 and rises by one, it never gets past entries.size().
            if (j == entries.size()) {
                // Sixty protocols share a day, which keeps the last argument below 60: j = 199
                // gets day 4 and 19.
                entries.push_back(test::StatsEntry("v" + std::to_string(j) + ".htm",
                                                   std::to_string(j), 3, "otk", "Иванов", "passed",
                                                   1 + int(j / 60), int(j % 60)));
            }
            RegisterElement element =
                Element(j < c.m_Values.size() ? c.m_Values[j] : 0.0, c.m_Low, c.m_High);
            // The slot is what keeps the cases apart, as Element gives them all the same operation
            // and name.
            element.m_nSlot = int(i);
            if (j >= c.m_Values.size()) {
                element.m_Number.reset();
                element.m_Value = "---";
                element.m_Verdict = "notChecked";
            }
            outOfRange[i] += element.m_Verdict == "outOfRange" ? 1 : 0;
            entries[j].m_Elements.push_back(element);
        }
    }
    Store(entries);
    const RegisterStatistics figures = Figures({});
    ASSERT_EQ(cases.size(), figures.m_Characteristics.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        // expected and outOfRange are matched by position, so the characteristics have to come
        // back in the order of their slots.
        EXPECT_EQ(int(i), figures.m_Characteristics[i].m_Key.m_nSlot);
        ExpectFigures(cases[i], outOfRange[i], expected[i], figures.m_Characteristics[i]);
    }
}

// What each characteristic shows of its range and unit is its latest
// value's that has one; a range that moved, lost an end or came without a
// number is seen as the stream sees it, also within a filter.
TEST_P(StatsRegister, RangesAndUnitsAreTheLatestAsTheStreamHasThem) {
    struct Value {
        std::optional<double> m_Number;
        std::optional<double> m_Low;
        std::optional<double> m_High;
        const char* m_pUnit;
    };
    // Oldest first, one protocol each; three characteristics a protocol.
    const Value values[][3] = {
        {{1.0, 0.0, 2.0, "°C"}, {5.0, 0.0, 9.0, "м3"}, {7.0, {}, {}, ""}},
        {{1.5, 0.0, 2.0, "°C"}, {6.0, {}, 9.0, "м3"}, {{}, 1.0, {}, "кВт"}},
        {{2.5, 0.0, 3.0, ""}, {7.0, 0.0, 9.0, "л"}, {8.0, {}, {}, ""}},
        {{0.5, {}, {}, ""}, {4.0, 0.0, 9.0, "м3"}, {9.0, {}, {}, ""}},
    };
    std::vector<RegisterProtocol> entries;
    for (size_t i = 0; i < std::size(values); ++i) {
        // Protocol i is saved on day 1 + i, with the serials 0 and 1 in turn, so the serial filter
        // below leaves the second and the fourth.
        RegisterProtocol entry =
            test::StatsEntry("r" + std::to_string(i) + ".htm", std::to_string(i % 2), 3, "otk",
                             "Петров", i == 2 ? "failed" : "passed", 1 + int(i), 0);
        for (int slot = 0; slot < 3; ++slot) {
            const Value& v = values[i][slot];
            auto text = [](const std::optional<double>& x) {
                return x ? std::to_string(*x) : std::string();
            };
            // The verdict is set by hand and not worked out from the range: 2.5 lies within 0..3
            // and is still entered as outOfRange, which gives the figures one miss to count.
            entry.m_Elements.push_back({1, slot, "x" + std::to_string(slot), text(v.m_Number),
                                        v.m_pUnit, i == 2 && slot == 0 ? "outOfRange" : "inRange",
                                        v.m_Number, v.m_Low, v.m_High, text(v.m_Low),
                                        text(v.m_High), "record"});
        }
        entries.push_back(entry);
    }
    Store(entries);
    // A filter has to move the latest as well: up to the 2nd, the first characteristic's latest
    // range is 0..2 and not the 0..3 of the 3rd. The last filter begins after the last protocol,
    // saved on the 4th, so both ways must also agree when nothing is left.
    for (const RegisterFilter& filter :
         {RegisterFilter{}, RegisterFilter{.m_nToDay = 20060302},
          RegisterFilter{.m_nFromDay = 20060302, .m_nToDay = 20060303},
          RegisterFilter{.m_Serial = "1"}, RegisterFilter{.m_nFromDay = 20060310}}) {
        const RegisterStatistics aggregated = Figures(filter);
        const RegisterStatistics streamed = StreamedFigures(filter);
        ExpectJsonNear(StatisticsJson(streamed), StatisticsJson(aggregated), "figures");
    }
    // Beside the stream: the first characteristic's latest range is the
    // third protocol's, its unit the second's; the second's ranges differ.
    const RegisterStatistics all = Figures({});
    ASSERT_EQ(3u, all.m_Characteristics.size());
    EXPECT_EQ(3.0, all.m_Characteristics[0].m_High);
    EXPECT_EQ("°C", all.m_Characteristics[0].m_Unit);
    EXPECT_TRUE(all.m_Characteristics[0].m_bRangesDiffer);
    // The high end is 9 throughout; the one value without a low end is enough to make the ranges
    // differ.
    EXPECT_TRUE(all.m_Characteristics[1].m_bRangesDiffer);
    EXPECT_EQ("м3", all.m_Characteristics[1].m_Unit);
    // Values without any range do not count as differing: only one of the four has a range here,
    // from 1.0 with no high end.
    EXPECT_FALSE(all.m_Characteristics[2].m_bRangesDiffer);
    EXPECT_EQ(1.0, all.m_Characteristics[2].m_Low);
    EXPECT_FALSE(all.m_Characteristics[2].m_High.has_value());
    EXPECT_EQ("кВт", all.m_Characteristics[2].m_Unit);
}

// Of protocols saved in the same second, the latest is the one entered last
// (the greatest id), for the range and for the unit apart, also when the
// latest with a unit has no range.
TEST_P(StatsRegister, LatestOfTheSameSecondIsTheOneEnteredLast) {
    std::vector<RegisterProtocol> entries;
    // The latest range and the latest unit come from different protocols: the second is the last
    // with a range, 0..3, and the third the last with a unit. The fourth, entered after them, has
    // neither and must not blank what they show.
    const struct {
        std::optional<double> m_High;
        const char* m_pUnit;
    } saved[] = {{2.0, "°C"}, {3.0, "К"}, {{}, "л"}, {{}, ""}};
    for (size_t i = 0; i < std::size(saved); ++i) {
        RegisterProtocol entry =
            test::StatsEntry("s" + std::to_string(i) + ".htm", std::to_string(i), 3, "otk",
                             "Петров", "passed", 4, 0);
        const std::string high = saved[i].m_High ? std::to_string(*saved[i].m_High) : "";
        entry.m_Elements.push_back({1, 0, "x0", "1.0", saved[i].m_pUnit, "inRange", 1.0,
                                    saved[i].m_High ? std::optional<double>(0.0) : std::nullopt,
                                    saved[i].m_High, saved[i].m_High ? "0.0" : "", high, "record"});
        entries.push_back(entry);
    }
    Store(entries);
    // All four are saved on the 4th, so the filter from that day keeps them all and the answer
    // must stay the same.
    for (const RegisterFilter& filter :
         {RegisterFilter{}, RegisterFilter{.m_nFromDay = 20060304}}) {
        const RegisterStatistics figures = Figures(filter);
        ASSERT_EQ(1u, figures.m_Characteristics.size());
        EXPECT_EQ(3.0, figures.m_Characteristics[0].m_High);
        EXPECT_EQ("л", figures.m_Characteristics[0].m_Unit);
        ExpectJsonNear(StatisticsJson(StreamedFigures(filter)), StatisticsJson(figures), "figures");
    }
}

// A small register: protocols of three units over two days, two operators,
// two models and both modes.
class RegisterStatsFromRegister : public StatsRegister {
  protected:
    struct Saved {
        const char* m_pSerial;
        int m_nDay;  // of March 2006
        const char* m_pSurname;
        int m_nModel;
        const char* m_pMode;
        double m_T11;    // t1.1 at operation 1, range 66.55..66.75
        bool m_bV11Out;  // V1.1 at operation 2 out of range
    };

    void SetUp() override {
        StatsRegister::SetUp();
        // An ASSERT in the base SetUp returns from that function only. Without this check Store
        // would go on to use a register that was never opened.
        if (HasFatalFailure()) {
            return;
        }
        // The rows stand in the order of time: a row's index becomes its time within the day, and
        // so decides which test of a unit is its first.
        const Saved saved[] = {
            {"7", 1, "Иванов", 3, "otk", 66.80, false},  // fails first
            {"8", 1, "Иванов", 3, "otk", 66.65, false},  // passes
            {"7", 1, "Петров", 3, "otk", 66.60, false},  // retest passes
            {"9", 2, "Петров", 4, "poverka", 66.70, true},
            {"8", 2, "Петров", 3, "poverka", 66.62, false},
            {"9", 2, "Петров", 4, "poverka", 66.66, false},
        };
        std::vector<RegisterProtocol> entries;
        for (size_t i = 0; i < std::size(saved); ++i) {
            const Saved& s = saved[i];
            // The high end is enough, as no t1.1 in the table lies below 66.55. The protocol's
            // result is made from the same two flags as the verdicts, so they agree.
            const bool bT11Out = s.m_T11 > 66.75;
            RegisterProtocol entry = test::StatsEntry(
                "p" + std::to_string(i) + ".htm", s.m_pSerial, s.m_nModel, s.m_pMode, s.m_pSurname,
                bT11Out || s.m_bV11Out ? "failed" : "passed", s.m_nDay, int(i));
            // Three elements in each of six protocols make the 18 values expected below. DI has no
            // number and no range, yet it counts as a value.
            entry.m_Elements = {
                {1, 0, "t1.1", std::to_string(s.m_T11), "°C", bT11Out ? "outOfRange" : "inRange",
                 s.m_T11, 66.55, 66.75, "66.55", "66.75", "record"},
                {2, 3, "V1.1", s.m_bV11Out ? "64.05" : "64.00", "м3",
                 s.m_bV11Out ? "outOfRange" : "inRange", s.m_bV11Out ? 64.05 : 64.0, 63.99, 64.01,
                 "63.99", "64.01", "record"},
                {2, 48, "DI", "", "", "notChecked"}};
            entries.push_back(entry);
        }
        Store(entries);
    }
};

// One string holds both counts, so a failed comparison shows passed and tested together, as in
// 4/6.
std::string YieldLine(const YieldFigures& y) {
    return std::to_string(y.m_nPassed) + "/" + std::to_string(y.m_nProtocols);
}

TEST_P(RegisterStatsFromRegister, YieldsFirstPassAndParetoCountTheProtocols) {
    RegisterStatistics f = Figures({});
    // p0 fails on t1.1 and p3 on V1.1, which leaves 4 of 6. The splits below divide the same six:
    // the first operator has p0 and p1, so 1/2, and model 4 has p3 and p5, again 1/2.
    EXPECT_EQ("4/6", YieldLine(f.m_Total));
    EXPECT_EQ(18, f.m_nValues);
    EXPECT_EQ("2/3", YieldLine(f.m_ByDay.at(20060301)));
    EXPECT_EQ("2/3", YieldLine(f.m_ByDay.at(20060302)));
    EXPECT_EQ("1/2", YieldLine(f.m_ByOperator.at("Иванов")));
    EXPECT_EQ("3/4", YieldLine(f.m_ByOperator.at("Петров")));
    EXPECT_EQ("3/4", YieldLine(f.m_ByModel.at(3)));
    EXPECT_EQ("1/2", YieldLine(f.m_ByModel.at(4)));
    EXPECT_EQ("2/3", YieldLine(f.m_ByMode.at("otk")));
    EXPECT_EQ("2/3", YieldLine(f.m_ByMode.at("poverka")));
    // 7 and 9 failed first, 8 passed; every one was tested again.
    EXPECT_EQ(3, f.m_FirstPass.m_nUnits);
    EXPECT_EQ(1, f.m_FirstPass.m_nPassedFirst);
    EXPECT_EQ(3, f.m_FirstPass.m_nRetested);
    // They come by operation and then by slot: t1.1, V1.1, DI.
    ASSERT_EQ(3u, f.m_Characteristics.size());
    EXPECT_EQ(1, f.m_Characteristics[0].m_nHeatInput);
    EXPECT_EQ(0, f.m_Characteristics[2].m_nHeatInput);  // DI
    EXPECT_EQ(6, f.m_Characteristics[2].m_nWithoutNumber);
    // Only characteristics with a miss are listed, so DI is absent. t1.1 and V1.1 have one each,
    // and the cumulative share reaches 1.0 at the second.
    ASSERT_EQ(2u, f.m_Pareto.size());
    EXPECT_EQ(1, f.m_Pareto[0].m_nOutOfRange);
    EXPECT_DOUBLE_EQ(1.0, f.m_Pareto[1].m_Cumulative);

    // Within the second day 9 fails first and is tested again; 8 passes.
    f = Figures({.m_nFromDay = 20060302});
    // The first test of a unit is the first within the filter: for 8 it is p4 here and not p1 of
    // the day before, and 7 drops out, having no test on the second day.
    EXPECT_EQ(2, f.m_FirstPass.m_nUnits);
    EXPECT_EQ(1, f.m_FirstPass.m_nPassedFirst);
    EXPECT_EQ(1, f.m_FirstPass.m_nRetested);
    EXPECT_EQ("2/3", YieldLine(f.m_Total));
}

TEST_P(RegisterStatsFromRegister, ADevicesValuesComeInTimeOrderWithTheirRanges) {
    DeviceHistory history;
    std::string error;
    ASSERT_TRUE(CollectDeviceHistory(*m_pRegister, {.m_Serial = "7"}, history, error)) << error;
    // Unit 7 was tested in p0 and p2, by different operators; the history follows the serial and
    // leaves out the protocols between and after them.
    ASSERT_EQ(2u, history.m_Protocols.size());
    EXPECT_EQ("p0.htm", history.m_Protocols[0].m_Path);
    EXPECT_EQ("failed", history.m_Protocols[0].m_Result);
    EXPECT_EQ("p2.htm", history.m_Protocols[1].m_Path);
    ASSERT_EQ(3u, history.m_Characteristics.size());
    const DeviceCharacteristic& t11 = history.m_Characteristics[0];
    EXPECT_EQ("t1.1", t11.m_Key.m_Name);
    ASSERT_EQ(2u, t11.m_Points.size());
    // m_nProtocol is an index into history.m_Protocols, so this point belongs to p0.htm.
    EXPECT_EQ(0u, t11.m_Points[0].m_nProtocol);
    EXPECT_DOUBLE_EQ(66.80, *t11.m_Points[0].m_Number);
    EXPECT_EQ("outOfRange", t11.m_Points[0].m_Verdict);
    EXPECT_DOUBLE_EQ(66.60, *t11.m_Points[1].m_Number);
    EXPECT_DOUBLE_EQ(66.75, *t11.m_Points[1].m_High);
}

// Each string becomes the parameter that CTestRegister is built with, and the lambda ends the
// test's name with it; GoogleTest takes only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Engines, StatsRegister, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });
// A derived fixture is a suite of its own: it needs its own instantiation for its tests to run,
// and it does not repeat those of StatsRegister.
INSTANTIATE_TEST_SUITE_P(Engines, RegisterStatsFromRegister,
                         ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace lumbra
