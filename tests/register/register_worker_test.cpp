// The register window's core: the cells of its rows, the check of a row's
// file, and the worker that serves its finds and histories on a thread of
// its own, over a real SQLite register in a scratch folder and over a server
// that never answers.

#include "register/register_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/message_sink.h"
#include "platform/text.h"
#include "register/correction_journal.h"
#include "register/protocol_facts.h"
#include "register/register_access.h"
#include "register/register_rows.h"
#include "tests/documents/protocol_files.h"
#include "tests/support/silent_listener.h"
#include "tests/ui/temp_environment.h"

namespace lumbra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TEST(RegisterRows, CellsOfAProtocolAndOfACorrection) {
    const RegisterOrigin origin{"bench:/arch", "/arch"};
    RegisterProtocol entry;
    entry.m_Archive = origin.m_Archive;
    entry.m_Path = "ОТК/1-3-2006/№5 M3 1-3-2006.htm";
    entry.m_SavedAt = "2006-03-01T10:15:00+03:00";
    entry.m_Serial = "5";
    entry.m_nModel = 3;
    entry.m_Mode = "otk";
    entry.m_Surname = "Иванов";
    entry.m_Result = "passed";
    const char* cells[kProtocolColumns] = {"01.03.2006 10:15",
                                           "5",
                                           "3",
                                           "ОТК",
                                           "Иванов",
                                           "в допуске",
                                           "/arch/ОТК/1-3-2006/№5 M3 1-3-2006.htm"};
    for (int i = 0; i < kProtocolColumns; ++i) {
        EXPECT_EQ(cells[i], ProtocolCellText(entry, i, origin)) << i;
    }
    // Another bench's protocol, of the other mode, failed, without a model.
    entry.m_Archive = "other:/arch";
    entry.m_Mode = "poverka";
    entry.m_Result = "failed";
    entry.m_nModel.reset();
    EXPECT_EQ("", ProtocolCellText(entry, 2, origin));
    EXPECT_EQ("Поверитель", ProtocolCellText(entry, 3, origin));
    EXPECT_EQ("вне допуска", ProtocolCellText(entry, 5, origin));
    EXPECT_EQ("other:/arch/ОТК/1-3-2006/№5 M3 1-3-2006.htm", ProtocolCellText(entry, 6, origin));

    CorrectionEntry correction;
    correction.m_At = "2006-03-02T08:05:09+03:00";
    correction.m_User = "oper";
    correction.m_Host = "bench";
    correction.m_Field = "serialNumber";
    correction.m_OldValue = "7";
    correction.m_NewValue = "8";
    correction.m_Kept = "history/a.htm";
    const char* corrected[kCorrectionColumns] = {
        "02.03.2006 08:05", "oper@bench", "№ прибора", "7", "8", "/arch/history/a.htm"};
    for (int i = 0; i < kCorrectionColumns; ++i) {
        EXPECT_EQ(corrected[i], CorrectionCellText(correction, i, origin)) << i;
    }
    correction.m_Field = "surname";
    EXPECT_EQ("Фамилия", CorrectionCellText(correction, 2, origin));
}

// An acceptance of bytes changed outside the program names itself and keeps
// no previous version.
TEST(RegisterRows, AnAcceptanceShowsNoPreviousVersion) {
    const RegisterOrigin origin{"bench:/arch", "/arch"};
    CorrectionEntry accepted;
    accepted.m_Field = kAcceptedField;
    accepted.m_Kept = "history/a.20261219T100000.000000Z.htm";
    EXPECT_EQ("Принят как есть", CorrectionCellText(accepted, 2, origin));
    EXPECT_EQ("", CorrectionCellText(accepted, 5, origin));
}

class RegisterFiles : public ::testing::Test {
  protected:
    RegisterFiles() : m_Root(m_Env.Dir() + "/arch") { m_Env.Point("XDG_DATA_HOME", "data"); }

    std::string Write(const std::string& relative, const std::string& serial,
                      const std::string& surname) {
        std::string path = m_Root + "/" + relative;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << test::Protocol(0, serial, surname);
        return path;
    }

    // The entry of the file at path as the register holds it.
    static RegisterProtocol Held(const std::string& path, const std::string& relative,
                                 const RegisterOrigin& origin) {
        RegisterProtocol held;
        int nError = 0;
        EXPECT_TRUE(ReadProtocolFacts(path, relative, held, nError));
        held.m_Archive = origin.m_Archive;
        return held;
    }

    test::CTempEnvironment m_Env;
    std::string m_Root;
};

// A row whose file the window reads again keeps the bytes the program last
// wrote: one edited by hand shows as changed outside the program in its file
// cell, until its bytes are those written again.
TEST_F(RegisterFiles, ARowChangedOutsideTheProgramSaysSoInItsFileCell) {
    const std::string relative = "ОТК/1-3-2006/№5 M3 1-3-2006.htm";
    std::string path = Write(relative, "5", "Иванов");
    const RegisterOrigin origin{"bench:" + m_Root, m_Root};
    RegisterProtocol entry = Held(path, relative, origin);
    entry.m_WrittenSha256 = entry.m_Sha256;
    const std::string written = entry.m_Sha256;
    EXPECT_EQ(path, ProtocolCellText(entry, 6, origin));
    Write(relative, "77", "Петрова");
    ASSERT_EQ(ProtocolFileState::kChanged, CheckProtocolFile(entry, origin));
    EXPECT_EQ(written, entry.m_WrittenSha256);
    EXPECT_TRUE(entry.ChangedOutside());
    EXPECT_EQ(path + " (изменен вне программы)", ProtocolCellText(entry, 6, origin));
    Write(relative, "5", "Иванов");
    ASSERT_EQ(ProtocolFileState::kChanged, CheckProtocolFile(entry, origin));
    EXPECT_EQ(path, ProtocolCellText(entry, 6, origin));
}

TEST_F(RegisterFiles, ARowsFileIsCheckedAsTheRegistersFindTakesItIn) {
    const std::string relative = "ОТК/1-3-2006/№5 M3 1-3-2006.htm";
    std::string path = Write(relative, "5", "Иванов");
    const RegisterOrigin origin{"bench:" + m_Root, m_Root};
    RegisterProtocol held = Held(path, relative, origin);
    held.m_SavedAt = "2006-03-01T10:15:00+03:00";
    held.m_nSavedUtc = 42;

    RegisterProtocol entry = held;
    EXPECT_EQ(ProtocolFileState::kAsHeld, CheckProtocolFile(entry, origin));
    EXPECT_EQ("5", entry.m_Serial);

    // Edited behind the register's back: the entry says what the file says
    // now, saved when it was.
    Write(relative, "77", "Петрова");
    EXPECT_EQ(ProtocolFileState::kChanged, CheckProtocolFile(entry, origin));
    EXPECT_EQ("77", entry.m_Serial);
    EXPECT_EQ("Петрова", entry.m_Surname);
    EXPECT_EQ(held.m_SavedAt, entry.m_SavedAt);
    EXPECT_EQ(42, entry.m_nSavedUtc);
    EXPECT_EQ(origin.m_Archive, entry.m_Archive);
    EXPECT_EQ(ProtocolFileState::kAsHeld, CheckProtocolFile(entry, origin));

    // Another bench's entry is not checked here.
    RegisterProtocol other = entry;
    other.m_Archive = "other:" + m_Root;
    other.m_nSize = 1;
    EXPECT_EQ(ProtocolFileState::kAsHeld, CheckProtocolFile(other, origin));

    // Removed: gone; but not while the whole archive root is away.
    fs::remove(path);
    EXPECT_EQ(ProtocolFileState::kGone, CheckProtocolFile(entry, origin));
    fs::rename(m_Root, m_Root + ".away");
    EXPECT_EQ(ProtocolFileState::kAsHeld, CheckProtocolFile(entry, origin));
}

// A connection string that asks the server for neither GSS nor TLS
// encryption: the client's Kerberos library, which the thread checker cannot
// see into, is then never started (the silent server answers neither
// anyway).
std::string Unencrypted(const std::string& connection) {
    return connection + " gssencmode=disable sslmode=disable";
}

// The answers of a worker, as they come.
class CAnswers {
  public:
    CRegisterWorker::Reply Reply() {
        return [this](std::shared_ptr<RegisterAnswer> pAnswer) {
            std::lock_guard lock(m_Mutex);
            m_Answers.push_back(std::move(pAnswer));
            m_Came.notify_all();
        };
    }
    // The nth answer (from 0), waiting up to nMs for it; null when none came.
    std::shared_ptr<RegisterAnswer> Wait(size_t n, int nMs = 10000) {
        std::unique_lock lock(m_Mutex);
        m_Came.wait_for(lock, std::chrono::milliseconds(nMs), [&] { return m_Answers.size() > n; });
        return m_Answers.size() > n ? m_Answers[n] : nullptr;
    }
    size_t Count() {
        std::lock_guard lock(m_Mutex);
        return m_Answers.size();
    }

  private:
    std::mutex m_Mutex;
    std::condition_variable m_Came;
    std::vector<std::shared_ptr<RegisterAnswer>> m_Answers;
};

TEST_F(RegisterFiles, TheWorkerAnswersFindsAndHistoriesByNumber) {
    Write("ОТК/1-3-2006/№5 M3 1-3-2006.htm", "5", "Иванов");
    Write("ОТК/2-3-2006/№6 M3 2-3-2006.htm", "6", "Петрова");
    std::string error;
    auto pRegister = OpenRegisterAt("", m_Root, error);
    ASSERT_NE(nullptr, pRegister) << error;
    RebuildCounts counts;
    ASSERT_TRUE(pRegister->Rebuild(counts, error)) << error;
    CorrectionEntry correction{pRegister->Archive(),
                               "ОТК/2-3-2006/№6 M3 2-3-2006.htm",
                               "2006-03-02T08:05:09+03:00",
                               1,
                               "oper",
                               "bench",
                               "surname",
                               "Петров",
                               "Петрова",
                               "a",
                               "b",
                               "history/1.htm"};
    ASSERT_TRUE(pRegister->AddCorrection(correction, error)) << error;

    CAnswers answers;
    CRegisterWorker worker(answers.Reply());
    uint64_t nFind = worker.Find("", m_Root, RegisterFilter{.m_Surname = "петр"});
    uint64_t nHistory = worker.History("", m_Root, correction.m_Path);
    EXPECT_LT(nFind, nHistory);
    auto pFound = answers.Wait(0);
    ASSERT_NE(nullptr, pFound);
    EXPECT_EQ(RegisterAnswer::Kind::kFound, pFound->m_Kind);
    EXPECT_EQ(nFind, pFound->m_nRequest);
    ASSERT_TRUE(pFound->m_bDone) << pFound->m_Error;
    ASSERT_EQ(1u, pFound->m_Found.size());
    EXPECT_EQ("6", pFound->m_Found[0].m_Serial);
    EXPECT_EQ(pRegister->Archive(), pFound->m_Origin.m_Archive);
    EXPECT_EQ(pRegister->ArchiveRoot(), pFound->m_Origin.m_Root);
    auto pHistory = answers.Wait(1);
    ASSERT_NE(nullptr, pHistory);
    EXPECT_EQ(RegisterAnswer::Kind::kHistory, pHistory->m_Kind);
    EXPECT_EQ(nHistory, pHistory->m_nRequest);
    ASSERT_EQ(1u, pHistory->m_History.size());
    EXPECT_EQ("Петров", pHistory->m_History[0].m_OldValue);

    // A file filed behind the register's back: the find answers as the
    // register holds it, then again once its walk has taken the file in.
    Write("ОТК/3-3-2006/№9 M3 3-3-2006.htm", "9", "Петрищев");
    nFind = worker.Find("", m_Root, RegisterFilter{.m_Surname = "петр"});
    auto pHeld = answers.Wait(2);
    auto pWalked = answers.Wait(3);
    ASSERT_NE(nullptr, pWalked);
    EXPECT_EQ(nFind, pHeld->m_nRequest);
    EXPECT_EQ(1u, pHeld->m_Found.size());
    EXPECT_EQ(nFind, pWalked->m_nRequest);
    ASSERT_EQ(2u, pWalked->m_Found.size());
    EXPECT_EQ("9", pWalked->m_Found[0].m_Serial);

    // What a row's check found, followed in the register.
    fs::remove(m_Root + "/ОТК/1-3-2006/№5 M3 1-3-2006.htm");
    worker.Drop("", m_Root, "ОТК/1-3-2006/№5 M3 1-3-2006.htm");
    Write("ОТК/3-3-2006/№9 M3 3-3-2006.htm", "10", "Петрищев");
    worker.Index("", m_Root, "ОТК/3-3-2006/№9 M3 3-3-2006.htm");
    worker.Find("", m_Root, RegisterFilter{});
    auto pAfter = answers.Wait(4);
    ASSERT_NE(nullptr, pAfter);
    std::vector<std::string> serials;
    for (const RegisterProtocol& entry : pAfter->m_Found) {
        serials.push_back(entry.m_Serial);
    }
    EXPECT_EQ((std::vector<std::string>{"10", "6"}), serials);
    // Served in turn: once this answers, the find's walk is over and the
    // worker can go with the folder.
    worker.History("", m_Root, correction.m_Path);
    EXPECT_NE(nullptr, answers.Wait(5));
}

// A call of the window's own runs on the worker's thread over its register
// and answers with what it made; a find asked after it does not drop it, and
// a call that fails says why.
TEST_F(RegisterFiles, TheWorkerRunsACallOnItsRegisterAndAnswersWithWhatItMade) {
    Write("ОТК/1-3-2006/№5 M3 1-3-2006.htm", "5", "Иванов");
    Write("ОТК/2-3-2006/№6 M3 2-3-2006.htm", "6", "Петрова");
    CAnswers answers;
    CRegisterWorker worker(answers.Reply());
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ranOn = caller;
    uint64_t nCall = worker.Run("", m_Root, [&](CProtocolRegister& reg, RegisterAnswer& answer) {
        ranOn = std::this_thread::get_id();
        RebuildCounts counts;
        std::vector<RegisterProtocol> found;
        if (!reg.Rebuild(counts, answer.m_Error) || !reg.FindHeld({}, found, answer.m_Error)) {
            return false;
        }
        answer.m_nCount = static_cast<int>(found.size());
        answer.m_Text = found.empty() ? "" : found.front().m_Serial;
        return true;
    });
    uint64_t nFind = worker.Find("", m_Root, RegisterFilter{});
    uint64_t nFailing = worker.Run("", m_Root, [](CProtocolRegister&, RegisterAnswer& answer) {
        answer.m_Error = "no table";
        return false;
    });
    auto pCalled = answers.Wait(0);
    ASSERT_NE(nullptr, pCalled);
    EXPECT_EQ(RegisterAnswer::Kind::kCall, pCalled->m_Kind);
    EXPECT_EQ(nCall, pCalled->m_nRequest);
    ASSERT_TRUE(pCalled->m_bDone) << pCalled->m_Error;
    EXPECT_EQ(2, pCalled->m_nCount);
    EXPECT_EQ("6", pCalled->m_Text);  // newest first
    EXPECT_NE(caller, ranOn);
    auto pFound = answers.Wait(1);
    ASSERT_NE(nullptr, pFound);
    EXPECT_EQ(nFind, pFound->m_nRequest);
    EXPECT_EQ(2u, pFound->m_Found.size());
    auto pFailed = answers.Wait(2);
    ASSERT_NE(nullptr, pFailed);
    EXPECT_EQ(nFailing, pFailed->m_nRequest);
    EXPECT_FALSE(pFailed->m_bDone);
    EXPECT_EQ("no table", pFailed->m_Error);
}

// The worker's register is settled as every program's is when it opens
// one: a register that lost the history takes it from the journal before
// the first answer.
TEST_F(RegisterFiles, TheWorkersRegisterTakesTheHistoryFromTheJournal) {
    const std::string relative = "ОТК/2-3-2006/№6 M3 2-3-2006.htm";
    Write(relative, "6", "Петрова");
    CorrectionEntry correction{"",        relative, "2006-03-02T08:05:09+03:00",
                               1,         "oper",   "bench",
                               "surname", "Петров", "Петрова",
                               "a",       "b",      "history/1.htm"};
    int nError = 0;
    ASSERT_TRUE(AppendJournalLine(m_Root + "/" + kJournalName, JournalLine(correction), nError))
        << nError;
    CMessageRecorder messages;
    CScopedMessageSink scoped(messages);
    CAnswers answers;
    CRegisterWorker worker(answers.Reply());
    worker.History("", m_Root, relative);
    auto pHistory = answers.Wait(0);
    ASSERT_NE(nullptr, pHistory);
    ASSERT_TRUE(pHistory->m_bDone) << pHistory->m_Error;
    ASSERT_EQ(1u, pHistory->m_History.size());
    EXPECT_EQ("Петров", pHistory->m_History[0].m_OldValue);
    ASSERT_EQ(1u, messages.Messages().size());
    EXPECT_EQ(MsgIcon::kInformation, messages.Messages()[0].m_Icon);
}

TEST(RegisterWorker, AServerThatDoesNotAnswerHoldsNeitherTheCallerNorTheNewerFind) {
    test::CSilentListener server;
    test::CTempEnvironment env;
    env.Point("XDG_DATA_HOME", "data");
    const std::string root = env.Dir() + "/arch";
    fs::create_directories(root);
    const std::string setting = Unencrypted(server.ConnectionString(2));

    CAnswers answers;
    auto started = Clock::now();
    CRegisterWorker worker(answers.Reply());
    uint64_t nStuck = worker.Find(setting, root, RegisterFilter{});
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // in the connect
    // Asked while the first waits for the server: the newest supersedes the
    // find queued behind it, which never gets an answer.
    auto asked = Clock::now();
    worker.Find("", root, RegisterFilter{.m_Serial = "1"});
    uint64_t nNewest = worker.Find("", root, RegisterFilter{});
    EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(50));

    auto pStuck = answers.Wait(0);
    ASSERT_NE(nullptr, pStuck);
    EXPECT_EQ(nStuck, pStuck->m_nRequest);
    EXPECT_FALSE(pStuck->m_bDone);
    // The reason names the register (the connection string, no password).
    EXPECT_EQ(0u,
              pStuck->m_Error.rfind(RegisterLocationText(RegisterLocationOf(setting)) + ": ", 0))
        << pStuck->m_Error;
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2) + std::chrono::milliseconds(1500));
    auto pNewest = answers.Wait(1);
    ASSERT_NE(nullptr, pNewest);
    EXPECT_EQ(nNewest, pNewest->m_nRequest);
    EXPECT_TRUE(pNewest->m_bDone) << pNewest->m_Error;
    EXPECT_EQ(nullptr, answers.Wait(2, 300));
    worker.History("", root, "none.htm");
    EXPECT_NE(nullptr, answers.Wait(2));
}

TEST(RegisterWorker, DestroyedWhileTheServerKeepsItWaitingItReturnsAtOnceAndAnswersNoMore) {
    test::CSilentListener server;
    test::CTempEnvironment env;
    const std::string root = env.Dir() + "/arch";
    fs::create_directories(root);
    CAnswers answers;
    auto pWorker = std::make_unique<CRegisterWorker>(answers.Reply());
    pWorker->Find(Unencrypted(server.ConnectionString(1)), root, RegisterFilter{});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // in the connect
    auto started = Clock::now();
    pWorker.reset();
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(100));
    // The connect gives up after its second; its thread ends without a word.
    EXPECT_EQ(nullptr, answers.Wait(0, 1500));
}

}  // namespace
}  // namespace lumbra
