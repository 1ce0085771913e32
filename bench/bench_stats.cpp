// The register's statistics (lumbra-cli archive stats) over the generated
// archive of bench_register (N protocols, default 100 000, kept between
// runs): of everything and of a month (30 days drawn at random), each timed
// as CollectRegisterStatistics collects them ("collected": aggregates in
// PostgreSQL, a pass over the rows in SQLite) and as the values' stream of
// ForEachValue through CRegisterStats adds them up ("streamed", the way
// before), the median and the slowest of several runs. The two must give
// the same figures; a difference fails the run.
//
// The register (SQLite beside the archive, or PostgreSQL at LUMBRA_TEST_PG)
// is rebuilt when it holds no protocol, and kept for later runs:
//   bench_stats [count] [sqlite|postgres]
//   tests/register/with_postgres.sh build/default/bench/bench_stats 100000 postgres

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/generated_archive.h"
#include "register/protocol_register.h"
#include "stats/register_stats.h"

namespace {

using namespace lumbra;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using bench::Ms;

// A month of the archive's days, drawn by random: 30 days from a day.
RegisterFilter Month(std::mt19937& random) {
    const ReportDate from = bench::ArchiveDay(int(random() % (bench::kArchiveDays - 30)));
    std::tm day{};
    day.tm_year = from.m_nYear - 1900;
    day.tm_mon = from.m_nMonth - 1;
    day.tm_mday = from.m_nDay;
    day.tm_hour = 12;
    day.tm_isdst = -1;
    auto yyyymmdd = [](const std::tm& t) {
        return (t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday;
    };
    mktime(&day);
    RegisterFilter filter;
    filter.m_nFromDay = yyyymmdd(day);
    day.tm_mday += 29;
    mktime(&day);
    filter.m_nToDay = yyyymmdd(day);
    return filter;
}

bool Near(const std::optional<double>& a, const std::optional<double>& b) {
    if (!a || !b) {
        return a.has_value() == b.has_value();
    }
    return std::fabs(*a - *b) <= 1e-9 * std::max(1.0, std::fabs(*b));
}

// What differs between the collected figures and the stream's; empty when
// nothing does.
std::string Difference(const RegisterStatistics& a, const RegisterStatistics& b) {
    if (a.m_nValues != b.m_nValues || a.m_Total.m_nProtocols != b.m_Total.m_nProtocols ||
        a.m_Total.m_nPassed != b.m_Total.m_nPassed ||
        a.m_FirstPass.m_nUnits != b.m_FirstPass.m_nUnits ||
        a.m_FirstPass.m_nPassedFirst != b.m_FirstPass.m_nPassedFirst ||
        a.m_FirstPass.m_nRetested != b.m_FirstPass.m_nRetested ||
        a.m_ByDay.size() != b.m_ByDay.size() || a.m_ByOperator.size() != b.m_ByOperator.size() ||
        a.m_Pareto.size() != b.m_Pareto.size()) {
        return "the counts";
    }
    if (a.m_Characteristics.size() != b.m_Characteristics.size()) {
        return "the number of characteristics";
    }
    for (size_t i = 0; i < a.m_Characteristics.size(); ++i) {
        const CharacteristicFigures& x = a.m_Characteristics[i];
        const CharacteristicFigures& y = b.m_Characteristics[i];
        if (x.m_Key != y.m_Key || x.m_nValues != y.m_nValues ||
            x.m_nWithoutNumber != y.m_nWithoutNumber || x.m_nOutOfRange != y.m_nOutOfRange ||
            !Near(x.m_Mean, y.m_Mean) || !Near(x.m_StdDev, y.m_StdDev) || x.m_Min != y.m_Min ||
            x.m_Max != y.m_Max || x.m_Low != y.m_Low || x.m_High != y.m_High ||
            x.m_LowText != y.m_LowText || x.m_Unit != y.m_Unit ||
            x.m_bRangesDiffer != y.m_bRangesDiffer || !Near(x.m_WorstShare, y.m_WorstShare) ||
            x.m_Capability != y.m_Capability) {
            return "the characteristic " + y.m_Key.m_Name + " at operation " +
                   std::to_string(y.m_Key.m_nOperation);
        }
    }
    return {};
}

struct Timing {
    std::vector<double> m_Ms;
    double Median() {
        std::sort(m_Ms.begin(), m_Ms.end());
        return m_Ms[m_Ms.size() / 2];
    }
    double Slowest() const { return *std::max_element(m_Ms.begin(), m_Ms.end()); }
};

// Both ways over nTimes filters; 0 when they disagree or fail.
int TimeBoth(CProtocolRegister& reg, const std::string& engine, const char* pWhat, int nTimes,
             bool bWhole) {
    Timing collected;
    Timing streamed;
    std::mt19937 random(3);
    int64_t nProtocols = 0;
    int64_t nValues = 0;
    for (int i = 0; i < nTimes; ++i) {
        const RegisterFilter filter = bWhole ? RegisterFilter{} : Month(random);
        std::string error;
        RegisterStatistics fromCollect;
        auto start = Clock::now();
        if (!CollectRegisterStatistics(reg, filter, fromCollect, error)) {
            std::fprintf(stderr, "statistics: %s\n", error.c_str());
            return 0;
        }
        collected.m_Ms.push_back(Ms(Clock::now() - start));
        CRegisterStats stats;
        start = Clock::now();
        if (!StreamValues(reg, filter, stats, error)) {
            std::fprintf(stderr, "statistics: %s\n", error.c_str());
            return 0;
        }
        const RegisterStatistics fromStream = stats.Figures();
        streamed.m_Ms.push_back(Ms(Clock::now() - start));
        const std::string difference = Difference(fromCollect, fromStream);
        if (!difference.empty()) {
            std::fprintf(stderr,
                         "statistics of %s: the collected figures and the stream's differ in %s\n",
                         pWhat, difference.c_str());
            return 0;
        }
        nProtocols += fromCollect.m_Total.m_nProtocols;
        nValues += fromCollect.m_nValues;
    }
    std::printf(
        "%s: statistics of %-10s collected median %.1f ms, slowest %.1f ms; streamed median "
        "%.1f ms, slowest %.1f ms (%.0f protocols, %.0f values on average)\n",
        engine.c_str(), pWhat, collected.Median(), collected.Slowest(), streamed.Median(),
        streamed.Slowest(), double(nProtocols) / nTimes, double(nValues) / nTimes);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const int nCount = argc > 1 ? std::atoi(argv[1]) : 100000;
    const std::string engine = argc > 2 ? argv[2] : "sqlite";
    const std::string work = (fs::temp_directory_path() / "lumbra-bench-register").string();
    const std::string root = bench::KeptArchive(work, nCount);
    const std::optional<RegisterLocation> chosen =
        bench::BenchRegister(engine, work + "/stats-register.sqlite3", "bench_stats");
    if (!chosen) {
        return 64;
    }
    const RegisterLocation& location = *chosen;
    std::string error;
    auto reg = CProtocolRegister::Open(location, root, error);
    if (reg == nullptr) {
        std::fprintf(stderr, "bench_stats: %s\n", error.c_str());
        return 2;
    }
    SqlRows held;
    if (!reg->Connection().Run("SELECT COUNT(*) FROM protocols", {}, &held, error)) {
        std::fprintf(stderr, "bench_stats: %s\n", error.c_str());
        return 2;
    }
    if (ColumnNumber(held[0], 0) == 0) {
        RebuildCounts counts;
        const auto start = Clock::now();
        if (!reg->Rebuild(counts, error)) {
            std::fprintf(stderr, "rebuild: %s\n", error.c_str());
            return 2;
        }
        std::printf("%s: rebuild of %d protocols in %.1f s\n", engine.c_str(),
                    counts.m_nIndexed + counts.m_nUnchanged, Ms(Clock::now() - start) / 1000);
    }
    return TimeBoth(*reg, engine, "everything", 3, true) &&
                   TimeBoth(*reg, engine, "a month", 10, false)
               ? 0
               : 2;
}
