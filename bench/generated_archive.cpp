/*
 * Fills a folder tree with reproducible protocols for the register's benches and names the
 * database they run against. KeptArchive decides whether an archive must be written; if so,
 * GenerateArchive derives mode, date and serial number from the loop index and takes surnames and
 * run records from one seeded generator. The order of draws from that generator shapes the output,
 * so an added or moved draw changes what later protocols contain.
 */
#include "bench/generated_archive.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "catalogue/elem_group.h"
#include "documents/report_generator.h"
#include "platform/text.h"

namespace lumbra::bench {

namespace {

namespace fs = std::filesystem;

const char* const kSurnames[] = {"Иванов", "Петров", "Сидорова", "Кузнецов", "Смирнова",
                                 "Попов",  "Волков", "Соколова", "Лебедев",  "Козлов"};

// Thirty draws give the element values (417 becomes "417.5"), then one more decides the result: a
// remainder of 0 out of 10 gives "outOfTolerance".
std::string Record(std::mt19937& random) {
    std::string elements;
    for (int i = 0; i < 30; ++i) {
        elements += std::string(i ? "," : "") + R"({"name":"t)" + std::to_string(i) +
                    R"(","valueText":")" + std::to_string(random() % 1000) +
                    R"(.5","unit":"C","verdict":"inRange"})";
    }
    return R"({"result":")" + std::string(random() % 10 ? "passed" : "outOfTolerance") +
           R"(","calculator":{"model":3},"operations":[{"number":1,"elements":[)" + elements +
           "]}]}";
}

}  // namespace

// mktime carries a day past the month's end into the next month: nDay 31 sets 32 January and comes
// back as 1 February 2023.
ReportDate ArchiveDay(int nDay) {
    std::tm day{};
    day.tm_year = 2023 - 1900;
    day.tm_mday = 1 + nDay;
    // At noon, an hour's daylight-saving shift cannot push the result onto a neighbouring day.
    day.tm_hour = 12;
    day.tm_isdst = -1;
    mktime(&day);
    return {day.tm_mday, day.tm_mon + 1, day.tm_year + 1900};
}

void GenerateArchive(const std::string& root, int nCount) {
    std::mt19937 random(1);
    CElemGroup groups[kReportGroupCount];
    for (int i = 0; i < nCount; ++i) {
        // Both cycles are even, so a day holds protocols of just one mode: indexes 0 and 1000 both
        // land on day 0 with mode 0.
        int nMode = i % 2;
        ReportDate date = ArchiveDay(i % kArchiveDays);
        std::string serial = std::to_string(i + 1);
        CReportContext context;
        context.m_PriborNo = serial;
        context.m_Family = Utf8ToCp1251(kSurnames[random() % std::size(kSurnames)]);
        context.m_Date = date;
        std::string folder = CReportArchive::DayFolder(root, nMode, date);
        fs::create_directories(folder);
        std::string path =
            folder + "/" + CReportArchive::SuggestedFileName(serial, 3, date) + ".htm";
        std::ofstream(path, std::ios::binary) << BuildReport(nMode, groups, 3, 1, context);
        // Multiples of ten are even, so run records accompany mode 0 protocols only.
        if (i % 10 == 0) {
            std::ofstream(fs::path(path).replace_extension(".json").string()) << Record(random);
        }
    }
}

std::string BenchWorkFolder() {
    return (fs::temp_directory_path() / "lumbra-bench-register").string();
}

std::string KeptArchive(const std::string& work, int nCount) {
    const std::string root = work + "/HM21Arch";
    const std::string stamp = work + "/generated-" + std::to_string(nCount);
    if (!fs::exists(stamp)) {
        // Clears the whole work folder, including the stamps of other counts and whatever else was
        // put there.
        fs::remove_all(work);
        fs::create_directories(root);
        const auto start = std::chrono::steady_clock::now();
        GenerateArchive(root, nCount);
        // Written last, so a generation that was cut short leaves no stamp and the next run starts
        // over.
        std::ofstream(stamp) << "";
        std::printf(
            "generated %d protocols in %.1f s\n", nCount,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return root;
}

std::optional<RegisterLocation> BenchRegister(const std::string& engine,
                                              const std::string& sqliteFile, const char* pProgram) {
    // Any engine name but "postgres" selects SQLite.
    if (engine != "postgres") {
        return RegisterLocation{SqlEngine::kSqlite, sqliteFile};
    }
    const char* pServer = std::getenv("LUMBRA_TEST_PG");
    if (pServer == nullptr) {
        std::fprintf(stderr, "%s: LUMBRA_TEST_PG names no server\n", pProgram);
        return std::nullopt;
    }
    return RegisterLocation{SqlEngine::kPostgres, pServer};
}

}  // namespace lumbra::bench
