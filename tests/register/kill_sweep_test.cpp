#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>

#include "documents/protocol_markers.h"
#include "documents/report_editor.h"
#include "platform/sha256.h"
#include "register/correction_journal.h"
#include "register/protocol_register.h"
#include "tests/documents/protocol_files.h"
#include "tests/documents/temp_folder.h"
#include "tests/register/test_register.h"
#include "tests/support/child_process.h"

// lumbra-cli's archive commands killed at every write-related system call:
// for each such call and each k, a fresh copy of the bench is made, the
// command is killed (strace's fault injection) at the k-th call, the next
// command runs, and then the protocol, the journal, the register and the
// kept versions must agree: the file as before with no trace of the
// command, or as after with exactly one of each.

namespace lumbra {
namespace {

namespace fs = std::filesystem;

const char* const kCalls[] = {"openat", "write",     "pwrite64",  "fsync",  "fdatasync",
                              "rename", "renameat",  "renameat2", "unlink", "unlinkat",
                              "linkat", "ftruncate", "fallocate", "mkdir",  "fchmod"};

std::string Sha(const std::string& path) {
    return fs::exists(path) ? Sha256Hex(test::ReadFile(path)) : std::string("none");
}

class KillSweep : public ::testing::Test {
  protected:
    KillSweep() {
        m_Bench = m_Folder / "bench";
        m_Template = m_Folder / "template";
        m_Root = m_Bench + "/HM21Arch";
        fs::create_directories(m_Bench + "/config/Lumbra");
        std::ofstream(m_Bench + "/config/Lumbra/Lumbra.ini")
            << "[Lumbra]\nArchCatalog=" << m_Root << "\nRegister=\n";
        std::ofstream(m_Bench + "/run.htm", std::ios::binary)
            << test::Protocol(1, "1024", "Иванов");
        std::ofstream(m_Bench + "/rerun.htm", std::ios::binary)
            << test::Protocol(1, "1024", "Петров");
    }

    // LeakSanitizer cannot work under a tracer; the rest of ASan can.
    std::vector<std::string> Env() const {
        return {"XDG_CONFIG_HOME=" + m_Bench + "/config", "XDG_DATA_HOME=" + m_Bench + "/data",
                "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:handle_sigill=1"};
    }

    // Runs lumbra-cli; with fault ("write:when=3:signal=KILL"), under strace
    // with that fault injected. bInjected tells whether the fault was met.
    test::ProcessResult Cli(const std::vector<std::string>& args, const std::string& fault = {},
                            bool* pInjected = nullptr) {
        const std::string trace = m_Folder / "strace.out";
        std::vector<std::string> command = {"-f", "-qq", "-o", trace};
        if (!fault.empty()) {
            command.insert(command.end(), {"-e", "trace=" + fault.substr(0, fault.find(':')), "-e",
                                           "inject=" + fault});
        } else {
            command.insert(command.end(), {"-e", "trace=none"});
        }
        command.push_back(LUMBRA_CLI_PATH);
        command.insert(command.end(), args.begin(), args.end());
        auto result = test::RunProcess("/usr/bin/strace", command, Env());
        if (pInjected != nullptr) {
            // A killed call is never finished in the trace: its process is.
            const std::string text = test::ReadFile(trace);
            *pInjected = text.find("(INJECTED") != std::string::npos ||
                         text.find("killed by SIGKILL") != std::string::npos;
        }
        return result;
    }

    // The bench as the template holds it.
    void Restore() {
        fs::remove_all(m_Bench);
        fs::copy(m_Template, m_Bench, fs::copy_options::recursive);
    }
    void Keep() {
        fs::remove_all(m_Template);
        fs::copy(m_Bench, m_Template, fs::copy_options::recursive);
    }

    std::unique_ptr<CProtocolRegister> Register() {
        std::string error;
        auto reg = CProtocolRegister::Open(
            {SqlEngine::kSqlite, m_Bench + "/data/lumbra/register.sqlite3"}, m_Root, error);
        EXPECT_NE(nullptr, reg) << error;
        return reg;
    }

    // What the register, the journal and history/ hold of the protocol at
    // path, against its file; "" when all four agree with before (the
    // command left no trace) or after (one of each), else what is wrong.
    // State: "before", "after".
    std::string Disagreement(const std::string& path, const std::string& shaBefore,
                             const std::string& shaAfter, int nCorrections, std::string& state) {
        std::string sha = Sha(path);
        state = sha == shaBefore ? "before" : sha == shaAfter ? "after" : "other";
        if (state == "other") {
            return "the file is neither as before nor as after";
        }
        int nExpected = nCorrections * (state == "after" ? 1 : 0);
        std::string relative = fs::relative(path, m_Root).string();
        auto reg = Register();
        if (reg == nullptr) {
            return "no register";
        }
        std::string error;
        std::optional<RegisterProtocol> entry;
        if (!reg->Entry(relative, entry, error)) {
            return "register: " + error;
        }
        std::string listed = entry ? entry->m_Sha256 : std::string("none");
        if (listed != sha) {
            return "the register lists " + listed + ", the file is " + sha;
        }
        std::vector<CorrectionEntry> history;
        reg->History(relative, history, error);
        std::vector<CorrectionEntry> journal;
        int nError = 0;
        ReadJournal(m_Root + "/" + kJournalName, journal, nError);
        // The lines from before the command are none of its own.
        journal.erase(journal.begin(),
                      journal.begin() + std::min<size_t>(journal.size(), m_nPriorLines));
        std::vector<std::string> kept = test::FilesBelow(m_Root + "/history");
        if (int(history.size()) != nExpected || int(journal.size()) != nExpected ||
            int(kept.size()) != nExpected) {
            return "register " + std::to_string(history.size()) + ", journal " +
                   std::to_string(journal.size()) + ", kept " + std::to_string(kept.size()) + " (" +
                   (kept.empty() ? "" : kept[0]) + "), wanted " + std::to_string(nExpected);
        }
        if (nExpected == 1 && (history[0].m_Kept != journal[0].m_Kept ||
                               Sha(m_Root + "/" + journal[0].m_Kept) != shaBefore ||
                               journal[0].m_ShaAfter != shaAfter)) {
            return "the records name another correction: " + journal[0].m_Kept;
        }
        return {};
    }

    // A save that could not read the protocol for its serial number names
    // it, as the window does, after the number of the settings, and says
    // where it went: there the file and the register must agree.
    bool StoredElsewhere(const std::string& out, const std::string& path,
                         const std::string& shaAfter) {
        std::string printed = out.substr(0, out.find('\n'));
        if (printed.empty() || printed == path || Sha(printed) != shaAfter) {
            return false;
        }
        auto reg = Register();
        std::optional<RegisterProtocol> entry;
        std::string error;
        return reg != nullptr && reg->Entry(fs::relative(printed, m_Root).string(), entry, error) &&
               entry && entry->m_Sha256 == shaAfter;
    }

    // Injects fault (":signal=KILL", ":error=ENOSPC") into command at the
    // k-th call, for every k, of every call in kCalls; after each, runs the
    // next command and checks. A command that says it succeeded must have
    // made its change. Prints the counts by call.
    void Sweep(const std::string& name, const std::vector<std::string>& command,
               const std::string& path, const std::string& shaBefore, const std::string& shaAfter,
               int nCorrections, const std::string& fault) {
        std::map<std::string, int> counts;
        int nDisagreements = 0;
        for (const char* pCall : kCalls) {
            for (int k = 1;; ++k) {
                Restore();
                bool bInjected = false;
                auto faulty = Cli(
                    command, std::string(pCall) + ":when=" + std::to_string(k) + fault, &bInjected);
                if (!bInjected) {
                    EXPECT_EQ(0, faulty.m_nExitCode)
                        << name << " " << pCall << " " << k << ": " << faulty.m_Err;
                    break;  // past its last such call: it ran to its end
                }
                // Under AddressSanitizer its runtime's own first writes fail
                // too; it then gives up before the program starts, with
                // status 0.
                bool bSaidDone =
                    faulty.m_nExitCode == 0 &&
                    faulty.m_Err.find("SanitizerTool: CHECK failed") == std::string::npos;
                auto next = test::RunProcess(LUMBRA_CLI_PATH, {"archive", "find"}, Env());
                EXPECT_LE(next.m_nExitCode, 1) << next.m_Err;
                std::string state;
                std::string wrong = Disagreement(path, shaBefore, shaAfter, nCorrections, state);
                ++counts[std::string(pCall) + " " + state];
                if (wrong.empty() && bSaidDone && state != "after" &&
                    !StoredElsewhere(faulty.m_Out, path, shaAfter)) {
                    wrong = "it exited 0 but made no change";
                }
                if (wrong.empty() && m_bVerify) {
                    wrong = Unverified();
                }
                if (!wrong.empty()) {
                    ++nDisagreements;
                    ADD_FAILURE() << name << fault << " at " << pCall << " #" << k << ": " << wrong;
                }
                EXPECT_TRUE(test::FilesBelow(m_Root + "/" + kPendingFolderName).empty())
                    << name << " " << pCall << " " << k;
            }
        }
        int nKills = 0;
        std::cout << name << fault << ": faults by call and what the next command found\n";
        for (const auto& [what, n] : counts) {
            std::cout << "  " << what << ": " << n << "\n";
            nKills += n;
        }
        std::cout << "  " << nKills << " faults, " << nDisagreements << " disagreements\n";
        EXPECT_GT(nKills, 20) << name;
    }

    // archive verify after the next command: "" when it finds the archive
    // whole, else what it reported.
    std::string Unverified() {
        auto verified = test::RunProcess(LUMBRA_CLI_PATH, {"archive", "verify"}, Env());
        return verified.m_nExitCode == 0
                   ? std::string()
                   : "archive verify exited " + std::to_string(verified.m_nExitCode) + ":\n" +
                         verified.m_Out + verified.m_Err;
    }

    // A stored protocol, indexed, with no correction on record; its path.
    std::string Prepare();
    // The sweep of one command from such a bench.
    void SweepEdit(const std::string& fault);
    // The sweep of edit of path, from the bench as it is.
    void SweepEditOf(const std::string& path, const std::string& fault);
    void SweepSave(const std::string& fault);
    void SweepReplace(const std::string& fault);

    static constexpr const char* kPendingFolderName = "history/.pending";
    // Whether every fault is also followed by archive verify, which must
    // find the archive whole.
    bool m_bVerify = false;
    // The lines the journal holds before the command.
    size_t m_nPriorLines = 0;
    test::CTempFolder m_Folder;
    std::string m_Bench;
    std::string m_Template;
    std::string m_Root;
};

// Each command's sweep is a test of its own, so that the six run side by
// side where there are cores for them.
#define LUMBRA_SWEEPS(Fault, fault)                                   \
    TEST_F(KillSweep, EditAgreesWithItsRecordsAfterEvery##Fault) {    \
        SweepEdit(fault);                                             \
    }                                                                 \
    TEST_F(KillSweep, SaveAgreesWithItsRecordsAfterEvery##Fault) {    \
        SweepSave(fault);                                             \
    }                                                                 \
    TEST_F(KillSweep, ReplaceAgreesWithItsRecordsAfterEvery##Fault) { \
        SweepReplace(fault);                                          \
    }

LUMBRA_SWEEPS(Kill, ":signal=KILL")
// A full disk at any one call: the command fails and leaves no trace, or
// succeeds in full (the register may follow at the next command).
LUMBRA_SWEEPS(FullDisk, ":error=ENOSPC")

// A correction killed at any moment, its journal line chained to the line
// before: after the next command, archive verify finds the archive whole (a
// kill never reads as tampering).
// The journal holds a line already (the acceptance of a protocol copied in
// by hand, which keeps no version): the edit's line is chained to it.
TEST_F(KillSweep, EditLeavesAWholeArchiveAfterEveryKill) {
    const std::string path = Prepare();
    const std::string copy = m_Root + "/ОТК/1-3-2006/copy.htm";
    fs::create_directories(fs::path(copy).parent_path());
    std::ofstream(copy, std::ios::binary) << test::Protocol(0, "555", "Сидоров");
    ASSERT_EQ(0, Cli({"archive", "rebuild", "--accept", copy}).m_nExitCode);
    ASSERT_EQ("", Unverified());
    m_bVerify = true;
    m_nPriorLines = 1;
    SweepEditOf(path, ":signal=KILL");
}

// rebuild --accept killed at every write-related call: after the next
// command the acceptance was made in full (the history holds it and verify
// finds the archive whole) or not at all (no trace, and verify still finds
// the protocol changed outside the program, and nothing else).
TEST_F(KillSweep, AnAcceptanceIsMadeInFullOrNotAtAllAfterEveryKill) {
    const std::string path = Prepare();
    // A correction on record, then the file changed by hand.
    ASSERT_EQ(0, Cli({"edit", path, "--surname", "Петров"}).m_nExitCode);
    std::string text = test::ReadFile(path);
    ASSERT_TRUE(ReplaceSerialNumber(text, "99999"));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    Keep();
    int nMade = 0;
    int nFaults = 0;
    for (const char* pCall : kCalls) {
        for (int k = 1;; ++k) {
            Restore();
            bool bInjected = false;
            auto faulty =
                Cli({"archive", "rebuild", "--accept", path},
                    std::string(pCall) + ":when=" + std::to_string(k) + ":signal=KILL", &bInjected);
            if (!bInjected) {
                break;
            }
            ++nFaults;
            test::RunProcess(LUMBRA_CLI_PATH, {"archive", "find"}, Env());
            auto history = test::RunProcess(LUMBRA_CLI_PATH, {"archive", "history", path}, Env());
            const bool bMade = history.m_Out.find("\taccepted\t") != std::string::npos;
            nMade += bMade ? 1 : 0;
            auto verified =
                test::RunProcess(LUMBRA_CLI_PATH, {"archive", "verify", "--json"}, Env());
            nlohmann::json report = nlohmann::json::parse(verified.m_Out, nullptr, false);
            ASSERT_FALSE(report.is_discarded()) << verified.m_Out << verified.m_Err;
            const bool bOnlyChanged = report["findings"].size() == 1 &&
                                      report["findings"][0]["class"] == "changedOutside";
            EXPECT_TRUE(bMade ? report["whole"] == true : bOnlyChanged)
                << pCall << " #" << k << (bMade ? " made: " : " not made: ") << report.dump(1);
            EXPECT_TRUE(test::FilesBelow(m_Root + "/" + kPendingFolderName).empty())
                << pCall << " #" << k;
        }
    }
    std::cout << "rebuild --accept: " << nFaults << " kills, made " << nMade << "\n";
    EXPECT_GT(nFaults, 20);
    EXPECT_GT(nMade, 0);
    EXPECT_LT(nMade, nFaults);
}

std::string KillSweep::Prepare() {
    // A stored protocol, indexed, with one correction behind it already.
    auto saved = Cli({"archive", "save", m_Bench + "/run.htm", "--mode", "poverka"});
    EXPECT_EQ(0, saved.m_nExitCode) << saved.m_Err;
    std::string path = saved.m_Out.substr(0, saved.m_Out.find('\n'));
    EXPECT_EQ(0, Cli({"edit", path, "--surname", "Сидоров"}).m_nExitCode);
    fs::remove_all(m_Root + "/history");
    fs::remove(m_Root + "/" + kJournalName);
    EXPECT_EQ(0, Cli({"archive", "rebuild"}).m_nExitCode);
    // Start from no correction at all: the register forgets the one above.
    auto reg = Register();
    std::string error;
    EXPECT_TRUE(reg->Connection().Run("DELETE FROM corrections", {}, nullptr, error)) << error;
    EXPECT_TRUE(reg->Connection().Run("DELETE FROM journal_ends", {}, nullptr, error)) << error;
    return path;
}

void KillSweep::SweepEdit(const std::string& fault) {
    SweepEditOf(Prepare(), fault);
}

void KillSweep::SweepEditOf(const std::string& path, const std::string& fault) {
    Keep();
    std::string before = Sha(path);
    ASSERT_EQ(0, Cli({"edit", path, "--serial", "2048"}).m_nExitCode);
    std::string after = Sha(path);
    ASSERT_NE(before, after);
    Sweep("edit", {"edit", path, "--serial", "2048"}, path, before, after, 1, fault);
}

// save into the day folder where the protocol is not yet.
void KillSweep::SweepSave(const std::string& fault) {
    const std::string path = Prepare();
    fs::remove(path);
    ASSERT_EQ(0, Cli({"archive", "rebuild"}).m_nExitCode);
    Keep();
    ASSERT_EQ(0, Cli({"archive", "save", m_Bench + "/run.htm", "--mode", "poverka"}).m_nExitCode);
    std::string savedSha = Sha(path);
    Sweep("save", {"archive", "save", m_Bench + "/run.htm", "--mode", "poverka"}, path, "none",
          savedSha, 0, fault);
}

// save over the stored protocol of the same name.
void KillSweep::SweepReplace(const std::string& fault) {
    const std::string path = Prepare();
    Keep();
    std::string storedSha = Sha(path);
    ASSERT_EQ(0, Cli({"archive", "save", m_Bench + "/rerun.htm", "--mode", "poverka", "--replace"})
                     .m_nExitCode);
    std::string replacedSha = Sha(path);
    ASSERT_NE(storedSha, replacedSha);
    Sweep("save --replace",
          {"archive", "save", m_Bench + "/rerun.htm", "--mode", "poverka", "--replace"}, path,
          storedSha, replacedSha, 0, fault);
}

// A rebuild into an empty register writes all its rows in one transaction,
// with the indexes of the table of protocols dropped for the inserts and
// made again before it commits: killed at any write-related call, it leaves
// the register without any entry or with every one, its indexes whole
// either way, and the next rebuild ends where an unkilled one does.
TEST_F(KillSweep, FreshRebuildLeavesTheRegisterWholeAfterEveryKill) {
    for (int i = 0; i < 12; ++i) {
        const std::string folder =
            m_Root + "/" + kPoverkaFolder + "/0" + std::to_string(1 + i % 3) + "-03-2006";
        fs::create_directories(folder);
        const std::string serial = std::to_string(100 + i);
        std::ofstream(folder + "/" + serial + ".htm", std::ios::binary)
            << test::Protocol(1, serial, "Иванов");
        if (i % 4 == 0) {
            std::ofstream(folder + "/" + serial + ".json")
                << R"({"result":"passed","calculator":{"model":3},"operations":[]})";
        }
    }
    Keep();
    // The copies of the bench get new times: each gets the same one back, so
    // that every rebuild reads the same sizes and times.
    const fs::file_time_type now = fs::file_time_type::clock::now();
    const fs::file_time_type at = now - now.time_since_epoch() % std::chrono::seconds(1);
    const auto settle = [this, at] {
        for (const fs::directory_entry& item : fs::recursive_directory_iterator(m_Root)) {
            fs::last_write_time(item.path(), at);
        }
    };
    Restore();
    settle();
    // What an unkilled rebuild leaves.
    ASSERT_EQ(0, Cli({"archive", "rebuild"}).m_nExitCode);
    const RegisterRows whole = RowsOf(*Register());
    const SqlRows indexes = IndexesOf(*Register());
    ASSERT_EQ(12u, whole.m_Protocols.size());
    ASSERT_GE(indexes.size(), 3u);

    int nKills = 0;
    int nEmpty = 0;
    for (const char* pCall : {"openat", "pwrite64", "fdatasync", "unlink", "ftruncate"}) {
        for (int k = 1;; ++k) {
            Restore();
            settle();
            bool bInjected = false;
            auto killed =
                Cli({"archive", "rebuild"},
                    std::string(pCall) + ":when=" + std::to_string(k) + ":signal=KILL", &bInjected);
            if (!bInjected) {
                EXPECT_EQ(0, killed.m_nExitCode) << pCall << " " << k << ": " << killed.m_Err;
                break;
            }
            ++nKills;
            if (fs::exists(m_Bench + "/data/lumbra/register.sqlite3")) {
                auto reg = Register();
                ASSERT_NE(nullptr, reg);
                const RegisterRows rows = RowsOf(*reg);
                EXPECT_TRUE(rows.m_Protocols.empty() || rows == whole) << pCall << " #" << k;
                EXPECT_EQ(indexes, IndexesOf(*reg)) << pCall << " #" << k;
                nEmpty += rows.m_Protocols.empty() ? 1 : 0;
            }
            auto next = Cli({"archive", "rebuild"});
            EXPECT_EQ(0, next.m_nExitCode) << next.m_Err;
            EXPECT_EQ(whole, RowsOf(*Register())) << pCall << " #" << k;
            EXPECT_EQ(indexes, IndexesOf(*Register())) << pCall << " #" << k;
        }
    }
    std::cout << nKills << " kills of a fresh rebuild, " << nEmpty << " left an empty register\n";
    EXPECT_GT(nKills, 20);
    EXPECT_GT(nEmpty, 0);
}

}  // namespace
}  // namespace lumbra
