// The speed of archive rebuild against the floor of reading and hashing the
// same files: over the register benches' generated archive (default 100 000
// protocols, one in ten with its run record), the time of
//   - reading every file of the archive: find … | xargs cat;
//   - hashing every file: find … | xargs sha256sum;
//   - a rebuild into an empty register, with as many readers as the process
//     has processors and with one reader;
//   - an archive verify of what the rebuild filled (every protocol must come
//     out unchanged);
// each the median of a few runs, in one run of this program so that the
// ratios compare like with like. The files stay in the page cache (a warm
// cache: each is read once before anything is timed); what is measured is
// the program's own work, not the disk.
//
// Usage: bench_rebuild [count] [sqlite|postgres] [runs]
// PostgreSQL runs against LUMBRA_TEST_PG, for example on a private server:
//   tests/register/with_postgres.sh build/default/bench/bench_rebuild 100000 postgres

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/generated_archive.h"
#include "platform/local_time.h"
#include "register/archive_verify.h"
#include "register/protocol_register.h"

namespace {

using namespace lumbra;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The time of a shell command over every file of the archive.
double TimeFloor(const std::string& root, const std::string& tool) {
    const std::string command =
        "find '" + root + "' -type f -print0 | xargs -0 " + tool + " > /dev/null";
    auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "bench_rebuild: %s failed\n", command.c_str());
        std::exit(2);
    }
    return Seconds(Clock::now() - start);
}

// An empty register at location: the SQLite file removed, or this bench's
// rows deleted from the server's.
void EmptyRegister(const RegisterLocation& location, const std::string& root) {
    if (location.m_Engine == SqlEngine::kSqlite) {
        for (const char* pSuffix : {"", "-wal", "-shm"}) {
            fs::remove(location.m_Target + pSuffix);
        }
        return;
    }
    std::string error;
    auto reg = CProtocolRegister::Open(location, root, error);
    if (reg == nullptr ||
        !reg->Connection().Run("DELETE FROM protocol_elements", {}, nullptr, error) ||
        !reg->Connection().Run("DELETE FROM protocols", {}, nullptr, error)) {
        std::fprintf(stderr, "bench_rebuild: %s\n", error.c_str());
        std::exit(2);
    }
}

// One rebuild into an empty register with nReaders readers (0: as many as
// there are processors); its time.
double TimeRebuild(const RegisterLocation& location, const std::string& root, int nReaders,
                   int nCount) {
    EmptyRegister(location, root);
    std::string error;
    auto reg = CProtocolRegister::Open(location, root, error);
    if (reg == nullptr) {
        std::fprintf(stderr, "bench_rebuild: %s\n", error.c_str());
        std::exit(2);
    }
    RebuildCounts counts;
    auto start = Clock::now();
    if (!reg->Rebuild(counts, error, nReaders)) {
        std::fprintf(stderr, "rebuild: %s\n", error.c_str());
        std::exit(2);
    }
    const double seconds = Seconds(Clock::now() - start);
    if (counts.m_nIndexed != nCount) {
        std::fprintf(stderr, "rebuild: %d indexed of %d\n", counts.m_nIndexed, nCount);
        std::exit(2);
    }
    return seconds;
}

// One archive verify over the register a rebuild filled; its time. Every
// protocol must come out unchanged.
double TimeVerify(const RegisterLocation& location, const std::string& root, int nCount) {
    std::string error;
    auto reg = CProtocolRegister::Open(location, root, error);
    VerifyReport report;
    auto start = Clock::now();
    if (reg == nullptr || !VerifyArchive(*reg, report, error)) {
        std::fprintf(stderr, "verify: %s\n", error.c_str());
        std::exit(2);
    }
    const double seconds = Seconds(Clock::now() - start);
    const auto nOther =
        std::count_if(report.m_Findings.begin(), report.m_Findings.end(),
                      [](const VerifyFinding& f) { return f.m_Class != VerifyClass::kUnchanged; });
    if (report.Count(VerifyClass::kUnchanged) != nCount || nOther != 0 ||
        !report.m_Unreadable.empty()) {
        std::fprintf(stderr, "verify: %d unchanged of %d, %ld other findings\n",
                     report.Count(VerifyClass::kUnchanged), nCount, long(nOther));
        std::exit(2);
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    // As lumbra-cli does.
    ReadLocalZoneOnce();
    const int nCount = argc > 1 ? std::atoi(argv[1]) : 100000;
    const std::string engine = argc > 2 ? argv[2] : "sqlite";
    const int nRuns = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const std::string work = bench::BenchWorkFolder();
    const std::string root = bench::KeptArchive(work, nCount);
    const std::optional<RegisterLocation> chosen =
        bench::BenchRegister(engine, work + "/rebuild.sqlite3", "bench_rebuild");
    if (!chosen) {
        return 64;
    }
    const RegisterLocation& location = *chosen;
    // Every file into the page cache first.
    TimeFloor(root, "cat");
    std::vector<double> read, hash, rebuild, single, verify;
    for (int i = 0; i < nRuns; ++i) {
        read.push_back(TimeFloor(root, "cat"));
        hash.push_back(TimeFloor(root, "sha256sum"));
        rebuild.push_back(TimeRebuild(location, root, 0, nCount));
        single.push_back(TimeRebuild(location, root, 1, nCount));
        verify.push_back(TimeVerify(location, root, nCount));
    }
    const double readFloor = Median(read);
    const double hashFloor = Median(hash);
    std::printf("floor of reading (find | xargs cat): %.2f s\n", readFloor);
    std::printf("floor of hashing (find | xargs sha256sum): %.2f s\n", hashFloor);
    const struct {
        const char* m_pCommand;
        const char* m_pWhat;
        double m_Seconds;
    } rebuilds[] = {{"rebuild", "readers as processors", Median(rebuild)},
                    {"rebuild", "one reader", Median(single)},
                    {"verify", "one reader", Median(verify)}};
    for (const auto& r : rebuilds) {
        std::printf(
            "%s: %s of %d protocols, %s: %.2f s, %.2f x the hashing floor, %.2f x the "
            "reading floor\n",
            engine.c_str(), r.m_pCommand, nCount, r.m_pWhat, r.m_Seconds, r.m_Seconds / hashFloor,
            r.m_Seconds / readFloor);
    }
    std::printf("(warm page cache, the median of %d runs each)\n", nRuns);
    return 0;
}
