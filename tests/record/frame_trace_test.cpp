#include "record/frame_trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/exchange.h"
#include "platform/message_sink.h"
#include "tests/documents/temp_folder.h"
#include "tests/record/record_check.h"

namespace lumbra {
namespace {

namespace fs = std::filesystem;

using test::FileLines;

// The line without its time.
std::string Untimed(const std::string& line) {
    return line.substr(line.find(' ') + 1);
}

class FrameTrace : public ::testing::Test {
  protected:
    FrameTrace() : m_Path(m_Dir / "run.trace") {}

    void Frame(int nDevice, LineDirection direction, std::vector<uint8_t> bytes) {
        m_Trace.Frame(nDevice, direction, bytes.data(), bytes.size());
    }
    // Waits until the file has n lines (false after a second).
    bool WaitForLines(std::size_t n) {
        for (int i = 0; i < 100 && FileLines(m_Path).size() < n; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return FileLines(m_Path).size() >= n;
    }

    test::CTempFolder m_Dir;
    std::string m_Path;
    CFrameTrace m_Trace;
};

TEST_F(FrameTrace, OneLinePerFrameAndNoteInTheSimulatorsShape) {
    std::ofstream(m_Path) << "a trace of an earlier run\n";
    int nError = 0;
    ASSERT_EQ(m_Trace.Open(m_Path, nError), 1);
    Frame(kDeviceHM21, LineDirection::kTx, {0xFF, 0xFF, 0x01, 0x03});
    Frame(kDeviceHM21, LineDirection::kRx, {0x01, 0x83, 0x02, 0xC0, 0xF1});
    m_Trace.Note(kDeviceRG40, ExchangeEvent::kNoAnswer);
    m_Trace.Note(kDeviceRG40, ExchangeEvent::kRepeat);
    Frame(kDeviceRG40, LineDirection::kTx, {'W', 'd', 0x04, '\r', '\n'});
    EXPECT_EQ(m_Trace.Close(), 0);
    auto lines = FileLines(m_Path);
    ASSERT_EQ(lines.size(), 5u);
    std::vector<std::string> untimed;
    double last = 0;
    for (const std::string& line : lines) {
        untimed.push_back(Untimed(line));
        double t = std::stod(line);
        EXPECT_GE(t, last);
        last = t;
        EXPECT_EQ(line.find('.'), line.find(' ') - 7) << line;  // seconds to the microsecond
    }
    EXPECT_EQ(untimed, (std::vector<std::string>{"HM21 TX FF FF 01 03", "HM21 RX 01 83 02 C0 F1",
                                                 "RG40 NOTE no answer within the answer time",
                                                 "RG40 NOTE repeat", "RG40 TX 57 64 04 0D 0A"}));
    EXPECT_LT(last, 1.0);
}

// A process killed in the middle of a run leaves every line up to the last
// frame handed over: each goes to the file at once.
TEST_F(FrameTrace, EachLineIsInTheFileAsSoonAsItsFrameIsHandedOver) {
    int nError = 0;
    ASSERT_EQ(m_Trace.Open(m_Path, nError), 1);
    for (uint8_t i = 1; i <= 3; ++i) {
        Frame(kDeviceHM21, LineDirection::kTx, {i});
        ASSERT_TRUE(WaitForLines(i)) << "frame " << int(i);
    }
    EXPECT_EQ(Untimed(FileLines(m_Path).back()), "HM21 TX 03");
    // A block read wakes nobody at once, but goes in shortly all the same:
    // while the writer is still awake, and after it fell asleep.
    Frame(kDeviceHM21, LineDirection::kRx, {0x04});
    ASSERT_TRUE(WaitForLines(4));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Frame(kDeviceHM21, LineDirection::kRx, {0x05});
    ASSERT_TRUE(WaitForLines(5));
    EXPECT_EQ(Untimed(FileLines(m_Path).back()), "HM21 RX 05");
}

// A writer behind a slow disk never holds the lines up: what does not fit
// the ring is counted, and the trace says how many frames are missing where.
TEST_F(FrameTrace, AFullRingCountsTheFramesThatDidNotFit) {
    int nError = 0;
    ASSERT_EQ(m_Trace.Open(m_Path, nError), 1);
    m_Trace.Pause();
    const std::size_t slots = CFrameTrace::kSlots;
    auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < slots + 3; ++i) {
        Frame(kDeviceRG40, LineDirection::kRx, {static_cast<uint8_t>(i)});
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    m_Trace.Resume();
    ASSERT_TRUE(WaitForLines(slots));
    Frame(kDeviceHM21, LineDirection::kTx, {0xAA});
    ASSERT_TRUE(WaitForLines(slots + 2));
    m_Trace.Pause();
    Frame(kDeviceHM21, LineDirection::kTx, {0xBB});
    for (std::size_t i = 0; i < slots; ++i) {
        Frame(kDeviceHM21, LineDirection::kTx, {0xCC});
    }
    EXPECT_EQ(m_Trace.Close(), 0);  // closing writes what the ring holds, paused or not
    auto lines = FileLines(m_Path);
    ASSERT_EQ(lines.size(), 2 * slots + 3);
    EXPECT_EQ(Untimed(lines[slots - 1]), "RG40 RX FF");
    EXPECT_EQ(Untimed(lines[slots]), "HM21 NOTE 3 frames missing here: the trace fell behind");
    EXPECT_EQ(Untimed(lines[slots + 1]), "HM21 TX AA");
    EXPECT_EQ(Untimed(lines[slots + 2]), "HM21 TX BB");
    EXPECT_EQ(Untimed(lines.back()), "HM21 NOTE 1 frames missing here: the trace fell behind");
}

TEST_F(FrameTrace, AFailedWriteIsReportedWhenClosing) {
    int nError = 0;
    ASSERT_EQ(m_Trace.Open("/dev/full", nError), 1);
    Frame(kDeviceHM21, LineDirection::kTx, {0x01});
    EXPECT_EQ(m_Trace.Close(), ENOSPC);
    EXPECT_EQ(m_Trace.Open(m_Dir / "no-such-folder/run.trace", nError), 0);
    EXPECT_EQ(nError, ENOENT);
    Frame(kDeviceHM21, LineDirection::kTx, {0x01});  // a trace not open takes nothing
    EXPECT_EQ(m_Trace.Close(), 0);
}

class CObserver : public IMessageObserver {
  public:
    void OnMessage(const Message& message) override { m_Texts.push_back(message.m_Text); }
    std::vector<std::string> m_Texts;
};

// The run recorder keeps a run's boxes this way; the sink shows them as ever.
TEST(MessageObserver, SeesEveryMessageAndChangesNothingShown) {
    CMessageRecorder sink;
    CScopedMessageSink scoped(sink);
    CObserver observer;
    ShowMessage("before", MsgIcon::kInformation);
    AddMessageObserver(&observer);
    AddMessageObserver(&observer);  // once is enough
    ShowMessage("one", MsgIcon::kError, "Ошибка");
    std::thread([] { ShowMessage("two", MsgIcon::kWarning); }).join();
    RemoveMessageObserver(&observer);
    ShowMessage("after", MsgIcon::kInformation);
    EXPECT_EQ(observer.m_Texts, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(sink.Texts(), (std::vector<std::string>{"before", "one", "two", "after"}));
    EXPECT_EQ(sink.Messages()[1].m_Caption, "Ошибка");
    EXPECT_EQ(sink.Messages()[1].m_Icon, MsgIcon::kError);
}

}  // namespace
}  // namespace lumbra
