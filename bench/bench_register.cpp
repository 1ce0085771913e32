// The protocol register with a large archive: generates N protocols (default
// 100 000) in the archive's dated folders, one in ten with a run record
// beside it, then measures a rebuild into an empty register, the size of
// the register, and finds by serial number and by a week's date range (the
// median and the slowest of 200 each, the files' check included), and the
// statistics (lumbra-cli archive stats) of everything and of a month, and
// the export of everything to XLSX: its time, the file's size, and the
// process's peak memory (getrusage's ru_maxrss) before and after it, which
// the export's streaming keeps where the rebuild left it.
//
// Usage: bench_register [count] [sqlite|postgres]
// PostgreSQL runs against LUMBRA_TEST_PG, for example on a private server:
//   tests/register/with_postgres.sh build/default/bench/bench_register 100000 postgres

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/generated_archive.h"
#include "export/export_file.h"
#include "export/xlsx_table_writer.h"
#include "register/protocol_register.h"
#include "stats/register_stats.h"

namespace {

using namespace lumbra;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kDays = bench::kArchiveDays;
constexpr int kFinds = 200;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

ReportDate DayOf(int nDay) {
    return bench::ArchiveDay(nDay);
}

// The day nDays after from, as yyyymmdd.
int DayAfter(ReportDate from, int nDays) {
    std::tm day{};
    day.tm_year = from.m_nYear - 1900;
    day.tm_mon = from.m_nMonth - 1;
    day.tm_mday = from.m_nDay + nDays;
    day.tm_hour = 12;
    mktime(&day);
    return (day.tm_year + 1900) * 10000 + (day.tm_mon + 1) * 100 + day.tm_mday;
}

// The figures of filter's matches, timed nTimes: the median and the slowest.
template <typename Filter>
void TimeStatistics(CProtocolRegister& reg, const char* pWhat, int nTimes, Filter filter) {
    std::vector<double> times;
    int64_t nProtocols = 0;
    int64_t nValues = 0;
    std::mt19937 random(3);
    for (int i = 0; i < nTimes; ++i) {
        RegisterFilter f = filter(random);
        RegisterStatistics figures;
        std::string error;
        auto start = Clock::now();
        if (!CollectRegisterStatistics(reg, f, figures, error)) {
            std::fprintf(stderr, "statistics: %s\n", error.c_str());
            std::exit(2);
        }
        times.push_back(Ms(Clock::now() - start));
        nProtocols += figures.m_Total.m_nProtocols;
        nValues += figures.m_nValues;
    }
    std::sort(times.begin(), times.end());
    std::printf(
        "statistics of %-10s median %.1f ms, slowest %.1f ms (%.0f protocols, %.0f values on "
        "average)\n",
        pWhat, times[times.size() / 2], times.back(), double(nProtocols) / nTimes,
        double(nValues) / nTimes);
}

long long RegisterBytes(CProtocolRegister& reg, const RegisterLocation& location) {
    if (location.m_Engine == SqlEngine::kSqlite) {
        std::string error;
        reg.Connection().Run("PRAGMA wal_checkpoint(TRUNCATE)", {}, nullptr, error);
        struct stat st {};
        return stat(location.m_Target.c_str(), &st) == 0 ? st.st_size : -1;
    }
    SqlRows rows;
    std::string error;
    reg.Connection().Run("SELECT pg_database_size(current_database())", {}, &rows, error);
    return rows.empty() ? -1 : std::atoll(rows[0][0].value_or("-1").c_str());
}

template <typename Filter>
void TimeFinds(CProtocolRegister& reg, const char* pWhat, Filter filter) {
    std::vector<double> times;
    size_t nMatches = 0;
    std::mt19937 random(2);
    for (int i = 0; i < kFinds; ++i) {
        RegisterFilter f = filter(random);
        std::vector<RegisterProtocol> found;
        std::string error;
        auto start = Clock::now();
        if (!reg.Find(f, found, error)) {
            std::fprintf(stderr, "find: %s\n", error.c_str());
            std::exit(2);
        }
        times.push_back(Ms(Clock::now() - start));
        nMatches += found.size();
    }
    std::sort(times.begin(), times.end());
    std::printf("find by %-10s median %.3f ms, slowest %.3f ms (%.1f matches on average)\n", pWhat,
                times[times.size() / 2], times.back(), double(nMatches) / kFinds);
}

}  // namespace

double PeakMb() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;  // kilobytes on Linux
}

// Everything to one workbook, as archive export --xlsx writes it.
int TimeExport(CProtocolRegister& reg, const std::string& engine, const std::string& target) {
    const double before = PeakMb();
    std::string error;
    auto start = Clock::now();
    CExportFile file;
    int nRows = 0;
    bool bDone = file.Create(target, error) != 0;
    if (bDone) {
        CXlsxTableWriter writer(file.FreshPath());
        bDone = ExportProtocolTable(reg, {}, writer, nRows, error) && file.Commit(error);
    }
    if (!bDone) {
        std::fprintf(stderr, "export: %s\n", error.c_str());
        return 0;
    }
    std::printf(
        "%s: export of %d protocols to XLSX in %.2f s, %.1f MB; peak memory %.1f MB "
        "before, %.1f MB after\n",
        engine.c_str(), nRows, Ms(Clock::now() - start) / 1000, double(fs::file_size(target)) / 1e6,
        before, PeakMb());
    return 1;
}

int main(int argc, char** argv) {
    int nCount = argc > 1 ? std::atoi(argv[1]) : 100000;
    std::string engine = argc > 2 ? argv[2] : "sqlite";
    std::string work = bench::BenchWorkFolder();
    RegisterLocation location{SqlEngine::kSqlite, work + "/register.sqlite3"};
    if (engine == "postgres") {
        const char* pServer = std::getenv("LUMBRA_TEST_PG");
        if (pServer == nullptr) {
            std::fprintf(stderr, "bench_register: LUMBRA_TEST_PG names no server\n");
            return 64;
        }
        location = {SqlEngine::kPostgres, pServer};
    }
    std::string root = bench::BenchArchive(work, nCount);
    fs::remove(location.m_Target);
    fs::remove(location.m_Target + "-wal");
    fs::remove(location.m_Target + "-shm");

    std::string error;
    auto reg = CProtocolRegister::Open(location, root, error);
    if (reg == nullptr) {
        std::fprintf(stderr, "bench_register: %s\n", error.c_str());
        return 2;
    }
    RebuildCounts counts;
    auto start = Clock::now();
    if (!reg->Rebuild(counts, error)) {
        std::fprintf(stderr, "rebuild: %s\n", error.c_str());
        return 2;
    }
    std::printf("%s: rebuild of %d protocols in %.1f s\n", engine.c_str(), counts.m_nIndexed,
                Ms(Clock::now() - start) / 1000);
    counts = {};
    start = Clock::now();
    if (!reg->Rebuild(counts, error)) {
        std::fprintf(stderr, "rebuild: %s\n", error.c_str());
        return 2;
    }
    std::printf("%s: rebuild with nothing changed in %.2f s (%d unchanged)\n", engine.c_str(),
                Ms(Clock::now() - start) / 1000, counts.m_nUnchanged);
    std::printf("%s: register size %.1f MB\n", engine.c_str(),
                double(RegisterBytes(*reg, location)) / 1e6);

    TimeFinds(*reg, "serial", [&](std::mt19937& random) {
        RegisterFilter f;
        f.m_Serial = std::to_string(1 + random() % nCount);
        return f;
    });
    TimeFinds(*reg, "week", [&](std::mt19937& random) {
        ReportDate from = DayOf(int(random() % (kDays - 7)));
        RegisterFilter f;
        f.m_nFromDay = DayAfter(from, 0);
        f.m_nToDay = DayAfter(from, 6);
        return f;
    });
    TimeStatistics(*reg, "everything", 3, [](std::mt19937&) { return RegisterFilter{}; });
    TimeStatistics(*reg, "a month", 10, [&](std::mt19937& random) {
        ReportDate from = DayOf(int(random() % (kDays - 30)));
        RegisterFilter f;
        f.m_nFromDay = DayAfter(from, 0);
        f.m_nToDay = DayAfter(from, 29);
        return f;
    });
    return TimeExport(*reg, engine, work + "/export.xlsx") ? 0 : 2;
}
