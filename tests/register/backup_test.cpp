#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <thread>

#include "backup/archive_backup.h"
#include "backup/backup_manifest.h"
#include "backup/register_snapshot.h"
#include "platform/sha256.h"
#include "register/correction_journal.h"
#include "tests/documents/protocol_files.h"
#include "tests/documents/temp_folder.h"
#include "tests/support/child_process.h"

// archive backup and archive restore through lumbra-cli, on either engine
// (PostgreSQL on the server with_postgres.sh starts): a copy made while
// another process saves and corrects is consistent and restores whole; a
// damaged or partial copy is refused with each problem named; kills at
// random moments of either leave the source as it was and never a copy or
// a restore that passes for whole.

namespace lumbra {
namespace {

namespace fs = std::filesystem;

// One bench: its settings, its archive root and its register.
struct Bench {
    std::string m_Home;
    std::string m_Root;
    std::string m_Register;  // the setting: empty for SQLite, else a connection string

    std::vector<std::string> Env() const {
        return {"XDG_CONFIG_HOME=" + m_Home + "/config", "XDG_DATA_HOME=" + m_Home + "/data"};
    }
    // Its settings file: the archive root and the register.
    void WriteSettings() const {
        fs::create_directories(m_Home + "/config/Lumbra");
        std::ofstream(m_Home + "/config/Lumbra/Lumbra.ini")
            << "[Lumbra]\nArchCatalog=" << m_Root << "\nRegister=" << m_Register << "\n";
    }
    RegisterLocation Location() const {
        return m_Register.empty()
                   ? RegisterLocation{SqlEngine::kSqlite, m_Home + "/data/lumbra/register.sqlite3"}
                   : RegisterLocation{SqlEngine::kPostgres, m_Register};
    }
};

class BackupTest : public ::testing::TestWithParam<std::string> {
  protected:
    BackupTest() {
        m_Source = MakeBench("source");
        m_Target = MakeBench("target");
    }
    ~BackupTest() override {
        for (const std::string& db : m_Databases) {
            Psql("DROP DATABASE " + db + " WITH (FORCE)");
        }
    }

    Bench MakeBench(const std::string& name) {
        Bench bench{m_Folder / name, m_Folder / (name + "/HM21Arch"), {}};
        if (GetParam() == "postgres") {
            const char* pServer = std::getenv("LUMBRA_TEST_PG");
            EXPECT_NE(nullptr, pServer) << "run through with_postgres.sh";
            std::string db = "backup_" + std::to_string(getpid()) + "_" + name + "_" +
                             std::to_string(++s_nCount);
            Psql("CREATE DATABASE " + db);
            m_Databases.push_back(db);
            bench.m_Register = std::string(pServer ? pServer : "") + " dbname=" + db;
        }
        bench.WriteSettings();
        return bench;
    }

    static void Psql(const std::string& sql) {
        const char* pServer = std::getenv("LUMBRA_TEST_PG");
        auto result = test::RunProcess(
            "/usr/bin/psql", {"-q", "-v", "ON_ERROR_STOP=1", pServer ? pServer : "", "-c", sql});
        EXPECT_EQ(0, result.m_nExitCode) << result.m_Err;
    }

    static test::ProcessResult Cli(const Bench& bench, const std::vector<std::string>& args,
                                   int nKillAfterMs = -1) {
        test::ProcessOptions options;
        options.m_Env = bench.Env();
        options.m_nSignalAfterMs = nKillAfterMs;
        options.m_nSignal = SIGKILL;
        return test::RunProcess(LUMBRA_CLI_PATH, args, options);
    }

    // Files a protocol of that serial number into the source's archive.
    std::string Save(const std::string& serial, int nMode = 1) {
        const std::string file = m_Folder / ("run" + serial + ".htm");
        // With values, so that the elements' rows (numbers among them) go too.
        std::ofstream(file, std::ios::binary) << test::ProtocolWithValues(
            nMode, serial, "Иванов", 3, {{0, "t1.1", "66.62", true}, {0, "t1.2", "66.80", false}});
        auto saved =
            Cli(m_Source, {"archive", "save", file, "--mode", nMode == 1 ? "poverka" : "otk"});
        EXPECT_EQ(0, saved.m_nExitCode) << saved.m_Err;
        return saved.m_Out.substr(0, saved.m_Out.find('\n'));
    }

    // A few protocols, some corrected twice.
    double PrepareKills(const std::string& good);
    static double ElapsedMs(std::chrono::steady_clock::time_point since) {
        return double(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - since)
                          .count());
    }

    std::vector<std::string> Fill() {
        std::vector<std::string> paths;
        for (int n = 0; n < 4; ++n) {
            paths.push_back(Save(std::to_string(1000 + n), n % 2 + 1));
        }
        for (int n = 0; n < 3; ++n) {
            auto edited =
                Cli(m_Source, {"edit", paths[n % 2], "--surname", "Петров" + std::to_string(n)});
            EXPECT_EQ(0, edited.m_nExitCode) << edited.m_Err;
        }
        return paths;
    }

    // The target as before any restore: no root, no rows.
    void ClearTarget() {
        fs::remove_all(m_Target.m_Root);
        auto reg = Open(m_Target);
        std::string error;
        for (const char* pTable : kSnapshotTables) {
            ASSERT_TRUE(
                reg->Connection().Run(std::string("DELETE FROM ") + pTable, {}, nullptr, error))
                << error;
        }
    }

    static std::unique_ptr<CProtocolRegister> Open(const Bench& bench) {
        std::string error;
        auto reg = CProtocolRegister::Open(bench.Location(), bench.m_Root, error);
        EXPECT_NE(nullptr, reg) << error;
        return reg;
    }

    // The register's rows of the bench's archive.
    static RegisterSnapshot Snapshot(const Bench& bench) {
        auto reg = Open(bench);
        RegisterSnapshot snapshot;
        std::string error;
        EXPECT_TRUE(reg && TakeRegisterRows(reg->Connection(), reg->Archive(), snapshot, error))
            << error;
        return snapshot;
    }
    // The same, the archive's name left out.
    static std::map<std::string, SqlRows> Rows(const Bench& bench) {
        return WithoutArchive(Snapshot(bench));
    }
    static std::map<std::string, SqlRows> WithoutArchive(const RegisterSnapshot& snapshot) {
        std::map<std::string, SqlRows> rows;
        for (const TableRows& table : snapshot.m_Tables) {
            SqlRows& mine = rows[table.m_Name];
            for (SqlRow row : table.m_Rows) {
                if (table.Column("archive") >= 0) {
                    row[size_t(table.Column("archive"))].reset();
                }
                mine.push_back(std::move(row));
            }
        }
        return rows;
    }
    // The rows a copy holds, as WithoutArchive has them.
    static std::map<std::string, SqlRows> CopyRows(const std::string& copy) {
        RegisterSnapshot snapshot;
        for (const char* pTable : kSnapshotTables) {
            TableRows table;
            table.m_Name = pTable;
            std::string error;
            EXPECT_TRUE(ParseTableJsonLines(test::ReadFile(copy + "/register/" + pTable + ".jsonl"),
                                            table, error))
                << error;
            snapshot.m_Tables.push_back(std::move(table));
        }
        return WithoutArchive(snapshot);
    }

    // Every file below root with its SHA-256.
    static std::map<std::string, std::string> Files(const std::string& root) {
        std::map<std::string, std::string> files;
        if (fs::exists(root)) {
            for (const auto& entry : fs::recursive_directory_iterator(root)) {
                if (entry.is_regular_file()) {
                    files[entry.path().lexically_relative(root).string()] =
                        Sha256Hex(test::ReadFile(entry.path().string()));
                }
            }
        }
        return files;
    }

    // A restored bench is of one moment: every protocol the register holds
    // is there as it holds it, with its time; each correction's kept version
    // is there, the last one of a protocol ends in its bytes, and the journal
    // has a line for each.
    static void ExpectWhole(const Bench& bench) {
        auto reg = Open(bench);
        ASSERT_NE(nullptr, reg);
        RegisterSnapshot snapshot;
        std::string error;
        ASSERT_TRUE(TakeRegisterRows(reg->Connection(), reg->Archive(), snapshot, error)) << error;
        const TableRows& protocols = *snapshot.Table("protocols");
        std::map<std::string, std::string> shaOf;
        for (const SqlRow& row : protocols.m_Rows) {
            const std::string path = bench.m_Root + "/" + *row[size_t(protocols.Column("path"))];
            const std::string sha = *row[size_t(protocols.Column("sha256"))];
            shaOf[*row[size_t(protocols.Column("path"))]] = sha;
            ASSERT_TRUE(fs::exists(path)) << path;
            EXPECT_EQ(sha, Sha256Hex(test::ReadFile(path))) << path;
            struct stat status {};
            ASSERT_EQ(0, stat(path.c_str(), &status));
            EXPECT_EQ(*row[size_t(protocols.Column("mtime_ns"))],
                      std::to_string(int64_t(status.st_mtim.tv_sec) * 1000000000 +
                                     status.st_mtim.tv_nsec))
                << path;
        }
        std::vector<CorrectionEntry> journal;
        int nError = 0;
        ASSERT_TRUE(ReadJournal(bench.m_Root + "/" + kJournalName, journal, nError));
        std::set<std::string> lines;
        for (const CorrectionEntry& entry : journal) {
            lines.insert(entry.m_Kept);
            EXPECT_TRUE(fs::exists(bench.m_Root + "/" + entry.m_Kept)) << entry.m_Kept;
        }
        const TableRows& corrections = *snapshot.Table("corrections");
        std::map<std::string, std::string> lastAfter;
        for (const SqlRow& row : corrections.m_Rows) {
            const std::string kept = *row[size_t(corrections.Column("kept"))];
            EXPECT_TRUE(lines.count(kept)) << kept << " has no journal line";
            EXPECT_TRUE(fs::exists(bench.m_Root + "/" + kept)) << kept;
            lastAfter[*row[size_t(corrections.Column("path"))]] =
                *row[size_t(corrections.Column("sha256_after"))];
        }
        for (const auto& [path, sha] : lastAfter) {
            EXPECT_EQ(sha, shaOf[path]) << path;
        }
    }

    static inline int s_nCount = 0;
    test::CTempFolder m_Folder;
    Bench m_Source;
    Bench m_Target;
    std::vector<std::string> m_Databases;
};

INSTANTIATE_TEST_SUITE_P(Engines, BackupTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

TEST_P(BackupTest, CopyMadeWhileAnotherProcessSavesAndCorrectsRestoresWhole) {
    std::vector<std::string> paths = Fill();
    // The second process: lumbra-cli saving and correcting all the time.
    std::atomic<bool> bStop = false;
    std::atomic<int> nDone = 0;
    std::thread writer([&] {
        for (int n = 0; !bStop; ++n) {
            if (n % 3 == 0) {
                Save(std::to_string(2000 + n));
            } else {
                auto edited = Cli(m_Source, {"edit", paths[size_t(n) % paths.size()], "--serial",
                                             std::to_string(3000 + n)});
                EXPECT_EQ(0, edited.m_nExitCode) << edited.m_Err;
            }
            ++nDone;
        }
    });
    while (nDone < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> copies;
    for (int n = 0; n < 8; ++n) {
        copies.push_back(m_Folder / ("copy" + std::to_string(n)));
        const int nBefore = nDone;
        auto backup = Cli(m_Source, {"archive", "backup", copies.back()});
        ASSERT_EQ(0, backup.m_nExitCode) << backup.m_Err;
        EXPECT_NE(std::string::npos, backup.m_Out.find(" protocols, ")) << backup.m_Out;
        while (nDone == nBefore) {  // the next copy sees another register
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    bStop = true;
    writer.join();

    for (const std::string& copy : copies) {
        SCOPED_TRACE(copy);
        ClearTarget();
        auto restored = Cli(m_Target, {"archive", "restore", copy});
        ASSERT_EQ(0, restored.m_nExitCode) << restored.m_Err;
        EXPECT_FALSE(fs::exists(m_Target.m_Root + "/" + kRestoreMark));
        EXPECT_EQ(CopyRows(copy), Rows(m_Target));
        ExpectWhole(m_Target);
        // The copy's archive files, byte for byte.
        std::map<std::string, std::string> inCopy = Files(copy + "/archive");
        EXPECT_EQ(inCopy, Files(m_Target.m_Root));
        EXPECT_FALSE(inCopy.empty());
        // And the restored archive checks out whole against its register:
        // every protocol as written, the journal's chain and end, the kept
        // versions.
        auto verified = Cli(m_Target, {"archive", "verify"});
        EXPECT_EQ(0, verified.m_nExitCode) << verified.m_Out << verified.m_Err;
    }
    // The last copy holds every protocol and correction of its moment's
    // register at least as far as the one before.
    EXPECT_LE(CopyRows(copies[0])["corrections"].size(),
              CopyRows(copies.back())["corrections"].size());
    EXPECT_LT(CopyRows(copies[0])["protocols"].size() + CopyRows(copies[0])["corrections"].size(),
              CopyRows(copies.back())["protocols"].size() +
                  CopyRows(copies.back())["corrections"].size());
}

TEST_P(BackupTest, RestoreFillsOnlyAnEmptyRootAndRegister) {
    Fill();
    // Folders of an hour ago, which a find notes (it passes over the times
    // of the last seconds).
    for (const auto& entry : fs::recursive_directory_iterator(m_Source.m_Root)) {
        if (entry.is_directory()) {
            fs::last_write_time(entry.path(),
                                fs::file_time_type::clock::now() - std::chrono::hours(1));
        }
    }
    ASSERT_EQ(0, Cli(m_Source, {"archive", "find"}).m_nExitCode);
    const std::string copy = m_Folder / "copy";
    ASSERT_EQ(0, Cli(m_Source, {"archive", "backup", copy}).m_nExitCode);
    ASSERT_FALSE(CopyRows(copy)["archive_folders"].empty());
    auto again = Cli(m_Source, {"archive", "backup", copy});
    EXPECT_EQ(2, again.m_nExitCode);
    EXPECT_NE(std::string::npos, again.m_Err.find("is not empty")) << again.m_Err;

    // Into the source itself: its root is not empty, and nothing changes.
    const auto files = Files(m_Source.m_Root);
    auto intoSource = Cli(m_Source, {"archive", "restore", copy});
    EXPECT_EQ(2, intoSource.m_nExitCode);
    EXPECT_NE(std::string::npos,
              intoSource.m_Err.find("is not empty: a restore fills an empty archive root only"))
        << intoSource.m_Err;
    EXPECT_EQ(files, Files(m_Source.m_Root));

    // An empty root with a register that holds entries of it. A find right
    // after the restore finds the archive as the rows have it (the files'
    // and the folders' times too) and changes no row.
    ASSERT_EQ(0, Cli(m_Target, {"archive", "restore", copy}).m_nExitCode);
    ExpectWhole(m_Target);
    auto found = Cli(m_Target, {"archive", "find"});
    EXPECT_EQ(0, found.m_nExitCode) << found.m_Err;
    EXPECT_EQ(CopyRows(copy), Rows(m_Target));
    fs::remove_all(m_Target.m_Root);
    fs::create_directories(m_Target.m_Root);
    auto held = Cli(m_Target, {"archive", "restore", copy});
    EXPECT_EQ(2, held.m_nExitCode);
    EXPECT_NE(std::string::npos, held.m_Err.find("a restore fills an empty register only"))
        << held.m_Err;
    EXPECT_TRUE(Files(m_Target.m_Root).empty());
}

// A restore killed while its commit was on the way to the server: the next
// restore may look before the server has ended that transaction. Here another
// session holds the copy's rows entered and not yet committed, as such a
// transaction does, and commits a moment later: the next restore finds them
// entered and ends the cut-off restore instead of entering them again.
TEST_P(BackupTest, ARestoreAfterOneWhoseCommitWasUnderWayFindsItsRowsEntered) {
    if (GetParam() != "postgres") {
        GTEST_SKIP() << "SQLite's write transaction takes the whole file at once";
    }
    Fill();
    const std::string copy = m_Folder / "copy";
    ASSERT_EQ(0, Cli(m_Source, {"archive", "backup", copy}).m_nExitCode);
    ASSERT_EQ(0, Cli(m_Target, {"archive", "restore", copy}).m_nExitCode);
    const auto rows = Rows(m_Target);
    ASSERT_FALSE(rows.at("protocols").empty());
    std::string tables;
    std::string keep;
    std::string enter;
    for (const char* pTable : kSnapshotTables) {
        tables += std::string(tables.empty() ? "" : ", ") + pTable;
        keep += std::string("CREATE TABLE kept_") + pTable + " AS SELECT * FROM " + pTable + "; ";
        enter += std::string("INSERT INTO ") + pTable + " SELECT * FROM kept_" + pTable + "; ";
    }
    const auto psql = [this](const std::string& sql) {
        return test::RunProcess("/usr/bin/psql",
                                {"-q", "-v", "ON_ERROR_STOP=1", m_Target.m_Register, "-c", sql});
    };
    // The root as a cut-off restore leaves it: every file and the mark.
    std::ofstream(m_Target.m_Root + "/" + kRestoreMark) << "";
    auto kept = psql(keep + "TRUNCATE " + tables);
    ASSERT_EQ(0, kept.m_nExitCode) << kept.m_Err;
    test::ProcessResult committing;
    std::thread session(
        [&] { committing = psql("BEGIN; " + enter + "SELECT pg_sleep(3); COMMIT;"); });
    // The rows are entered once the session sleeps before its commit.
    for (int n = 0; n < 300; ++n) {
        auto sleeping = psql("SELECT 1 FROM pg_stat_activity WHERE wait_event = 'PgSleep'");
        if (sleeping.m_Out.find('1') != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto again = Cli(m_Target, {"archive", "restore", copy});
    session.join();
    EXPECT_EQ(0, committing.m_nExitCode) << committing.m_Err;
    EXPECT_EQ(0, again.m_nExitCode) << again.m_Err;
    EXPECT_FALSE(fs::exists(m_Target.m_Root + "/" + kRestoreMark));
    EXPECT_EQ(rows, Rows(m_Target));
}

// A root that is missing, below a linked folder: the rows name the archive
// as every later program does, by its real path.
TEST_P(BackupTest, RestoreBelowALinkedFolderNamesTheArchiveByItsRealPath) {
    Fill();
    const std::string copy = m_Folder / "copy";
    ASSERT_EQ(0, Cli(m_Source, {"archive", "backup", copy}).m_nExitCode);
    fs::create_directories(m_Folder / "disk");
    fs::create_symlink(m_Folder / "disk", m_Folder / "linked");
    Bench linked = m_Target;
    linked.m_Root = m_Folder / "linked/HM21Arch";
    linked.WriteSettings();
    auto restored = Cli(linked, {"archive", "restore", copy});
    ASSERT_EQ(0, restored.m_nExitCode) << restored.m_Err;
    EXPECT_EQ(CopyRows(copy), Rows(linked));
    ExpectWhole(linked);
}

// The rows as they read without their ids: a protocol's elements by its
// path, each row's archive left out.
std::map<std::string, std::multiset<SqlRow>> ByPath(const RegisterSnapshot& snapshot) {
    std::map<std::string, std::string> paths;  // by protocol id
    const TableRows& protocols = *snapshot.Table("protocols");
    for (const SqlRow& row : protocols.m_Rows) {
        paths[*row[size_t(protocols.Column("id"))]] = *row[size_t(protocols.Column("path"))];
    }
    std::map<std::string, std::multiset<SqlRow>> rows;
    for (const TableRows& table : snapshot.m_Tables) {
        for (SqlRow row : table.m_Rows) {
            for (const char* pColumn : {"id", "archive"}) {
                if (table.Column(pColumn) >= 0) {
                    row[size_t(table.Column(pColumn))].reset();
                }
            }
            if (table.Column("protocol_id") >= 0) {
                auto& id = row[size_t(table.Column("protocol_id"))];
                id = paths[*id];
            }
            rows[table.m_Name].insert(std::move(row));
        }
    }
    return rows;
}

// A copy of either engine's register restores into the other's, and into a
// register that holds another archive's rows (new ids, the elements with
// their protocols).
TEST_P(BackupTest, CopyRestoresIntoEitherEngineBesideOtherArchives) {
    if (GetParam() != "postgres") {
        GTEST_SKIP() << "the two engines meet in the PostgreSQL run";
    }
    Fill();
    Bench sqlite{m_Folder / "sqlite", m_Folder / "sqlite/HM21Arch", {}};
    sqlite.WriteSettings();
    auto rowsOf = [](const Bench& bench) { return ByPath(Snapshot(bench)); };
    const auto sourceRows = rowsOf(m_Source);
    ASSERT_FALSE(sourceRows.at("protocol_elements").empty());

    // PostgreSQL to SQLite, and back from there to PostgreSQL.
    auto hop = [&](const Bench& from, const std::string& copy, const Bench& into) {
        ASSERT_EQ(0, Cli(from, {"archive", "backup", copy}).m_nExitCode);
        EXPECT_EQ(from.m_Register.empty(), fs::exists(copy + "/register.sqlite3"));
        auto restored = Cli(into, {"archive", "restore", copy});
        ASSERT_EQ(0, restored.m_nExitCode) << restored.m_Err;
        EXPECT_EQ(sourceRows, rowsOf(into));
        ExpectWhole(into);
    };
    hop(m_Source, m_Folder / "from-server", sqlite);
    const std::string fromFile = m_Folder / "from-file";
    hop(sqlite, fromFile, m_Target);

    // The same copy into another root of the same register: beside the
    // first archive's rows, whose ids it cannot have.
    Bench beside = m_Target;
    beside.m_Root = m_Folder / "target/Second";
    beside.WriteSettings();
    auto second = Cli(beside, {"archive", "restore", fromFile});
    ASSERT_EQ(0, second.m_nExitCode) << second.m_Err;
    EXPECT_EQ(sourceRows, rowsOf(beside));
    EXPECT_EQ(sourceRows, rowsOf(m_Target));
    ExpectWhole(beside);
    // A new protocol still gets an id of its own on the server.
    const std::string file = m_Folder / "new.htm";
    std::ofstream(file, std::ios::binary) << test::Protocol(1, "7777", "Новиков");
    auto saved = Cli(m_Target, {"archive", "save", file});
    EXPECT_EQ(0, saved.m_nExitCode) << saved.m_Err;
}

// Each damage, named; nothing restored.
TEST_P(BackupTest, DamagedCopyIsRefusedWithEachProblemNamed) {
    std::vector<std::string> paths = Fill();
    const std::string copy = m_Folder / "copy";
    auto backup = Cli(m_Source, {"archive", "backup", copy});
    ASSERT_EQ(0, backup.m_nExitCode) << backup.m_Err;
    const std::string protocol = "archive/" + fs::relative(paths[3], m_Source.m_Root).string();
    ASSERT_TRUE(fs::exists(copy + "/" + protocol));
    const std::string manifest = test::ReadFile(copy + "/MANIFEST");

    struct Case {
        const char* m_pName;
        std::function<void(const std::string&)> m_Damage;
        std::vector<std::string> m_Named;
    };
    const std::vector<Case> cases = {
        {"file changed",
         [&](const std::string& at) { std::ofstream(at + "/" + protocol, std::ios::app) << " "; },
         {protocol + ": changed"}},
        {"files missing",
         [&](const std::string& at) {
             fs::remove(at + "/" + protocol);
             fs::remove(at + "/register/corrections.jsonl");
         },
         {protocol + ": missing", "register/corrections.jsonl: missing"}},
        {"file extra",
         [&](const std::string& at) { std::ofstream(at + "/archive/extra.htm") << "x"; },
         {"archive/extra.htm: not in the manifest"}},
        {"manifest edited",
         [&](const std::string& at) {
             std::string text = manifest;
             size_t at64 = text.find(protocol) - 66;
             text[at64] = text[at64] == '0' ? '1' : '0';
             std::ofstream(at + "/MANIFEST", std::ios::binary) << text;
         },
         {"MANIFEST: edited", protocol + ": changed"}},
        {"manifest cut off",
         [&](const std::string& at) {
             std::ofstream(at + "/MANIFEST", std::ios::binary)
                 << manifest.substr(0, manifest.rfind("# end"));
         },
         {"MANIFEST: incomplete"}},
        {"no manifest (a copy cut off)",
         [&](const std::string& at) { fs::remove(at + "/MANIFEST"); },
         {"MANIFEST: missing"}},
    };
    for (const Case& damage : cases) {
        SCOPED_TRACE(damage.m_pName);
        const std::string damaged = m_Folder / "damaged";
        fs::remove_all(damaged);
        fs::copy(copy, damaged, fs::copy_options::recursive);
        damage.m_Damage(damaged);
        auto restored = Cli(m_Target, {"archive", "restore", damaged});
        EXPECT_EQ(2, restored.m_nExitCode);
        EXPECT_NE(std::string::npos, restored.m_Err.find("is no whole backup")) << restored.m_Err;
        for (const std::string& named : damage.m_Named) {
            EXPECT_NE(std::string::npos, restored.m_Err.find("\n  " + named)) << restored.m_Err;
        }
        EXPECT_TRUE(Files(m_Target.m_Root).empty());
        EXPECT_TRUE(Rows(m_Target)["protocols"].empty());
    }
    // The copy itself is whole, and sha256sum reads its manifest too.
    auto checked = test::RunProcess(
        "/bin/sh", {"-c", "cd '" + copy + "' && sha256sum -c --quiet MANIFEST 2>/dev/null"});
    EXPECT_EQ(0, checked.m_nExitCode) << checked.m_Out;
}

// Kills at random moments: the source stays as it was; a copy without a
// whole manifest never checks out and is refused; a restore cut off leaves
// the mark (or nothing) and is finished by the next.
// Enough files that the copying, not the start, takes most of the time
// (with a hundred, as many kills fall into the copying as with three hundred,
// at a third of the cost), indexed; a whole copy of them in good; the time
// its making took in ms.
double BackupTest::PrepareKills(const std::string& good) {
    const fs::path folder = fs::path(Fill()[0]).parent_path();
    for (int n = 0; n < 100; ++n) {
        std::ofstream(folder / ("№" + std::to_string(5000 + n) + " M3 1-3-2006.htm"),
                      std::ios::binary)
            << test::Protocol(1, std::to_string(5000 + n), "Сидоров");
    }
    auto rebuilt = Cli(m_Source, {"archive", "rebuild"});
    EXPECT_EQ(0, rebuilt.m_nExitCode) << rebuilt.m_Err;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, Cli(m_Source, {"archive", "backup", good}).m_nExitCode);
    return ElapsedMs(start);
}

// The moments of the kills are drawn up to a bound that follows the
// machine's pace: it shrinks after a kill that came too late (the command
// had ended) and grows after one that cut it off.
class CKillMoments {
  public:
    explicit CKillMoments(double bound) : m_Bound(bound) {}
    int Next() { return int(std::uniform_real_distribution<double>(0, m_Bound)(m_Random)); }
    void Follow(bool bTooLate) { m_Bound = std::max(2.0, m_Bound * (bTooLate ? 0.8 : 1.1)); }

  private:
    double m_Bound;
    std::mt19937 m_Random{unsigned(::testing::UnitTest::GetInstance()->random_seed())};
};

TEST_P(BackupTest, KillsAtRandomMomentsOfABackupNeverLeaveAWholeLookingCopy) {
    const std::string good = m_Folder / "good";
    CKillMoments moments(PrepareKills(good));
    ASSERT_FALSE(HasFailure());
    const auto sourceFiles = Files(m_Source.m_Root);
    const auto sourceRows = Rows(m_Source);
    int nPartial = 0;
    for (int n = 0; n < 100; ++n) {
        SCOPED_TRACE("kill " + std::to_string(n));
        const std::string copy = m_Folder / "killed";
        fs::remove_all(copy);
        auto killed = Cli(m_Source, {"archive", "backup", copy}, moments.Next());
        moments.Follow(killed.m_nExitCode == 0);
        ASSERT_EQ(sourceFiles, Files(m_Source.m_Root));
        ASSERT_EQ(sourceRows, Rows(m_Source));
        BackupManifest manifest;
        std::vector<std::string> problems;
        const bool bWhole = fs::exists(copy) && CheckCopy(copy, manifest, problems) == 1;
        EXPECT_EQ(fs::exists(copy + "/MANIFEST"), bWhole);
        ClearTarget();
        auto restored = Cli(m_Target, {"archive", "restore", copy});
        EXPECT_EQ(bWhole ? 0 : 2, restored.m_nExitCode) << restored.m_Err;
        if (!bWhole) {
            ++nPartial;
            EXPECT_TRUE(Files(m_Target.m_Root).empty());
            EXPECT_TRUE(Rows(m_Target)["protocols"].empty());
        }
    }
    // The moments fell before the end often enough to mean something.
    EXPECT_GT(nPartial, 0);
    std::printf("partial copies %d\n", nPartial);
}

TEST_P(BackupTest, KillsAtRandomMomentsOfARestoreNeverLeaveAWholeLookingRestore) {
    const std::string good = m_Folder / "good";
    PrepareKills(good);
    ASSERT_FALSE(HasFailure());
    const auto sourceFiles = Files(m_Source.m_Root);
    const auto start = std::chrono::steady_clock::now();
    ClearTarget();
    ASSERT_EQ(0, Cli(m_Target, {"archive", "restore", good}).m_nExitCode);
    CKillMoments moments(ElapsedMs(start));
    const auto goodFiles = Files(good + "/archive");
    const auto goodRows = CopyRows(good);
    int nCutOff = 0;
    for (int n = 0; n < 100; ++n) {
        SCOPED_TRACE("restore kill " + std::to_string(n));
        ClearTarget();
        auto killed = Cli(m_Target, {"archive", "restore", good}, moments.Next());
        moments.Follow(killed.m_nExitCode == 0);
        auto files = Files(m_Target.m_Root);
        const bool bMarked = files.count(kRestoreMark) != 0;
        // Files without the mark are a whole restore (checked below, as
        // after the next run).
        if (files.empty()) {
            EXPECT_TRUE(Rows(m_Target)["protocols"].empty());
        }
        if (bMarked || files.empty()) {
            nCutOff += bMarked ? 1 : 0;
            auto again = Cli(m_Target, {"archive", "restore", good});
            ASSERT_EQ(0, again.m_nExitCode) << again.m_Err;
        }
        EXPECT_EQ(goodFiles, Files(m_Target.m_Root));
        EXPECT_EQ(goodRows, Rows(m_Target));
        // What a killed restore wrote beside the root went with the next.
        for (const auto& entry : fs::directory_iterator(m_Target.m_Home)) {
            EXPECT_NE(0u, entry.path().filename().string().rfind(".HM21Arch.restoring-", 0))
                << entry.path();
        }
        ASSERT_EQ(sourceFiles, Files(m_Source.m_Root));
    }
    std::printf("restores cut off with the mark %d\n", nCutOff);
}

}  // namespace
}  // namespace lumbra
