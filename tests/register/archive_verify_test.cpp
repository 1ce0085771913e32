/*
 * Runs the program's archive commands on a bench of two saved protocols, alters files, journal or
 * register directly, and compares what archive verify then reports with what was done. The
 * parameterized tests share one fixture: Prepare fills the archive and sets m_Path and m_Other, a
 * test or a table entry tampers, and Verify returns the JSON report with its exit status. Prepare
 * therefore has to run before anything that uses those paths or the journal's two lines. The
 * status is 0 for a whole archive, 1 for findings and 2 when the check could not be made. A
 * separate test without the fixture works on the journal functions directly, using files in a
 * temporary folder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>

#include "documents/report_editor.h"
#include "platform/sha256.h"
#include "register/archive_verify.h"
#include "register/correction_journal.h"
#include "tests/register/archive_cli_fixture.h"

// archive verify against an archive that only the program touched, and
// against each way a hand can change the archive, its journal, its kept
// versions or its register behind the program's back; rebuild --accept.

namespace lumbra {
namespace {

namespace fs = std::filesystem;

using Json = nlohmann::json;

// The using declarations stand in the public part so that the lambdas of kTamperCases, which are
// not members, can call these functions through a reference to the fixture.
class ArchiveVerifyTest : public ArchiveCliTest {
  public:
    using ArchiveCliTest::Cli;
    using ArchiveCliTest::RegisterSql;

    // A bench with no archive and an empty register.
    void TearDownBench() {
        // remove_all does not fail on a path that is not there, so this also works on a bench that
        // was never filled.
        fs::remove_all(m_Root);
        EmptyRegister();
    }
    // Leaves m_Root alone: the protocols, the journal and the kept versions survive, which is what
    // lets a test rebuild the register from them.
    void EmptyRegister() {
        if (GetParam() == "postgres") {
            // CASCADE drops the tables together with the schema; the empty schema is created again
            // so that there is a place for new tables.
            Psql("DROP SCHEMA public CASCADE; CREATE SCHEMA public", true);
        } else {
            fs::remove_all(m_Folder / "data");
        }
    }

    // Two protocols saved, the first corrected twice: two journal lines,
    // two kept versions.
    void Prepare() {
        // ASSERT_EQ can be used only in a function returning void, so the saved paths go out
        // through m_Path and m_Other. The path is the first line of what save prints.
        auto saved = Cli({"archive", "save", Protocol("run.htm", "1024"), "--mode", "otk"});
        ASSERT_EQ(0, saved.m_nExitCode) << saved.m_Err;
        m_Path = saved.m_Out.substr(0, saved.m_Out.find('\n'));
        auto other = Cli({"archive", "save", Protocol("other.htm", "77"), "--mode", "poverka"});
        ASSERT_EQ(0, other.m_nExitCode) << other.m_Err;
        m_Other = other.m_Out.substr(0, other.m_Out.find('\n'));
        // The order of the two edits matters to the table below: the first journal line holds the
        // serial 4096, the second the surname Петров, and the tampering looks for them there.
        ASSERT_EQ(0, Cli({"edit", m_Path, "--serial", "4096"}).m_nExitCode);
        ASSERT_EQ(0, Cli({"edit", m_Path, "--surname", "Петров"}).m_nExitCode);
    }

    // The report names files relative to the archive root, while save prints the path that m_Path
    // and m_Other hold, so expected paths are converted before comparing.
    std::string Relative(const std::string& path) const {
        return fs::relative(path, m_Root).string();
    }

    // archive verify --json: its exit status and its report.
    Json Verify(int& nExit) {
        auto result = Cli({"archive", "verify", "--json"});
        nExit = result.m_nExitCode;
        // With exceptions turned off, bad JSON gives a discarded value instead of a throw, and the
        // failure message can show both output streams.
        Json report = Json::parse(result.m_Out, nullptr, false);
        EXPECT_FALSE(report.is_discarded()) << result.m_Out << result.m_Err;
        return report;
    }

    std::vector<std::string> JournalLines() {
        std::vector<std::string> lines;
        std::ifstream in(m_Root + "/" + kJournalName, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // Ends each line with a single "\n" in binary mode, so a line that was read by JournalLines
    // and not altered is written back byte for byte and keeps its hash.
    void WriteJournal(const std::vector<std::string>& lines) {
        std::ofstream out(m_Root + "/" + kJournalName, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines) {
            out << line << "\n";
        }
    }
    std::vector<std::string> KeptVersions() {
        std::vector<std::string> kept;
        for (const auto& entry : fs::recursive_directory_iterator(m_Root + "/history")) {
            if (entry.is_regular_file()) {
                kept.push_back(entry.path().string());
            }
        }
        // Directory iteration has no defined order; sorting makes the first kept version the same
        // one on each call.
        std::sort(kept.begin(), kept.end());
        return kept;
    }

    const std::string& Root() const { return m_Root; }

    std::string m_Path;
    // The protocol that Prepare saves and never corrects. The quiet day folder case points it at
    // the hand-made copy instead.
    std::string m_Other;
};

// The Russian name of a class by its word.
std::string ClassName(const std::string& word) {
    // Tries the class numbers from 0 up to kVerifyClasses. An unknown word fails the test without
    // stopping it and is returned as it is.
    for (int n = 0; n < kVerifyClasses; ++n) {
        if (word == VerifyClassWord(VerifyClass(n))) {
            return VerifyClassName(VerifyClass(n));
        }
    }
    ADD_FAILURE() << "no class " << word;
    return word;
}

TEST_P(ArchiveVerifyTest, AnArchiveOnlyTheProgramTouchedIsWhole) {
    Prepare();
    int nExit = -1;
    Json report = Verify(nExit);
    EXPECT_EQ(0, nExit) << report.dump(1);
    EXPECT_EQ(true, report["whole"]);
    EXPECT_EQ(2, report["counts"]["unchanged"]);
    EXPECT_TRUE(report["findings"].empty()) << report.dump(1);
    auto text = Cli({"archive", "verify"});
    EXPECT_EQ(0, text.m_nExitCode) << text.m_Err;
    // The text report prints classes with a count of zero too. The line end in these strings keeps
    // "2" from matching a longer number such as 20.
    for (const char* pName :
         {"без изменений: 2\n", "изменен вне программы: 0\n", "отсутствует: 0\n",
          "нет в реестре: 0\n", "нет сохраненной версии в history/: 0\n",
          "цепочка журнала исправлений нарушена: 0\n", "журнал исправлений укорочен: 0\n",
          "реестр расходится с архивом: 0\n", "Архив цел.\n"}) {
        EXPECT_NE(std::string::npos, text.m_Out.find(pName)) << pName << "\n" << text.m_Out;
    }
    // Every line of the journal carries the hash of the line before.
    std::vector<std::string> lines = JournalLines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(Json::parse(lines[0])["prev"], kJournalStart);
    EXPECT_EQ(Json::parse(lines[1])["prev"], Sha256Hex(lines[0]));

    // A register lost and rebuilt from the archive and the journal: whole.
    EmptyRegister();
    // The rebuild has to restore more than the protocol rows: without the register's record of the
    // journal's end, verify reports journalCut, as a case in the table shows.
    auto rebuilt = Cli({"archive", "rebuild"});
    ASSERT_EQ(0, rebuilt.m_nExitCode) << rebuilt.m_Err;
    report = Verify(nExit);
    EXPECT_EQ(0, nExit) << report.dump(1);
    EXPECT_EQ(2, report["counts"]["unchanged"]);
}

// One change made by hand and the finding it must lead to. The function gets the fixture after
// Prepare, so it may use its paths and also change them.
struct TamperCase {
    const char* m_pName;
    std::function<void(ArchiveVerifyTest&)> m_Tamper;
    // The word used in the JSON report, both as a finding's class and as a key of counts;
    // ClassName turns it into the name the text report prints.
    const char* m_pClass;
    // Whom the finding names: "path", "other", "kept", "journal" (with m_nLine).
    const char* m_pWhom;
    // Journal lines are counted from 1, so 0 is free to mean that the finding's line is not
    // compared.
    int64_t m_nLine = 0;
};

// Returns the changed text and leaves the file alone; the caller decides whether and how to write
// it.
std::string WithSerial(const std::string& path, const char* pSerial) {
    std::string text = test::ReadFile(path);
    EXPECT_TRUE(ReplaceSerialNumber(text, pSerial));
    return text;
}

const TamperCase kTamperCases[] = {
    {"a protocol edited by hand",
     [](ArchiveVerifyTest& t) {
         std::string text = WithSerial(t.m_Path, "40960");
         std::ofstream(t.m_Path, std::ios::binary | std::ios::trunc) << text;
     },
     "changedOutside", "path"},
    // Another valid protocol of the same length, with the file's time put
    // back: neither its size nor its time tell.
    {"a protocol replaced by a correct-looking one",
     [](ArchiveVerifyTest& t) {
         // Taken before the write, which would change it. The temporary stream closes at the end
         // of its own statement, so no late flush can touch the time after it is put back.
         auto time = fs::last_write_time(t.m_Path);
         std::string text = WithSerial(t.m_Path, "4097");
         std::ofstream(t.m_Path, std::ios::binary | std::ios::trunc) << text;
         fs::last_write_time(t.m_Path, time);
         EXPECT_EQ(0, t.Cli({"archive", "find"}).m_nExitCode);
     },
     "changedOutside", "path"},
    // A find drops its entry: the register still knows it was there.
    {"a protocol removed",
     [](ArchiveVerifyTest& t) {
         fs::remove(t.m_Other);
         t.Cli({"archive", "find"});
     },
     "missing", "other"},
    {"a journal line edited",
     [](ArchiveVerifyTest& t) {
         std::vector<std::string> lines = t.JournalLines();
         size_t at = lines[0].find("4096");
         ASSERT_NE(std::string::npos, at);
         lines[0].replace(at, 4, "4095");
         t.WriteJournal(lines);
     },
     "journalBroken", "journal", 2},
    {"a journal line removed",
     [](ArchiveVerifyTest& t) {
         std::vector<std::string> lines = t.JournalLines();
         lines.erase(lines.begin());
         t.WriteJournal(lines);
     },
     "journalBroken", "journal", 1},
    {"the journal cut off at its end",
     [](ArchiveVerifyTest& t) {
         std::vector<std::string> lines = t.JournalLines();
         // The line that is left still chains correctly to kJournalStart, so the journal alone
         // shows nothing. The register's record in journal_ends, with its line number and hash, is
         // what tells that a second line existed.
         lines.pop_back();
         t.WriteJournal(lines);
     },
     "journalCut", "journal", 2},
    {"the journal's last line edited",
     [](ArchiveVerifyTest& t) {
         std::vector<std::string> lines = t.JournalLines();
         // No later line carries the hash of the last one, so its change cannot be seen from the
         // chain's links alone. The length replaced is in bytes, 12 for these six letters in
         // UTF-8.
         size_t at = lines[1].find("Петров");
         ASSERT_NE(std::string::npos, at);
         lines[1].replace(at, std::string("Петров").size(), "Сидоров");
         t.WriteJournal(lines);
     },
     "journalBroken", "journal", 2},
    {"a kept version removed", [](ArchiveVerifyTest& t) { fs::remove(t.KeptVersions()[0]); },
     "keptMissing", "kept"},
    // The hashes of other bytes, in both of its columns.
    {"a register row of a protocol changed by hand",
     [](ArchiveVerifyTest& t) {
         const std::string sha = Sha256Hex("other bytes");
         // Serial 77 is the protocol in m_Other. Its file is untouched, yet the finding is
         // changedOutside, since file and register no longer agree on the hash.
         t.RegisterSql("UPDATE protocols SET sha256 = '" + sha + "', written_sha256 = '" + sha +
                       "' WHERE serial = '77'");
     },
     "changedOutside", "other"},
    {"a register row of a correction changed by hand",
     [](ArchiveVerifyTest& t) {
         // The journal still says 4096 and its chain is intact, so the disagreement is put down to
         // the register. The finding names the protocol whose correction it was, not the journal.
         t.RegisterSql("UPDATE corrections SET new_value = '9999' WHERE field = 'serialNumber'");
     },
     "registerDiffers", "path"},
    {"the register's end of the journal removed by hand",
     [](ArchiveVerifyTest& t) { t.RegisterSql("DELETE FROM journal_ends"); }, "journalCut",
     "journal", 2},
    {"the register's end of the journal set back by hand",
     [](ArchiveVerifyTest& t) {
         t.RegisterSql("UPDATE journal_ends SET line = 1, sha256 = '" +
                       Sha256Hex(t.JournalLines()[0]) + "'");
     },
     "journalCut", "journal", 2},
    // Copied into a day folder that a find does not look at any more.
    {"a hand copy in a quiet day folder",
     [](ArchiveVerifyTest& t) {
         const fs::path day = fs::path(t.Root()) / "ОТК/1-3-2006";
         fs::create_directories(day);
         // The first find sees the folder with a time 400 days back. Adding the copy renews the
         // folder's time, so it is set back again, and the second find exits with 1 because serial
         // 555 is not found. Only then does verify have something that find passed over.
         const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
         fs::last_write_time(day, longAgo);
         EXPECT_EQ(0, t.Cli({"archive", "find"}).m_nExitCode);
         std::ofstream(day / "copy.htm", std::ios::binary) << test::Protocol(0, "555", "Сидоров");
         fs::last_write_time(day, longAgo);
         EXPECT_EQ(1, t.Cli({"archive", "find", "--serial", "555"}).m_nExitCode);
         t.m_Other = (day / "copy.htm").string();
     },
     "notInRegister", "other"},
};

TEST_P(ArchiveVerifyTest, EachTamperingIsFoundAndNamed) {
    for (const TamperCase& tamper : kTamperCases) {
        SCOPED_TRACE(tamper.m_pName);
        // Each case starts from an empty bench, so one case's damage cannot produce the finding
        // another expects, and m_Other is set anew.
        TearDownBench();
        Prepare();
        tamper.m_Tamper(*this);
        int nExit = -1;
        Json report = Verify(nExit);
        EXPECT_EQ(1, nExit);
        EXPECT_EQ(false, report["whole"]);
        const std::string whom = tamper.m_pWhom;
        // Worked out after the tampering, because a case may have pointed m_Other at another file.
        const std::string path = whom == "path"      ? Relative(m_Path)
                                 : whom == "other"   ? Relative(m_Other)
                                 : whom == "journal" ? std::string(kJournalName)
                                                     : std::string();
        // One change may lead to several findings; the test asks that the expected one is among
        // them and does not forbid others.
        bool bFound = false;
        for (const Json& finding : report["findings"]) {
            // The names of kept files are not fixed in the table, so a path that starts with
            // history/ is enough; rfind with position 0 tests just the start of the string.
            bool bPath = whom == "kept"
                             ? finding["path"].get<std::string>().rfind("history/", 0) == 0
                             : finding["path"] == path;
            bFound = bFound || (finding["class"] == tamper.m_pClass && bPath &&
                                (tamper.m_nLine == 0 || finding["line"] == tamper.m_nLine));
        }
        EXPECT_TRUE(bFound) << report.dump(1);
        EXPECT_GE(report["counts"][tamper.m_pClass].get<int>(), 1) << report.dump(1);
        auto text = Cli({"archive", "verify"});
        EXPECT_EQ(1, text.m_nExitCode);
        const std::string name = ClassName(tamper.m_pClass);
        EXPECT_NE(std::string::npos, text.m_Out.find(name + ": ")) << text.m_Out;
        // The class line is printed even for a zero count, so finding the name proves nothing
        // until the zero is ruled out.
        EXPECT_EQ(std::string::npos, text.m_Out.find(name + ": 0\n")) << text.m_Out;
        EXPECT_NE(std::string::npos, text.m_Out.find("Обнаружено расхождений: ")) << text.m_Out;
    }
}

// A file changed by hand is found as it is, marked, and stays marked through
// a rebuild until it is accepted on purpose; the acceptance is a correction
// of its own.
TEST_P(ArchiveVerifyTest, AChangedProtocolIsMarkedUntilAccepted) {
    Prepare();
    // The hash of the state the program last wrote, taken before the file is overwritten. The
    // acceptance must report it as the old side of the change.
    const std::string before = Sha256Hex(test::ReadFile(m_Path));
    const std::string text = WithSerial(m_Path, "40960");
    std::ofstream(m_Path, std::ios::binary | std::ios::trunc) << text;
    const std::string after = Sha256Hex(text);

    // The find must go by the file's present content: it is found under the new serial 40960 and
    // listed with the new hash, while the mark tells that the program did not write it.
    auto found = Cli({"archive", "find", "--serial", "40960", "--json"});
    ASSERT_EQ(0, found.m_nExitCode) << found.m_Err;
    Json list = Json::parse(found.m_Out);
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(true, list[0]["changedOutside"]);
    EXPECT_EQ(after, list[0]["sha256"]);
    auto plain = Cli({"archive", "find", "--serial", "40960"});
    EXPECT_NE(std::string::npos, plain.m_Out.find(m_Path + "\tchanged outside the program\n"))
        << plain.m_Out;
    auto untouched = Cli({"archive", "find", "--serial", "77", "--json"});
    EXPECT_EQ(false, Json::parse(untouched.m_Out)[0]["changedOutside"]);

    // A plain rebuild succeeds, but it must not take the file's new hash as the program's own;
    // otherwise rebuilding would silently wipe out the trace of the change.
    ASSERT_EQ(0, Cli({"archive", "rebuild"}).m_nExitCode);
    int nExit = -1;
    Json report = Verify(nExit);
    EXPECT_EQ(1, nExit);
    EXPECT_EQ(1, report["counts"]["changedOutside"]) << report.dump(1);

    auto accepted = Cli({"archive", "rebuild", "--accept", m_Path});
    ASSERT_EQ(0, accepted.m_nExitCode) << accepted.m_Err;
    EXPECT_EQ("accepted " + m_Path + ": " + before + " -> " + after + "\n", accepted.m_Out);
    report = Verify(nExit);
    EXPECT_EQ(0, nExit) << report.dump(1);
    auto history = Cli({"archive", "history", m_Path, "--json"});
    Json corrections = Json::parse(history.m_Out);
    // Two corrections from Prepare and the acceptance, which comes last.
    ASSERT_EQ(3u, corrections.size()) << history.m_Out;
    EXPECT_EQ(kAcceptedField, corrections[2]["field"]);
    EXPECT_EQ(before, corrections[2]["sha256Before"]);
    EXPECT_EQ(after, corrections[2]["sha256After"]);
    EXPECT_EQ(OsUserName(), corrections[2]["user"]);
    EXPECT_FALSE(corrections[2]["time"].get<std::string>().empty());
    auto shown = Cli({"archive", "history", m_Path});
    EXPECT_NE(std::string::npos, shown.m_Out.find("\taccepted\t\t\t-\n")) << shown.m_Out;
    EXPECT_EQ(
        false,
        Json::parse(
            Cli({"archive", "find", "--serial", "40960", "--json"}).m_Out)[0]["changedOutside"]);
    // Accepting twice is no error: the second call exits with 0 and says so. A path outside the
    // saved protocols exits with 2, and the option without a path with 64.
    auto again = Cli({"archive", "rebuild", "--accept", m_Path});
    EXPECT_EQ(0, again.m_nExitCode);
    EXPECT_NE(std::string::npos, again.m_Out.find("nothing to accept")) << again.m_Out;
    EXPECT_EQ(2, Cli({"archive", "rebuild", "--accept", m_Folder / "run.htm"}).m_nExitCode);
    EXPECT_EQ(64, Cli({"archive", "rebuild", "--accept"}).m_nExitCode);
}

// A register that cannot be reached, or an archive root that is not there:
// nothing could be checked.
TEST_P(ArchiveVerifyTest, WhatCannotBeCheckedExitsWithTwo) {
    Prepare();
    // The register still lists two protocols, so a missing root could pass for two missing files
    // and exit with 1. It must exit with 2 instead.
    fs::rename(m_Root, m_Root + ".away");
    auto result = Cli({"archive", "verify"});
    EXPECT_EQ(2, result.m_nExitCode) << result.m_Out;
    EXPECT_NE(std::string::npos, result.m_Err.find("Архив не удалось проверить")) << result.m_Err;
}

// An archive saved and corrected at random by the program alone, the
// register's own find in between: no false alarm.
TEST_P(ArchiveVerifyTest, AThousandRandomSavesAndCorrectionsRaiseNoAlarm) {
    // The fixed seed gives the same run each time. The numbers are reduced with % because the
    // standard fixes the output of mt19937 but not that of its distributions.
    std::mt19937 random(20261219);
    std::vector<std::string> saved;
    const char* const kSurnames[] = {"Иванов", "Петров", "Сидоров", "Кузнецова"};
    for (int n = 0; n < 1000; ++n) {
        // Of ten values, 0 to 2 save, 3 to 8 correct and 9 runs a find. While nothing is saved
        // yet, any value saves, so there is a path to pick from afterwards.
        const int nWhat = int(random() % 10);
        if (saved.empty() || nWhat < 3) {
            std::string serial = std::to_string(100 + random() % 100000);
            auto result = Cli({"archive", "save", Protocol("run.htm", serial), "--mode",
                               random() % 2 ? "otk" : "poverka", "--replace"});
            ASSERT_EQ(0, result.m_nExitCode) << result.m_Err;
            saved.push_back(result.m_Out.substr(0, result.m_Out.find('\n')));
        } else if (nWhat < 9) {
            // An edit leaves the protocol at its path, so a path stays usable after any number of
            // corrections.
            const std::string& path = saved[random() % saved.size()];
            auto result =
                random() % 2
                    ? Cli({"edit", path, "--serial", std::to_string(1 + random() % 99999)})
                    : Cli({"edit", path, "--surname", kSurnames[random() % std::size(kSurnames)]});
            ASSERT_EQ(0, result.m_nExitCode) << result.m_Err;
        } else {
            // A find may exit with 1 when it has nothing to list; a higher status is a failure.
            EXPECT_LE(Cli({"archive", "find"}).m_nExitCode, 1);
        }
    }
    int nExit = -1;
    Json report = Verify(nExit);
    EXPECT_EQ(0, nExit) << report.dump(1);
    // Keeps the test from passing on a nearly empty archive. About 300 of the 1000 steps save, so
    // 50 leaves ample room for protocols that replace one another.
    EXPECT_GT(report["counts"]["unchanged"].get<int>(), 50);
}

// The fixed time and fields make an entry depend on kept alone, so the tests can build the same
// line again and compare journals byte for byte.
CorrectionEntry JournalEntry(const std::string& kept) {
    CorrectionEntry entry;
    entry.m_At = "2026-12-19T10:00:00+03:00";
    entry.m_Path = "ОТК/1-3-2006/a.htm";
    entry.m_Field = "surname";
    entry.m_ShaAfter = Sha256Hex(kept);
    entry.m_Kept = kept;
    return entry;
}

// The chain from a journal's first line, and one continued after the lines
// of an older program; a line a killed writer left without its end is no
// line of it.
TEST(ArchiveHistoryJournalChain, AnOldJournalIsContinuedWithAChainFromItsEnd) {
    test::CTempFolder folder;
    const std::string fresh = folder / "fresh.journal";
    JournalEnd end;
    int nError = 0;
    ASSERT_EQ(1, AppendJournalEntry(fresh, JournalEntry("history/1"), end, nError));
    EXPECT_EQ(test::ReadFile(fresh), ChainedJournalLine(JournalEntry("history/1"), kJournalStart));
    EXPECT_EQ(1, end.m_nLine);

    const std::string journal = folder / kJournalName;
    const std::string old =
        JournalLine(JournalEntry("history/a")) + JournalLine(JournalEntry("history/b"));
    // The journal holds two lines without a hash of the line before, then the start of an object
    // that was never finished.
    std::ofstream(journal, std::ios::binary) << old << "{\"prev\":\"ab";
    JournalChain chain;
    ASSERT_EQ(1, CheckJournalChain(journal, chain, nError));
    EXPECT_EQ(0, chain.m_nChainedFrom);
    EXPECT_EQ(2u, chain.m_Hashes.size());
    // The append has to remove the unfinished tail before writing. The file then equals the two
    // old lines plus the new one, whose prev is the hash of the second old line.
    ASSERT_EQ(1, AppendJournalEntry(journal, JournalEntry("history/c"), end, nError));
    const std::string third = ChainedJournalLine(
        JournalEntry("history/c"), JournalLineSha256(JournalLine(JournalEntry("history/b"))));
    EXPECT_EQ(test::ReadFile(journal), old + third);
    EXPECT_EQ(3, end.m_nLine);
    EXPECT_EQ(JournalLineSha256(third), end.m_Sha256);
    ASSERT_EQ(1, CheckJournalChain(journal, chain, nError));
    EXPECT_EQ(0, chain.m_nBrokenAt) << chain.m_Why;
    EXPECT_EQ(3, chain.m_nChainedFrom);
    EXPECT_EQ(3u, chain.m_Entries.size());

    // After the chain began, a line without its hash breaks it; so does the
    // older program's last line changed.
    std::ofstream(journal, std::ios::binary | std::ios::app)
        << JournalLine(JournalEntry("history/d"));
    ASSERT_EQ(1, CheckJournalChain(journal, chain, nError));
    EXPECT_EQ(4, chain.m_nBrokenAt);
    std::string text = test::ReadFile(journal);
    text.replace(text.find("history/b"), 9, "history/B");
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << text;
    ASSERT_EQ(1, CheckJournalChain(journal, chain, nError));
    EXPECT_EQ(3, chain.m_nBrokenAt);

    // A whole last object without its line end is a line, which the next
    // append ends.
    std::string first = ChainedJournalLine(JournalEntry("history/1"), kJournalStart);
    // Takes off just the line end, so the object stays complete and counts as a line, unlike the
    // cut object above. The next append must add the end first, or both objects would run together
    // on one line.
    first.pop_back();
    std::ofstream(fresh, std::ios::binary | std::ios::trunc) << first;
    ASSERT_EQ(1, CheckJournalChain(fresh, chain, nError));
    EXPECT_EQ(1u, chain.m_Hashes.size());
    ASSERT_EQ(1, AppendJournalEntry(fresh, JournalEntry("history/2"), end, nError));
    EXPECT_EQ(2, end.m_nLine);
    ASSERT_EQ(1, CheckJournalChain(fresh, chain, nError));
    EXPECT_EQ(0, chain.m_nBrokenAt) << chain.m_Why;
    EXPECT_EQ(2u, chain.m_Entries.size());
}

// The engine's name becomes the end of the test's name, where gtest allows only letters, digits
// and underscores. EmptyRegister compares the same value to choose how to clear the register.
INSTANTIATE_TEST_SUITE_P(Engines, ArchiveVerifyTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace lumbra
