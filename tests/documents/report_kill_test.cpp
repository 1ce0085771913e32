// Kills (SIGKILL) at random moments of the four writes of a protocol: the
// generator's file, a filing into the archive and the two corrections. After
// every kill the file is exactly the old or the new document, and once the
// folder has been written again nothing of the killed write is left there.
// Prints the figures of each operation (ctest -L kill -V shows them).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "documents/report_archive.h"
#include "documents/report_editor.h"
#include "documents/report_file.h"
#include "documents/report_generator.h"
#include "platform/message_sink.h"
#include "platform/text.h"
#include "tests/documents/fake_report_host.h"
#include "tests/documents/forked_child.h"
#include "tests/documents/protocol_files.h"
#include "tests/documents/temp_folder.h"

namespace lumbra {
namespace {

namespace fs = std::filesystem;
using test::EntriesOf;
using test::ReadFile;
using test::WriteFile;

// Kills per case; with the eight entries of kCases that makes 800 in a full run.
constexpr int kKills = 100;

// One operation that turns the target from the old document into the new one
// (Do(true)) or back (Do(false)).
class CKilledOperation {
  public:
    // Make() hands the operations out as pointers to this base, so deleting one has to reach the
    // derived members through a virtual destructor.
    virtual ~CKilledOperation() = default;
    virtual void Do(bool bToNew) = 0;
    virtual std::string Target() const = 0;
    const std::string& Old() const { return m_Old; }
    const std::string& New() const { return m_New; }

  protected:
    // Both documents are filled in by the derived constructors, so the test can compare the target
    // with them byte for byte from the first write on.
    std::string m_Old;
    std::string m_New;
};

// Generates the protocol straight to m_Path. The two documents differ in number and surname, so a
// mixture of them equals neither.
class CProtocolWrite : public CKilledOperation {
  public:
    explicit CProtocolWrite(const test::CTempFolder& folder) : m_Path(folder / "TempReport.tmp") {
        m_Old = test::Protocol(0, "1111", "Иванов");
        m_New = test::Protocol(0, "2222", "Петров");
    }
    void Do(bool bToNew) override {
        CElemGroup groups[kReportGroupCount];
        CReportContext context = bToNew ? test::ProtocolContext("2222", "Петров")
                                        : test::ProtocolContext("1111", "Иванов");
        context.m_OutputPath = m_Path;
        CreateReport(kReportModeOtk, groups, 3, 1, context);
    }
    std::string Target() const override { return m_Path; }

  private:
    std::string m_Path;
};

// Files one of two ready documents into the archive. Both carry number 7, which lets the second
// filing land on the path of the first and replace it; with different numbers Target() would name
// just one of them.
class CFiling : public CKilledOperation {
  public:
    explicit CFiling(const test::CTempFolder& folder)
        : m_OldShown(folder / "old.htm"), m_NewShown(folder / "new.htm") {
        m_Old = test::Protocol(0, "7", "Иванов");
        m_New = test::Protocol(0, "7", "Петров");
        WriteFile(m_OldShown, m_Old);
        WriteFile(m_NewShown, m_New);
        m_Host.m_ArchCatalog = folder / "HM21Arch";
        m_Host.m_Today = {1, 3, 2006};
    }
    void Do(bool bToNew) override {
        m_Host.Show(bToNew ? m_NewShown : m_OldShown);
        m_Archive.SaveShownProtocol();
    }
    // Spelled out here instead of asked of the archive, so it has to stay in step with the number
    // in both documents and the date 1-3-2006.
    std::string Target() const override {
        return m_Host.m_ArchCatalog + "/ОТК/1-3-2006/№7 M2 1-3-2006.htm";
    }

  private:
    std::string m_OldShown;
    std::string m_NewShown;
    // Declared before m_Archive, whose initializer takes it: members are built in the order of
    // their declaration.
    mutable test::CFakeReportHost m_Host;
    CReportArchive m_Archive{m_Host, m_Host, m_Host};
};

// Corrects one field of a single file in place. With bSerial the number goes from 1111 to 2222 and
// the surname stays; without it the surname changes and the number stays. The file keeps the name
// with №1111 in both cases, so Target() is constant.
class CCorrection : public CKilledOperation {
  public:
    CCorrection(const test::CTempFolder& folder, bool bSerial)
        : m_Path(folder / "№1111 M2 1-3-2006.htm"), m_bSerial(bSerial) {
        m_Old = test::Protocol(1, "1111", "Иванов");
        m_New = bSerial ? test::Protocol(1, "2222", "Иванов") : test::Protocol(1, "1111", "Петров");
        WriteFile(m_Path, m_Old);
        // Shown once for all the corrections, whereas CFiling shows a document before every
        // filing.
        m_Host.Show(m_Path);
    }
    void Do(bool bToNew) override {
        if (m_bSerial) {
            m_Host.m_PriborNoTyped = bToNew ? "2222" : "1111";
            m_Editor.ChangeSerialNumber();
        } else {
            // The surname is handed over in CP1251, unlike the UTF-8 literals here; the serial
            // number needs no conversion, since digits have the same bytes in both.
            m_Host.m_FamilyTyped = Utf8ToCp1251(bToNew ? "Петров" : "Иванов");
            m_Editor.ChangeFamily();
        }
    }
    std::string Target() const override { return m_Path; }

  private:
    std::string m_Path;
    bool m_bSerial;
    test::CFakeReportHost m_Host;
    CReportArchive m_Archive{m_Host, m_Host, m_Host};
    CReportEditor m_Editor{m_Archive, m_Host, m_Host, m_Host};
};

enum class Operation { kProtocolWrite, kFiling, kSerialCorrection, kFamilyCorrection };

struct KillCase {
    Operation m_Operation;
    bool m_bNamedOnly;  // fresh files named from the start, as without O_TMPFILE
    const char* m_pName;
};

std::unique_ptr<CKilledOperation> Make(Operation operation, const test::CTempFolder& folder) {
    switch (operation) {
        case Operation::kProtocolWrite:
            return std::make_unique<CProtocolWrite>(folder);
        case Operation::kFiling:
            return std::make_unique<CFiling>(folder);
        case Operation::kSerialCorrection:
            return std::make_unique<CCorrection>(folder, true);
        case Operation::kFamilyCorrection:
            return std::make_unique<CCorrection>(folder, false);
    }
    // Reached just for a value outside the enumeration, as the switch covers its four members.
    return nullptr;
}

// Counts leftovers by their name prefix, in the folder itself and not below it. A file made with
// O_TMPFILE has no name until it is linked, so it cannot show up here.
int FreshFilesIn(const std::string& folder) {
    int n = 0;
    for (const std::string& name : EntriesOf(folder)) {
        n += name.starts_with(".lumbra-new-") ? 1 : 0;
    }
    return n;
}

class KillTest : public ::testing::TestWithParam<KillCase> {
  protected:
    test::CTempFolder m_Folder;
    // Stands before m_Scoped, which is built on it and is destroyed first.
    CMessageRecorder m_Recorder;
    CScopedMessageSink m_Scoped{m_Recorder};
};

TEST_P(KillTest, FileIsOldOrNewAndNothingStaysBehind) {
    const KillCase& c = GetParam();
    std::unique_ptr<CKilledOperation> operation = Make(c.m_Operation, m_Folder);
    // Puts the old document in place, along with the folders the operation needs, so that the
    // listing taken below is the state each later round must return to.
    operation->Do(false);
    const std::string target = operation->Target();
    const std::string folder = fs::path(target).parent_path().string();
    ASSERT_TRUE(operation->Old() == ReadFile(target));
    const std::vector<std::string> entries = EntriesOf(folder);

    // The kills fall uniformly over one and a half times the operation's own
    // length, measured here, so that most of them land inside it.
    auto start = std::chrono::steady_clock::now();
    // Ten writes in five pairs; each pair ends on the old document, which is what the first kill
    // must find.
    for (int i = 0; i < 5; ++i) {
        operation->Do(true);
        operation->Do(false);
    }
    // The mean of the ten writes, stretched by half: 20 ms in total gives 2 ms a write and delays
    // from 0 to 3 ms.
    auto span = (std::chrono::steady_clock::now() - start) / 10 * 3 / 2;
    // Printed with the figures, because the delays follow from it and from the measured range.
    unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    std::uniform_int_distribution<long long> delay(
        0, std::chrono::duration_cast<std::chrono::microseconds>(span).count());

    int nOld = 0;
    int nNew = 0;
    int nBroken = 0;
    int nKillsLeavingFiles = 0;
    int nLeftFiles = 0;
    int nRemaining = 0;
    for (int nKill = 0; nKill < kKills; ++nKill) {
        test::CForkedChild writer([&](test::CForkedChild& self) -> std::string {
            UseNamedFreshFilesOnly(c.m_bNamedOnly);
            self.Tell("s");
            operation->Do(true);
            pause();  // the kill may come after the write
            return "";
        });
        // The writer reports once it is set up, just before the write, so its start-up does not
        // eat into the delay.
        ASSERT_EQ("s", writer.Hear(1));
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        writer.Kill();
        // The file is read after the writer is gone, so nothing can change between the checks.
        writer.Wait();

        // A missing file reads as an empty string and so counts as neither document.
        std::string now = ReadFile(target);
        if (now == operation->Old()) {
            ++nOld;
        } else if (now == operation->New()) {
            ++nNew;
        } else {
            ++nBroken;
        }
        // Counted before the write back, which clears these files away. A kill that leaves two
        // files adds one to nKillsLeavingFiles and two to nLeftFiles.
        int nLeft = FreshFilesIn(folder);
        nKillsLeavingFiles += nLeft > 0 ? 1 : 0;
        nLeftFiles += nLeft;

        // The next write to the folder (the same operation back to the old
        // document) removes what the killed one left.
        operation->Do(false);
        // Stops the test at once, since the next round counts on starting from the old document.
        ASSERT_TRUE(operation->Old() == ReadFile(target)) << "kill " << nKill;
        std::vector<std::string> after = EntriesOf(folder);
        // Only a net figure, where one entry lost and one gained cancel out; the comparison of
        // names below catches that.
        nRemaining += static_cast<int>(after.size() - entries.size());
        EXPECT_EQ(entries, after) << "kill " << nKill;
    }
    std::printf(
        "%s: %d kills over %lld us (seed %u): %d old, %d new, %d neither; %d kills left %d "
        "fresh files, %d remained after the next write\n",
        c.m_pName, kKills, static_cast<long long>(delay.max()), seed, nOld, nNew, nBroken,
        nKillsLeavingFiles, nLeftFiles, nRemaining);
    EXPECT_EQ(0, nBroken);
    EXPECT_EQ(kKills, nOld + nNew);
    EXPECT_EQ(0, nRemaining);
    EXPECT_TRUE(m_Recorder.Messages().empty()) << ::testing::PrintToString(m_Recorder.Texts());
}

// Each operation comes twice, with and without named fresh files. The names become parts of the
// test names, so they must be unique and hold no spaces.
const KillCase kCases[] = {
    {Operation::kProtocolWrite, false, "ProtocolWrite"},
    {Operation::kFiling, false, "Filing"},
    {Operation::kSerialCorrection, false, "SerialCorrection"},
    {Operation::kFamilyCorrection, false, "FamilyCorrection"},
    {Operation::kProtocolWrite, true, "ProtocolWriteNamedFreshFiles"},
    {Operation::kFiling, true, "FilingNamedFreshFiles"},
    {Operation::kSerialCorrection, true, "SerialCorrectionNamedFreshFiles"},
    {Operation::kFamilyCorrection, true, "FamilyCorrectionNamedFreshFiles"},
};

INSTANTIATE_TEST_SUITE_P(Writes, KillTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.m_pName); });

}  // namespace
}  // namespace lumbra
