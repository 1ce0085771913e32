#include "context/bench_context.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/message_sink.h"
#include "platform/text.h"
#include "register/protocol_register.h"
#include "register/register_access.h"
#include "tests/documents/fake_report_host.h"
#include "tests/documents/protocol_files.h"
#include "tests/documents/temp_folder.h"

namespace lumbra {
namespace {

namespace fs = std::filesystem;

// The context as both front ends build it, over a fake window and the
// per-user SQLite register (the empty setting) in a folder of the test's own.
class BenchContextTest : public ::testing::Test {
  protected:
    BenchContextTest() {
        setenv("XDG_DATA_HOME", m_Folder.Path().c_str(), 1);
        m_Host.m_ArchCatalog = m_Folder / "HM21Arch";
        m_Host.m_TempReport = m_Folder / "TempReport.tmp";
        m_Host.m_Today = {1, 3, 2006};
    }
    ~BenchContextTest() override { unsetenv("XDG_DATA_HOME"); }

    CProtocolRegister& Reg() {
        std::string error;
        CProtocolRegister* pReg = m_Bench.Register().Get(error);
        EXPECT_NE(pReg, nullptr) << error;
        return *pReg;
    }
    std::vector<RegisterProtocol> Find(const std::string& serial) {
        RegisterFilter filter;
        filter.m_Serial = serial;
        std::vector<RegisterProtocol> found;
        std::string error;
        EXPECT_TRUE(Reg().Find(filter, found, error)) << error;
        return found;
    }

    test::CTempFolder m_Folder;
    CMessageRecorder m_Messages;
    CScopedMessageSink m_Scoped{m_Messages};
    test::CFakeReportHost m_Host;
    std::vector<std::string> m_Settings;
    CBenchContext m_Bench{[this] {
        m_Settings.push_back("read");
        return std::string();
    }};
};

// The register is the archive's observer: a save and a correction made
// through the context's commands are in it, under the trimmed root, and the
// correction's history with them.
TEST_F(BenchContextTest, TheRegisterLearnsOfEverySaveAndCorrection) {
    EXPECT_FALSE(m_Bench.HasDocuments());
    m_Bench.OpenDocuments(m_Host, m_Host, m_Host);
    ASSERT_TRUE(m_Bench.HasDocuments());
    m_Host.m_ArchCatalog += "/";  // a root written by hand: the same archive

    test::WriteFile(m_Host.m_TempReport, test::Protocol(0, "7", "Иванов"));
    m_Host.Show(m_Host.m_TempReport);
    ASSERT_EQ(m_Bench.Run(DocumentCommand::kSave), 1);
    const std::string stored = m_Folder / "HM21Arch/ОТК/1-3-2006/№7 M2 1-3-2006.htm";
    ASSERT_TRUE(fs::exists(stored));
    EXPECT_FALSE(m_Settings.empty());
    std::vector<RegisterProtocol> found = Find("7");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(Reg().AbsolutePath(found[0].m_Path), stored);

    m_Host.Show(stored);
    m_Host.m_PriborNoTyped = "8";
    ASSERT_EQ(m_Bench.Run(DocumentCommand::kChangePriborNo), 1);
    EXPECT_TRUE(Find("7").empty());
    ASSERT_EQ(Find("8").size(), 1u);
    std::vector<CorrectionEntry> history;
    std::string error;
    ASSERT_TRUE(Reg().History(found[0].m_Path, history, error)) << error;
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].m_OldValue, "7");
    EXPECT_EQ(history[0].m_NewValue, "8");
    EXPECT_TRUE(m_Messages.Texts().empty());
}

// A cancelled or failed command reports 0; the open command reports nothing.
TEST_F(BenchContextTest, CommandsSayWhetherTheyWereCarriedOut) {
    m_Bench.OpenDocuments(m_Host, m_Host, m_Host);
    test::WriteFile(m_Host.m_TempReport, test::Protocol(0, "7", "Иванов"));
    m_Host.Show(m_Host.m_TempReport);
    m_Host.m_SaveAnswer = {DialogAnswer::kCancelled, "", 0, 0};
    EXPECT_EQ(m_Bench.Run(DocumentCommand::kSave), 0);
    EXPECT_TRUE(Find("7").empty());
    m_Host.m_FamilyAnswer = DialogAnswer::kCancelled;
    EXPECT_EQ(m_Bench.Run(DocumentCommand::kChangeFamily), 0);
    EXPECT_EQ(m_Bench.Run(DocumentCommand::kOpen), 1);
    ASSERT_EQ(m_Host.m_OpenRequests.size(), 1u);
    EXPECT_TRUE(fs::is_empty(m_Folder / "HM21Arch/ОТК/1-3-2006"));

    m_Bench.CloseDocuments();
    EXPECT_FALSE(m_Bench.HasDocuments());
}

}  // namespace
}  // namespace lumbra
