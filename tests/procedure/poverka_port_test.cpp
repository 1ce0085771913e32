// The port test of the port lists, on the engine's one port over real
// pseudo-terminals: the line speed of the entry, the port closed again or
// left open, a device that is not there, and the refusal while a run goes on.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/message_sink.h"
#include "platform/port_map.h"
#include "procedure/engine_setup.h"
#include "procedure/poverka.h"
#include "tests/procedure/recording_host.h"
#include "tests/support/pty_peer.h"

namespace lumbra {
namespace {

using Clock = std::chrono::steady_clock;
using test::CPtyPeer;

constexpr int kPortA = 41;
constexpr int kPortB = 42;
constexpr int kPortC = 43;
constexpr int kPortMissing = 44;

class EnginePortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PortMap().SetDevicePath(kPortA, m_PeerA.SlavePath());
        PortMap().SetDevicePath(kPortB, m_PeerB.SlavePath());
        PortMap().SetDevicePath(kPortC, m_PeerC.SlavePath());
        PortMap().SetDevicePath(kPortMissing, "/dev/lumbra-no-such-line");
    }
    void TearDown() override {
        m_Engine.RequestStop();
        m_Engine.WaitForRunEnd(CPoverka::kWorkerStopMs);
        PortMap().Reset();
    }

    // The calculator on line A, the stand on B, no countdowns; nobody
    // answers, so that a run repeats its first request.
    bool SetUpLines() {
        EngineSetup setup;
        setup.m_nPortHM21 = kPortA;
        setup.m_nPortRG40 = kPortB;
        setup.m_nArchiveSeconds = 0;
        setup.m_nCurrentSeconds = 0;
        m_Engine.SetAnswerTimeoutMs(1500);
        return ApplyEngineSetup(m_Engine, setup) == 1;
    }

    // Waits until a request of the run reaches either line, and returns
    // that line's peer (null when none came): the run's port is open on it.
    CPtyPeer* WaitForARequest() {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            for (CPtyPeer* pPeer : {&m_PeerA, &m_PeerB}) {
                if (!pPeer->Read(50).empty()) {
                    return pPeer;
                }
            }
        }
        return nullptr;
    }

    CMessageRecorder m_Messages;
    CScopedMessageSink m_Scoped{m_Messages};
    CPtyPeer m_PeerA;
    CPtyPeer m_PeerB;
    CPtyPeer m_PeerC;
    test::CRecordingHost m_Host;
    CPoverka m_Engine{m_Host};
};

TEST_F(EnginePortTest, OpensAtTheEntrysSpeedAndClosesOrLeavesItOpen) {
    struct Case {
        int m_nEntry;
        int m_nPort;
        PortAfterTest m_After;
        int m_nBaud;
        bool m_bOpenAfter;
    };
    const Case cases[] = {
        {CPoverka::kEntryHM21, kPortA, PortAfterTest::kClosed, kBaudHM21, false},
        {CPoverka::kEntryRG40, kPortB, PortAfterTest::kClosed, kBaudRG40, false},
        {CPoverka::kEntryHM21, kPortB, PortAfterTest::kLeftOpen, kBaudHM21, true},
        {CPoverka::kEntryRG40, kPortA, PortAfterTest::kLeftOpen, kBaudRG40, true},
        // An open port is closed before the next test opens its own.
        {CPoverka::kEntryHM21, kPortC, PortAfterTest::kClosed, kBaudHM21, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_nPort);
        EXPECT_EQ(m_Engine.TestOpenPort(c.m_nEntry, c.m_nPort, c.m_After), PortTest::kOpened);
        EXPECT_EQ(m_Engine.m_Port.GetPortNumber(), c.m_nPort);
        EXPECT_EQ(m_Engine.m_Port.GetBaudRate(), c.m_nBaud);
        EXPECT_EQ(m_Engine.m_Port.GetHandle() != kInvalidHandle, c.m_bOpenAfter);
    }
    EXPECT_TRUE(m_Messages.Texts().empty());
}

TEST_F(EnginePortTest, ALineThatIsNotThereDoesNotOpenSilently) {
    for (PortAfterTest after : {PortAfterTest::kClosed, PortAfterTest::kLeftOpen}) {
        EXPECT_EQ(m_Engine.TestOpenPort(CPoverka::kEntryRG40, kPortMissing, after),
                  PortTest::kNotOpened);
        EXPECT_EQ(m_Engine.m_Port.GetHandle(), kInvalidHandle);
    }
    EXPECT_TRUE(m_Messages.Texts().empty());
    // A missing device is no question of access rights: no advice is added.
    EXPECT_EQ(m_Engine.WithAccessHint("text"), "text");
}

// The lists are disabled by a queued call while the run starts; a choice made
// before it arrives is refused, and the run's line stays as the run has it:
// the request it repeats for want of an answer comes on the same line, and
// nothing reaches the line of the refused port. (The port is watched from the
// far ends only: the worker owns it while it runs.)
TEST_F(EnginePortTest, IsRefusedWhileARunGoesOnAndTheRunsLineIsKept) {
    ASSERT_TRUE(SetUpLines());
    ASSERT_EQ(m_Engine.StartVerification(), 1);
    CPtyPeer* pRunLine = WaitForARequest();
    ASSERT_NE(pRunLine, nullptr);

    for (PortAfterTest after : {PortAfterTest::kClosed, PortAfterTest::kLeftOpen}) {
        EXPECT_EQ(m_Engine.TestOpenPort(CPoverka::kEntryRG40, kPortC, after), PortTest::kRefused);
    }
    EXPECT_EQ(m_Engine.m_bRunning.load(), 1);
    EXPECT_FALSE(pRunLine->Read(5000).empty()) << "the run's line was taken from it";
    EXPECT_TRUE(m_PeerC.Read(100).empty());

    // Once the run has ended the test is taken again.
    m_Engine.RequestStop();
    ASSERT_TRUE(m_Engine.WaitForRunEnd(CPoverka::kWorkerStopMs));
    EXPECT_EQ(m_Engine.TestOpenPort(CPoverka::kEntryRG40, kPortC, PortAfterTest::kClosed),
              PortTest::kOpened);
    EXPECT_EQ(m_Engine.m_Port.GetPortNumber(), kPortC);
}

// A port chosen between two runs, left open on the other device's line: the
// next run still talks to the calculator on the calculator's line.
TEST_F(EnginePortTest, APortChosenBetweenRunsLeavesTheNextRunOnItsLines) {
    ASSERT_TRUE(SetUpLines());
    for (int nRun = 0; nRun < 2; ++nRun) {
        SCOPED_TRACE(nRun);
        ASSERT_EQ(m_Engine.StartVerification(), 1);
        EXPECT_EQ(WaitForARequest(), &m_PeerA) << "the calculator's request went elsewhere";
        m_Engine.RequestStop();
        ASSERT_TRUE(m_Engine.WaitForRunEnd(CPoverka::kWorkerStopMs));
        // The stand's list: its port tested and left open at the stand's speed.
        EXPECT_EQ(m_Engine.TestOpenPort(CPoverka::kEntryRG40, kPortB, PortAfterTest::kLeftOpen),
                  PortTest::kOpened);
        m_PeerA.Read(100);
        m_PeerB.Read(100);
    }
}

}  // namespace
}  // namespace lumbra
