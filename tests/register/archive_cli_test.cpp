#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>

#include "documents/report_archive.h"
#include "documents/report_companions.h"
#include "documents/report_editor.h"
#include "platform/sha256.h"
#include "platform/text.h"
#include "register/archive_history.h"
#include "tests/documents/protocol_files.h"
#include "tests/documents/temp_folder.h"
#include "tests/register/archive_cli_fixture.h"
#include "tests/support/child_process.h"

// lumbra-cli's archive commands, run as a program against a register on
// either engine (PostgreSQL on the server with_postgres.sh starts).

namespace lumbra {
namespace {

namespace fs = std::filesystem;

TEST_P(ArchiveCliTest, SaveFindEditHistoryRebuild) {
    auto saved = Cli({"archive", "save", Protocol("run.htm", "1024"), "--mode", "poverka"});
    ASSERT_EQ(0, saved.m_nExitCode) << saved.m_Err;
    std::string path = saved.m_Out.substr(0, saved.m_Out.find('\n'));
    EXPECT_EQ(0u, path.rfind(m_Root + "/ПОВЕРИТЕЛЬ/", 0)) << path;
    EXPECT_NE(std::string::npos, path.find("/№1024 M3 ")) << path;
    ASSERT_TRUE(fs::exists(path));

    // The same name again: a stored protocol is replaced only when told.
    std::ofstream(path, std::ios::binary) << "kept";
    auto again = Cli({"archive", "save", m_Folder / "run.htm", "--mode", "poverka"});
    EXPECT_EQ(2, again.m_nExitCode);
    EXPECT_NE(std::string::npos, again.m_Err.find("--replace replaces it")) << again.m_Err;
    EXPECT_EQ("kept", test::ReadFile(path));
    auto replaced =
        Cli({"archive", "save", m_Folder / "run.htm", "--mode", "poverka", "--replace"});
    ASSERT_EQ(0, replaced.m_nExitCode) << replaced.m_Err;
    EXPECT_NE("kept", test::ReadFile(path));

    auto found = Cli({"archive", "find", "--serial", "1024", "--surname", "иван"});
    ASSERT_EQ(0, found.m_nExitCode) << found.m_Err;
    EXPECT_NE(std::string::npos, found.m_Out.find("\t1024\tM3\tpoverka\tpassed\tИванов\t" + path))
        << found.m_Out;
    auto json = Cli({"archive", "find", "--mode", "poverka", "--json"});
    ASSERT_EQ(0, json.m_nExitCode) << json.m_Err;
    EXPECT_NE(std::string::npos, json.m_Out.find("\"serialNumber\": \"1024\"")) << json.m_Out;
    EXPECT_EQ(1, Cli({"archive", "find", "--mode", "otk"}).m_nExitCode);
    EXPECT_EQ(1, Cli({"archive", "find", "--to", "1-1-2000"}).m_nExitCode);

    auto edited = Cli({"edit", path, "--serial", "2048"});
    ASSERT_EQ(0, edited.m_nExitCode) << edited.m_Err;
    EXPECT_EQ(1, Cli({"archive", "find", "--serial", "1024"}).m_nExitCode);
    EXPECT_EQ(0, Cli({"archive", "find", "--serial", "2048"}).m_nExitCode);
    auto history = Cli({"archive", "history", path});
    ASSERT_EQ(0, history.m_nExitCode) << history.m_Err;
    EXPECT_NE(std::string::npos,
              history.m_Out.find("\tserialNumber\t1024\t2048\t" + m_Root + "/history/ПОВЕРИТЕЛЬ/"))
        << history.m_Out;

    // A protocol without a serial-number record: the window's message, a
    // failure status, no history.
    std::string bare = m_Folder / "bare.htm";
    std::ofstream(bare) << "<HTML></HTML>";
    auto savedBare = Cli({"archive", "save", bare, "--mode", "otk"});
    ASSERT_EQ(0, savedBare.m_nExitCode) << savedBare.m_Err;
    std::string barePath = savedBare.m_Out.substr(0, savedBare.m_Out.find('\n'));
    auto failed = Cli({"edit", barePath, "--serial", "5"});
    EXPECT_EQ(2, failed.m_nExitCode);
    EXPECT_NE(std::string::npos,
              failed.m_Err.find("В документе не найдена запись о номере прибора!"))
        << failed.m_Err;
    auto noHistory = Cli({"archive", "history", barePath});
    EXPECT_EQ(0, noHistory.m_nExitCode) << noHistory.m_Err;
    EXPECT_EQ("", noHistory.m_Out);

    fs::remove(barePath);
    auto rebuilt = Cli({"archive", "rebuild"});
    ASSERT_EQ(0, rebuilt.m_nExitCode) << rebuilt.m_Err;
    EXPECT_EQ("indexed 0, unchanged 1, dropped 1\n", rebuilt.m_Out);
}

TEST_P(ArchiveCliTest, AProtocolNamedFromTheWorkingFolderIsFound) {
    // The programs started by Cli inherit this process's working folder.
    struct CWorkingFolder {
        explicit CWorkingFolder(const fs::path& folder) : m_Old(fs::current_path()) {
            fs::current_path(folder);
        }
        ~CWorkingFolder() { fs::current_path(m_Old); }
        fs::path m_Old;
    } here(m_Folder.Path());
    Protocol("run.htm", "77");
    auto saved = Cli({"archive", "save", "run.htm", "--mode", "otk"});
    ASSERT_EQ(0, saved.m_nExitCode) << saved.m_Err;
    std::string path = saved.m_Out.substr(0, saved.m_Out.find('\n'));
    ASSERT_TRUE(fs::exists(path)) << path;
    std::string relative = fs::relative(path, m_Folder.Path()).string();
    auto edited = Cli({"edit", relative, "--surname", "Петров"});
    ASSERT_EQ(0, edited.m_nExitCode) << edited.m_Err;
    auto history = Cli({"archive", "history", relative});
    ASSERT_EQ(0, history.m_nExitCode) << history.m_Err;
    EXPECT_NE(std::string::npos, history.m_Out.find("\tИванов\tПетров\t")) << history.m_Out;
}

TEST_P(ArchiveCliTest, UsageErrorsExitWith64) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"archive"},
          {"archive", "lose"},
          {"archive", "find", "--serial", "12a"},
          {"archive", "find", "--from", "31-2-2006"},
          {"archive", "find", "--result", "maybe"},
          {"archive", "history"},
          {"archive", "rebuild", "--json"},
          {"edit", "x.htm"},
          {"edit", "x.htm", "--serial", "1", "--surname", "A"}}) {
        auto result = Cli(args);
        EXPECT_EQ(64, result.m_nExitCode) << args.back() << ": " << result.m_Err;
    }
}

// Two programs correct one protocol at once, one its serial number, the
// other its surname: each waits for the other's lock, so both changes stay
// in the file, and the journal and the register record each once, in a chain
// (the second correction starts from the text the first wrote).
TEST_P(ArchiveCliTest, TwoEditorsOfOneProtocolKeepBothChanges) {
    auto saved = Cli({"archive", "save", Protocol("run.htm", "1024"), "--mode", "otk"});
    ASSERT_EQ(0, saved.m_nExitCode) << saved.m_Err;
    const std::string path = saved.m_Out.substr(0, saved.m_Out.find('\n'));
    int nMade = 0;
    std::string warnings;  // what a correction said beside its success
    for (int i = 0; i < 50; ++i) {
        const std::string serial = std::to_string(5000 + i);
        const std::string surname = "Петров" + std::to_string(i);
        test::ProcessResult bySerial;
        test::ProcessResult bySurname;
        std::thread first([&] { bySerial = Cli({"edit", path, "--serial", serial}); });
        std::thread second([&] { bySurname = Cli({"edit", path, "--surname", surname}); });
        first.join();
        second.join();
        ASSERT_EQ(0, bySerial.m_nExitCode) << i << ": " << bySerial.m_Err;
        ASSERT_EQ(0, bySurname.m_nExitCode) << i << ": " << bySurname.m_Err;
        warnings += bySerial.m_Err + bySurname.m_Err;
        nMade += 2;
        const std::string text = test::ReadFile(path);
        std::string inFile;
        ASSERT_TRUE(FindSerialNumber(text, inFile));
        EXPECT_EQ(inFile, serial) << i;
        EXPECT_EQ(Cp1251ToUtf8(FindFamily(text).m_Family), surname) << i;
    }
    std::vector<CorrectionEntry> journal;
    int nError = 0;
    ASSERT_TRUE(ReadJournal(m_Root + "/" + kJournalName, journal, nError));
    ASSERT_EQ(int(journal.size()), nMade);
    for (size_t i = 1; i < journal.size(); ++i) {
        EXPECT_EQ(journal[i].m_ShaBefore, journal[i - 1].m_ShaAfter) << i;
    }
    EXPECT_EQ(journal.back().m_ShaAfter, Sha256Hex(test::ReadFile(path)));
    // The register holds the same corrections, once each.
    auto history = Cli({"archive", "history", path, "--json"});
    ASSERT_EQ(0, history.m_nExitCode) << history.m_Err;
    std::vector<std::string> inRegister;
    for (const auto& entry : nlohmann::json::parse(history.m_Out)) {
        inRegister.push_back(entry["kept"].get<std::string>());
    }
    std::vector<std::string> inJournal;
    for (const CorrectionEntry& entry : journal) {
        inJournal.push_back(entry.m_Kept);
    }
    EXPECT_EQ(inRegister, inJournal) << warnings;
}

// A program that holds the protocol's lock too long (stuck): the correction
// waits its 5 s, then gives up with a message and changes nothing.
TEST_P(ArchiveCliTest, ACorrectionGivesUpOnAProtocolHeldTooLong) {
    if (GetParam() != "sqlite") {
        GTEST_SKIP() << "the lock is the file's, whatever the register";
    }
    auto saved = Cli({"archive", "save", Protocol("run.htm", "1024"), "--mode", "otk"});
    ASSERT_EQ(0, saved.m_nExitCode) << saved.m_Err;
    const std::string path = saved.m_Out.substr(0, saved.m_Out.find('\n'));
    const std::string before = test::ReadFile(path);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, flock(fd, LOCK_EX));
    auto edited = Cli({"edit", path, "--serial", "2048"});
    close(fd);
    EXPECT_EQ(2, edited.m_nExitCode) << edited.m_Err;
    EXPECT_NE(std::string::npos, edited.m_Err.find("исправляется другой программой"))
        << edited.m_Err;
    EXPECT_TRUE(test::ReadFile(path) == before);
    EXPECT_TRUE(test::FilesBelow(m_Root + "/history").empty());
}

// A correction whose journal line cannot be written is not made: the file,
// the register and history/ stay as they were, and the command fails.
TEST_P(ArchiveCliTest, ACorrectionTheJournalCannotTakeIsNotMade) {
    auto saved = Cli({"archive", "save", Protocol("run.htm", "1024"), "--mode", "otk"});
    ASSERT_EQ(0, saved.m_nExitCode) << saved.m_Err;
    const std::string path = saved.m_Out.substr(0, saved.m_Out.find('\n'));
    const std::string before = test::ReadFile(path);
    fs::create_directories(m_Root + "/" + kJournalName);  // a folder in its place
    auto edited = Cli({"edit", path, "--serial", "2048"});
    EXPECT_EQ(2, edited.m_nExitCode) << edited.m_Err;
    EXPECT_NE(std::string::npos, edited.m_Err.find("Исправление не внесено")) << edited.m_Err;
    EXPECT_TRUE(test::ReadFile(path) == before);
    EXPECT_FALSE(fs::exists(m_Root + "/history/ОТК"));
    auto history = Cli({"archive", "history", path});
    EXPECT_EQ(0, history.m_nExitCode) << history.m_Err;
    EXPECT_EQ("", history.m_Out);
    EXPECT_EQ(0, Cli({"archive", "find", "--serial", "1024"}).m_nExitCode);
}

// find takes in what the register has not seen: a protocol put into a day
// folder by hand, and one changed there to another serial number (of another
// length: a rewrite of the same size within one time stamp goes unseen).
TEST_P(ArchiveCliTest, FindSeesWhatWasFiledOrChangedBehindItsBack) {
    auto saved = Cli({"archive", "save", Protocol("run.htm", "1024"), "--mode", "otk"});
    ASSERT_EQ(0, saved.m_nExitCode) << saved.m_Err;
    const std::string path = saved.m_Out.substr(0, saved.m_Out.find('\n'));
    const std::string byHand = fs::path(path).parent_path() / "by hand.htm";
    std::ofstream(byHand, std::ios::binary) << test::Protocol(0, "333", "Сидоров");
    std::string text = test::ReadFile(path);
    ASSERT_TRUE(ReplaceSerialNumber(text, "44444"));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    auto found = Cli({"archive", "find", "--serial", "333"});
    EXPECT_EQ(0, found.m_nExitCode) << found.m_Err;
    EXPECT_NE(std::string::npos, found.m_Out.find(byHand)) << found.m_Out;
    auto renumbered = Cli({"archive", "find", "--serial", "44444"});
    EXPECT_EQ(0, renumbered.m_nExitCode) << renumbered.m_Err;
    EXPECT_NE(std::string::npos, renumbered.m_Out.find(path)) << renumbered.m_Out;
    EXPECT_EQ(1, Cli({"archive", "find", "--serial", "1024"}).m_nExitCode);
}

// Pipes and devices are never waited on or read without end: a save of one
// fails at once, and one in a day folder stops no rebuild.
TEST_P(ArchiveCliTest, PipesAndDevicesAreRefusedAtOnce) {
    const std::string fifo = m_Folder / "fifo.htm";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    for (const std::string& input : {fifo, std::string("/dev/zero")}) {
        auto saved = test::RunProcess(LUMBRA_CLI_PATH, {"archive", "save", input, "--mode", "otk"},
                                      {"XDG_CONFIG_HOME=" + m_Folder.Path() + "/config",
                                       "XDG_DATA_HOME=" + m_Folder.Path() + "/data"},
                                      {}, 20);
        EXPECT_EQ(2, saved.m_nExitCode) << input << ": " << saved.m_Err;
        EXPECT_NE(std::string::npos, saved.m_Err.find(std::strerror(EINVAL))) << saved.m_Err;
    }
    auto saved = Cli({"archive", "save", Protocol("run.htm", "1024"), "--mode", "otk"});
    ASSERT_EQ(0, saved.m_nExitCode) << saved.m_Err;
    const std::string day = fs::path(saved.m_Out.substr(0, saved.m_Out.find('\n'))).parent_path();
    ASSERT_EQ(0, mkfifo((day + "/pipe.htm").c_str(), 0644));
    fs::create_symlink("/dev/zero", day + "/zero.htm");
    auto rebuilt = test::RunProcess(LUMBRA_CLI_PATH, {"archive", "rebuild"},
                                    {"XDG_CONFIG_HOME=" + m_Folder.Path() + "/config",
                                     "XDG_DATA_HOME=" + m_Folder.Path() + "/data"},
                                    {}, 20);
    EXPECT_EQ(0, rebuilt.m_nExitCode) << rebuilt.m_Err;
    EXPECT_EQ(0, Cli({"archive", "find", "--serial", "1024"}).m_nExitCode);
}

// Symbolic links follow one rule for the walk and the history: a mode
// folder that leads to another disk is part of the archive (saves are
// indexed, corrections keep their history, by either path), and so is a
// protocol in a day folder that is a link to a file elsewhere.
TEST_P(ArchiveCliTest, LinksFollowOneRuleForTheRegisterAndTheHistory) {
    const std::string disk = m_Folder / "other disk";
    fs::create_directories(disk + "/ОТК");
    fs::create_directories(m_Root);
    fs::create_directory_symlink(disk + "/ОТК", m_Root + "/ОТК");
    auto saved = Cli({"archive", "save", Protocol("run.htm", "1024"), "--mode", "otk"});
    ASSERT_EQ(0, saved.m_nExitCode) << saved.m_Err;
    EXPECT_EQ("", saved.m_Err);
    const std::string path = saved.m_Out.substr(0, saved.m_Out.find('\n'));
    EXPECT_EQ(0, Cli({"archive", "find", "--serial", "1024"}).m_nExitCode);
    const std::string real = fs::canonical(path).string();
    ASSERT_EQ(0u, real.rfind(disk, 0)) << real;
    ASSERT_EQ(0, Cli({"edit", real, "--serial", "2048"}).m_nExitCode);
    ASSERT_EQ(0, Cli({"edit", path, "--surname", "Петров"}).m_nExitCode);
    auto history = Cli({"archive", "history", path, "--json"});
    ASSERT_EQ(0, history.m_nExitCode) << history.m_Err;
    EXPECT_EQ(2, std::count(history.m_Out.begin(), history.m_Out.end(), '{')) << history.m_Out;
    std::vector<CorrectionEntry> journal;
    int nError = 0;
    ASSERT_TRUE(ReadJournal(m_Root + "/" + kJournalName, journal, nError));
    EXPECT_EQ(2u, journal.size());

    // A link in a day folder to a protocol outside: indexed, and corrected
    // with its history like any other.
    const std::string outside = Protocol("outside.htm", "555");
    const std::string link = fs::path(path).parent_path() / "link.htm";
    fs::create_symlink(outside, link);
    auto found = Cli({"archive", "find", "--serial", "555"});
    ASSERT_EQ(0, found.m_nExitCode) << found.m_Err;
    EXPECT_NE(std::string::npos, found.m_Out.find(link)) << found.m_Out;
    ASSERT_EQ(0, Cli({"edit", link, "--serial", "556"}).m_nExitCode);
    EXPECT_TRUE(fs::is_symlink(link));
    auto linked = Cli({"archive", "history", link});
    ASSERT_EQ(0, linked.m_nExitCode) << linked.m_Err;
    EXPECT_NE(std::string::npos, linked.m_Out.find("\tserialNumber\t555\t556\t")) << linked.m_Out;
    EXPECT_EQ(0, Cli({"archive", "find", "--serial", "556"}).m_nExitCode);
}

// A record or a trace beside a protocol that another run left there (a run
// killed between its protocol and its record, or part way through its
// trace) is told by its hash: it is not filed with the protocol, and the
// register takes the protocol's own text.
TEST_P(ArchiveCliTest, ARecordOrTraceOfAnotherRunIsNotFiledWithTheProtocol) {
    std::string text = test::Protocol(1, "2222", "Иванов");
    text.insert(text.rfind("</BODY>"), "<STRIKE>9.99</STRIKE>");
    const std::string protocol = m_Folder / "TempReport.tmp";
    std::ofstream(protocol, std::ios::binary) << text;
    auto record = [&](const std::string& protocolSha, const std::string& traceSha) {
        std::ofstream(m_Folder / "TempReport.json", std::ios::binary | std::ios::trunc)
            << "{\"result\": \"passed\", \"protocol\": \"" << protocol
            << "\", \"protocolSha256\": \"" << protocolSha << "\", \"traceSha256\": \"" << traceSha
            << "\", \"calculator\": {\"model\": 3}, \"operations\": []}\n";
    };
    std::ofstream(m_Folder / "TempReport.trace", std::ios::binary) << "partial";
    record(Sha256Hex("the protocol of serial 1111"), Sha256Hex("partial"));
    auto saved = Cli({"archive", "save", protocol, "--mode", "otk"});
    ASSERT_EQ(0, saved.m_nExitCode) << saved.m_Err;
    const std::string path = saved.m_Out.substr(0, saved.m_Out.find('\n'));
    EXPECT_FALSE(fs::exists(CompanionPath(path, kRecordExtension)));
    EXPECT_FALSE(fs::exists(CompanionPath(path, kTraceExtension)));
    EXPECT_EQ(0, Cli({"archive", "find", "--serial", "2222", "--result", "failed"}).m_nExitCode);

    // Its own record, beside a trace another run cut short.
    record(Sha256Hex(text), Sha256Hex("the whole trace"));
    auto again = Cli({"archive", "save", protocol, "--mode", "otk", "--replace"});
    ASSERT_EQ(0, again.m_nExitCode) << again.m_Err;
    EXPECT_TRUE(fs::exists(CompanionPath(path, kRecordExtension)));
    EXPECT_FALSE(fs::exists(CompanionPath(path, kTraceExtension)));
    EXPECT_EQ(0, Cli({"archive", "find", "--serial", "2222", "--result", "passed"}).m_nExitCode);
}

// The server lost at a random moment of a correction: afterwards (the server
// back, the next command run) the file, the journal, the register and the
// kept versions agree, correction by correction.
TEST_P(ArchiveCliTest, AServerKilledMidCorrectionLosesNoTrace) {
    const char* pServer = std::getenv("LUMBRA_TEST_PG_SERVER");
    if (GetParam() != "postgres" || pServer == nullptr) {
        GTEST_SKIP() << "a server of its own only";
    }
    const int nTrials =
        std::getenv("LUMBRA_PG_KILL_TRIALS") ? std::atoi(std::getenv("LUMBRA_PG_KILL_TRIALS")) : 20;
    auto saved = Cli({"archive", "save", Protocol("run.htm", "1024"), "--mode", "otk"});
    ASSERT_EQ(0, saved.m_nExitCode) << saved.m_Err;
    const std::string path = saved.m_Out.substr(0, saved.m_Out.find('\n'));
    std::mt19937 random(::testing::UnitTest::GetInstance()->random_seed());
    int nMade = 0;
    int nRefused = 0;
    int nLate = 0;  // made and journalled, the register followed later
    for (int i = 0; i < nTrials; ++i) {
        test::ProcessResult edited;
        std::thread editor([&] {
            edited = Cli({"edit", path, "--serial", std::to_string(100 + i)});
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 60));
        ASSERT_EQ(0, std::system((std::string(pServer) + " kill").c_str()));
        editor.join();
        ASSERT_EQ(0, std::system((std::string(pServer) + " start").c_str()));
        auto next = Cli({"archive", "find"});
        ASSERT_EQ(0, next.m_nExitCode) << i << ": " << next.m_Err;

        std::vector<CorrectionEntry> journal;
        int nError = 0;
        ASSERT_TRUE(ReadJournal(m_Root + "/" + kJournalName, journal, nError));
        std::string serial;
        ASSERT_TRUE(FindSerialNumber(test::ReadFile(path), serial));
        bool bMade = serial == std::to_string(100 + i);
        (bMade ? nMade : nRefused) += 1;
        nLate += edited.m_Err.find("не внесено в реестр") != std::string::npos ? 1 : 0;
        EXPECT_TRUE(bMade || edited.m_nExitCode != 0) << i << ": exited 0 but made nothing";
        ASSERT_EQ(int(journal.size()), nMade) << i << ": " << edited.m_Err;
        if (!journal.empty()) {
            EXPECT_EQ(journal.back().m_ShaAfter, Sha256Hex(test::ReadFile(path))) << i;
        }
        auto history = Cli({"archive", "history", path, "--json"});
        ASSERT_EQ(0, history.m_nExitCode) << history.m_Err;
        EXPECT_EQ(int(std::count(history.m_Out.begin(), history.m_Out.end(), '{')), nMade) << i;
        int nKept = 0;
        std::error_code none;  // no history/ before the first correction
        for (auto it = fs::recursive_directory_iterator(m_Root + "/history", none);
             it != fs::recursive_directory_iterator(); it.increment(none)) {
            nKept += it->is_regular_file() ? 1 : 0;
        }
        EXPECT_EQ(nKept, nMade) << i;
    }
    std::cout << nTrials << " server kills: " << nMade << " corrections made and recorded ("
              << nLate << " of them in the register only by the next command), " << nRefused
              << " refused\n";
}

// The journal outlives the register: a register emptied (a zero-length
// SQLite file, a cleared database) takes the history back at once, and
// rebuild enters what a register restored from an older copy lacks.
TEST_P(ArchiveCliTest, TheHistoryComesBackFromTheJournal) {
    auto saved = Cli({"archive", "save", Protocol("run.htm", "1024"), "--mode", "otk"});
    ASSERT_EQ(0, saved.m_nExitCode) << saved.m_Err;
    const std::string path = saved.m_Out.substr(0, saved.m_Out.find('\n'));
    ASSERT_EQ(0, Cli({"edit", path, "--serial", "2048"}).m_nExitCode);
    ASSERT_EQ(0, Cli({"edit", path, "--surname", "Петров"}).m_nExitCode);
    auto corrections = [&] {
        auto history = Cli({"archive", "history", path, "--json"});
        EXPECT_EQ(0, history.m_nExitCode) << history.m_Err;
        return std::count(history.m_Out.begin(), history.m_Out.end(), '{');
    };
    if (GetParam() == "sqlite") {
        const std::string reg = m_Folder / "data/lumbra/register.sqlite3";
        fs::remove(reg + "-wal");
        fs::remove(reg + "-shm");
        std::ofstream(reg, std::ios::trunc);
    } else {
        Psql("DELETE FROM corrections; DELETE FROM protocol_elements; DELETE FROM protocols", true);
    }
    EXPECT_EQ(2, corrections());
    EXPECT_EQ(0, Cli({"archive", "find", "--serial", "2048"}).m_nExitCode);

    // One correction lost of two: rebuild takes it back, and only it.
    if (GetParam() == "sqlite") {
        std::string error;
        auto reg = CProtocolRegister::Open(
            {SqlEngine::kSqlite, m_Folder / "data/lumbra/register.sqlite3"}, m_Root, error);
        ASSERT_NE(nullptr, reg) << error;
        ASSERT_TRUE(reg->Connection().Run("DELETE FROM corrections WHERE field = 'surname'", {},
                                          nullptr, error))
            << error;
    } else {
        Psql("DELETE FROM corrections WHERE field = 'surname'", true);
    }
    EXPECT_EQ(1, corrections());
    auto rebuilt = Cli({"archive", "rebuild"});
    ASSERT_EQ(0, rebuilt.m_nExitCode) << rebuilt.m_Err;
    EXPECT_NE(std::string::npos, rebuilt.m_Out.find("corrections taken from the journal 1\n"))
        << rebuilt.m_Out;
    EXPECT_EQ(2, corrections());
}

INSTANTIATE_TEST_SUITE_P(Engines, ArchiveCliTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

// The journal takes a line whole or not at all: a full disk leaves no part
// of it, and a line a kill cut off before is cut off, while a whole last
// object that only lacks its line end (a hand edit) is ended and kept.
TEST(ArchiveHistoryJournal, ALineIsWrittenWholeOrNotAtAll) {
    test::CTempFolder folder;
    const std::string journal = folder / "corrections.journal";
    std::ofstream(journal, std::ios::binary) << "{\"b\":2}\n{\"time\":\"2026-12";
    int nError = 0;
    ASSERT_EQ(1, AppendJournalLine(journal, "{\"a\":1}\n", nError));
    EXPECT_EQ(test::ReadFile(journal), "{\"b\":2}\n{\"a\":1}\n");
    std::ofstream(journal, std::ios::binary | std::ios::app) << "{\"c\":3}";
    ASSERT_EQ(1, AppendJournalLine(journal, "{\"a\":1}\n", nError));
    EXPECT_EQ(test::ReadFile(journal), "{\"b\":2}\n{\"a\":1}\n{\"c\":3}\n{\"a\":1}\n");

    test::CSmallFileSystem small(folder / "disk", "size=64k");
    if (!small.Ok()) {
        GTEST_SKIP() << small.Why();
    }
    const std::string full = folder / "disk/corrections.journal";
    std::ofstream(full, std::ios::binary) << "{\"a\":1}\n";
    {
        std::ofstream filler(folder / "disk/filler", std::ios::binary);
        filler << std::string(60 * 1024, 'x');
    }
    EXPECT_EQ(0, AppendJournalLine(full, std::string(16 * 1024, 'y') + "\n", nError));
    EXPECT_EQ(nError, ENOSPC);
    EXPECT_EQ(test::ReadFile(full), "{\"a\":1}\n");
}

// A file name may hold a tab or a line break: the text output writes them
// escaped, one line an entry.
TEST_P(ArchiveCliTest, TabsAndLineBreaksInNamesAreEscaped) {
    const fs::path day = fs::path(m_Root) / "ОТК/1-3-2006";
    fs::create_directories(day);
    const std::string path = (day / "a\tb\nc\\d.htm").string();
    std::ofstream(path, std::ios::binary) << test::Protocol(1, "7", "Иванов");
    ASSERT_EQ(0, Cli({"archive", "rebuild"}).m_nExitCode);
    auto found = Cli({"archive", "find", "--serial", "7"});
    ASSERT_EQ(0, found.m_nExitCode) << found.m_Err;
    EXPECT_EQ(std::count(found.m_Out.begin(), found.m_Out.end(), '\n'), 1) << found.m_Out;
    EXPECT_EQ(std::count(found.m_Out.begin(), found.m_Out.end(), '\t'), 6) << found.m_Out;
    EXPECT_NE(found.m_Out.find("/ОТК/1-3-2006/a\\tb\\nc\\\\d.htm\n"), std::string::npos)
        << found.m_Out;
    ASSERT_EQ(0, Cli({"edit", path, "--surname", "Пет\tров"}).m_nExitCode);
    auto history = Cli({"archive", "history", path});
    ASSERT_EQ(0, history.m_nExitCode) << history.m_Err;
    EXPECT_EQ(std::count(history.m_Out.begin(), history.m_Out.end(), '\n'), 1) << history.m_Out;
    EXPECT_NE(history.m_Out.find("\tИванов\tПет\\tров\t"), std::string::npos) << history.m_Out;
}

// A protocol whose name is near the longest a file name may be: its kept
// version's name, which adds the time of the correction, is cut to fit.
TEST_P(ArchiveCliTest, ALongNameKeepsItsVersionUnderAShorterName) {
    std::string leaf = "№7 ";
    while (leaf.size() + std::string("П.htm").size() <= 250) {
        leaf += "П";
    }
    leaf += ".htm";
    const fs::path day = fs::path(m_Root) / "ОТК/1-3-2006";
    fs::create_directories(day);
    const std::string path = (day / leaf).string();
    std::ofstream(path, std::ios::binary) << test::Protocol(1, "7", "Иванов");
    auto edited = Cli({"edit", path, "--surname", "Петров"});
    ASSERT_EQ(0, edited.m_nExitCode) << edited.m_Err;
    std::vector<fs::path> kept;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(m_Root) / "history")) {
        if (entry.is_regular_file()) {
            kept.push_back(entry.path());
        }
    }
    ASSERT_EQ(kept.size(), 1u);
    const std::string keptLeaf = kept[0].filename().string();
    EXPECT_LE(keptLeaf.size(), 255u) << keptLeaf;
    EXPECT_EQ(keptLeaf.substr(keptLeaf.size() - 4), ".htm");
    EXPECT_EQ(keptLeaf.rfind("№7 ПП", 0), 0u) << keptLeaf;
    auto history = Cli({"archive", "history", path});
    ASSERT_EQ(0, history.m_nExitCode) << history.m_Err;
    EXPECT_NE(std::string::npos, history.m_Out.find("\tИванов\tПетров\t")) << history.m_Out;
    EXPECT_NE(std::string::npos, history.m_Out.find(keptLeaf)) << history.m_Out;
}

// A register the program may not write (immutable here, as root ignores a
// file's mode) refuses every command with a clear reason instead of taking
// corrections it cannot record, and leaves nothing behind that breaks the
// commands after it is writable again.
TEST(ArchiveCliSqliteOnly, AReadOnlyRegisterRefusesAndLeavesNothingBroken) {
    test::CTempFolder folder;
    fs::create_directories(folder / "config/Lumbra");
    const std::string root = folder / "HM21Arch";
    std::ofstream(folder / "config/Lumbra/Lumbra.ini")
        << "[Lumbra]\nArchCatalog=" << root << "\nRegister=\n";
    auto cli = [&](const std::vector<std::string>& args) {
        return test::RunProcess(LUMBRA_CLI_PATH, args,
                                {"XDG_CONFIG_HOME=" + folder.Path() + "/config",
                                 "XDG_DATA_HOME=" + folder.Path() + "/data"});
    };
    const std::string source = folder / "run.htm";
    std::ofstream(source, std::ios::binary) << test::Protocol(1, "1024", "Иванов");
    auto saved = cli({"archive", "save", source, "--mode", "otk"});
    ASSERT_EQ(0, saved.m_nExitCode) << saved.m_Err;
    const std::string path = saved.m_Out.substr(0, saved.m_Out.find('\n'));
    const std::string before = test::ReadFile(path);
    const std::string reg = folder / "data/lumbra/register.sqlite3";
    if (std::system(("chattr +i '" + reg + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "no immutable files here";
    }
    auto edited = cli({"edit", path, "--serial", "2048"});
    auto found = cli({"archive", "find"});
    EXPECT_EQ(0, std::system(("chattr -i '" + reg + "'").c_str()));
    EXPECT_EQ(2, edited.m_nExitCode) << edited.m_Err;
    EXPECT_NE(std::string::npos, edited.m_Err.find("cannot be written")) << edited.m_Err;
    EXPECT_TRUE(test::ReadFile(path) == before);
    EXPECT_FALSE(fs::exists(root + "/" + kJournalName));
    EXPECT_EQ(2, found.m_nExitCode) << found.m_Err;
    auto again = cli({"edit", path, "--serial", "2048"});
    EXPECT_EQ(0, again.m_nExitCode) << again.m_Err;
    EXPECT_EQ(0, cli({"archive", "find", "--serial", "2048"}).m_nExitCode);
}

// The setting may carry a password; no message shows it, also where libpq
// cannot read the string and quotes it in its reason.
TEST(ArchiveCliSqliteOnly, APasswordOfTheRegisterIsNeverShown) {
    test::CTempFolder folder;
    const std::string host = folder.Path();
    const std::string settings[] = {
        "host=" + host + " dbname=x user=lab password=Sekret-77",
        "postgresq://lab:Sekret-77@localhost/x",
        "postgresql://lab:Sekret-77@[::1/x",
        "postgresql://lab:Sekret-77%zz@localhost/x",
        "host=" + host + " user=lab password=Sek ret-77",
        "host=" + host + " user=lab password='Sekret-77",
    };
    for (const std::string& setting : settings) {
        fs::create_directories(folder / "config/Lumbra");
        std::ofstream(folder / "config/Lumbra/Lumbra.ini")
            << "[Lumbra]\nArchCatalog=" << folder / "a"
            << "\nRegister=" << setting << "\n";
        auto result = test::RunProcess(LUMBRA_CLI_PATH, {"archive", "find"},
                                       {"XDG_CONFIG_HOME=" + folder.Path() + "/config"});
        EXPECT_EQ(2, result.m_nExitCode) << setting;
        EXPECT_FALSE(result.m_Err.empty()) << setting;
        EXPECT_EQ(std::string::npos, result.m_Err.find("Sekret")) << result.m_Err;
        EXPECT_EQ(std::string::npos, result.m_Err.find("ret-77")) << result.m_Err;
    }
}

}  // namespace
}  // namespace lumbra
