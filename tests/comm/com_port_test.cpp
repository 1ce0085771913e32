#include "comm/com_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/message_sink.h"
#include "platform/port_map.h"
#include "platform/text.h"
#include "tests/support/pty_peer.h"

namespace lumbra {
namespace {

using Clock = std::chrono::steady_clock;
using test::Bytes;
using test::CPtyPeer;
using test::Hex;
using test::WithCrc;

class CStringLog : public ITextLog {
  public:
    void Append(std::string_view text) override { m_Text += text; }
    std::string m_Text;
};

class ComPort : public ::testing::Test {
  protected:
    static constexpr int kPort = 3;

    void SetUp() override {
        PortMap().SetDevicePath(kPort, peer.SlavePath());
        port.SetPortNumber(kPort);
        port.SetBaudRate(9600);
    }
    void TearDown() override { PortMap().Reset(); }

    // Lets the peer send bytes and waits for the block the port makes of them.
    bool Receive(const Bytes& bytes) {
        port.m_hRxDone.ResetEvent();
        peer.Write(bytes);
        return WaitForOne(port.m_hRxDone, 2000) == WaitResult::kFirst;
    }
    Bytes Received() const { return Bytes(port.m_RxBuffer, port.m_RxBuffer + port.m_RxLength); }

    CMessageRecorder recorder;
    CScopedMessageSink scoped{recorder};
    CPtyPeer peer;
    CComPort port;
};

TEST(ComPortTiming, ReadIntervalFollowsTheBaudRate) {
    CComPort port;
    port.SetBaudRate(9600);
    EXPECT_EQ(port.ReadIntervalMs(), 20u);
    port.SetBaudRate(2400);
    EXPECT_EQ(port.ReadIntervalMs(), 83u);
    EXPECT_EQ(port.GetBaudRate(), 2400);
}

TEST_F(ComPort, OpenWritesTheLogLineAndSendsTheTransmitBuffer) {
    CStringLog log;
    port.SetLog(&log);
    int handle = port.Open();
    ASSERT_NE(handle, kInvalidHandle);
    EXPECT_EQ(port.GetHandle(), handle);
    char expected[64];
    std::snprintf(expected, sizeof expected, "COM3:, 3, 9600 %.8X\r\n", handle);
    EXPECT_EQ(log.m_Text, expected);

    CommandFrame frame;
    const Bytes request = {0xFF, 0xFF, 0x01, 0x03, 0x3F, 0xF9, 0x00, 0x00, 0x99, 0xEF};
    std::copy(request.begin(), request.end(), frame.m_Data);
    frame.m_Length = static_cast<uint32_t>(request.size());
    port.LoadTxFrame(frame);
    port.m_hTxRequest.Set();
    EXPECT_EQ(Hex(peer.ReadExactly(request.size(), 2000)), Hex(request));
    EXPECT_TRUE(recorder.Messages().empty());
}

TEST_F(ComPort, MissingDeviceIsInvalidWithoutAMessage) {
    PortMap().SetDevicePath(kPort, "/dev/no-such-serial-line");
    auto start = Clock::now();
    EXPECT_EQ(port.Open(), kInvalidHandle);
    EXPECT_EQ(port.GetHandle(), kInvalidHandle);
    EXPECT_FALSE(port.IsReaderRunning());
    EXPECT_TRUE(recorder.Messages().empty());
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
}

TEST_F(ComPort, IsReadyOnAClosedPortShowsTheMessage) {
    EXPECT_EQ(port.IsReady(), 0);
    ASSERT_EQ(recorder.Messages().size(), 1u);
    EXPECT_EQ(recorder.Messages()[0].m_Text,
              "Последовательный порт не готов!Возможно, он занят другим приложением"_w);
    EXPECT_EQ(recorder.Messages()[0].m_Icon, MsgIcon::kInformation);
    EXPECT_EQ(recorder.Messages()[0].m_Caption, "Lumbra");
}

TEST_F(ComPort, BlockAcceptance) {
    ASSERT_NE(port.Open(), kInvalidHandle);
    const Bytes good = WithCrc({0x01, 0x83, 0x02});
    const Bytes three = WithCrc({0x01});
    Bytes swapped = good;
    std::swap(swapped[3], swapped[4]);
    struct Case {
        Bytes block;
        int bad;
    } cases[] = {
        {{0x01}, 1}, {{0x01, 0x02}, 1}, {three, 0}, {good, 0}, {swapped, 1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Receive(c.block)) << Hex(c.block);
        EXPECT_EQ(Hex(Received()), Hex(c.block));
        EXPECT_EQ(port.IsBadFrame(), c.bad) << Hex(c.block);
    }
}

TEST_F(ComPort, APauseLongerThanTheIntervalSplitsAnAnswer) {
    ASSERT_NE(port.Open(), kInvalidHandle);
    const Bytes answer = WithCrc({0x01, 0x03, 0x04, 0x10, 0x20, 0x30, 0x40});
    const Bytes head(answer.begin(), answer.begin() + 4);
    const Bytes tail(answer.begin() + 4, answer.end());

    port.m_hRxDone.ResetEvent();
    peer.Write(head);
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
    peer.Write(tail);
    ASSERT_EQ(WaitForOne(port.m_hRxDone, 2000), WaitResult::kFirst);
    EXPECT_EQ(Hex(Received()), Hex(answer));
    EXPECT_EQ(port.IsBadFrame(), 0);

    port.m_hRxDone.ResetEvent();
    peer.Write(head);
    ASSERT_EQ(WaitForOne(port.m_hRxDone, 2000), WaitResult::kFirst);
    EXPECT_EQ(Hex(Received()), Hex(head));
    EXPECT_EQ(port.IsBadFrame(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    ASSERT_TRUE(Receive(tail));
    EXPECT_EQ(Hex(Received()), Hex(tail));
    EXPECT_EQ(port.IsBadFrame(), 1);
}

TEST_F(ComPort, AtTwentyFourHundredBaudTheIntervalIsEightyThreeMs) {
    port.SetBaudRate(2400);
    ASSERT_NE(port.Open(), kInvalidHandle);
    port.m_hRxDone.ResetEvent();
    peer.Write({'Y'});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // < 83 ms: same block
    peer.Write({'\r', '\n'});
    ASSERT_EQ(WaitForOne(port.m_hRxDone, 2000), WaitResult::kFirst);
    EXPECT_EQ(Hex(Received()), Hex({'Y', '\r', '\n'}));
}

TEST_F(ComPort, ABlockThatArrivesWhileTheLastIsUnreadIsDropped) {
    ASSERT_NE(port.Open(), kInvalidHandle);
    ASSERT_TRUE(Receive(WithCrc({0x01, 0x10})));
    const Bytes first = Received();
    peer.Write(WithCrc({0x02, 0x20}));
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(Hex(Received()), Hex(first));
    // Once taken, the next block comes in.
    ASSERT_TRUE(Receive(WithCrc({0x03, 0x30})));
    EXPECT_EQ(Received()[0], 0x03);
}

TEST_F(ComPort, NoiseAndFloodsNeverOverrunTheBuffer) {
    ASSERT_NE(port.Open(), kInvalidHandle);
    Bytes noise;
    for (int i = 0; i < 1500; ++i) {
        noise.push_back(static_cast<uint8_t>(i * 37 + 11));
    }
    ASSERT_TRUE(Receive(noise));
    EXPECT_EQ(port.m_RxLength, 1024u);
    EXPECT_EQ(port.IsBadFrame(), 1);
    port.m_hRxDone.ResetEvent();
    ASSERT_EQ(WaitForOne(port.m_hRxDone, 2000), WaitResult::kFirst);
    EXPECT_EQ(port.m_RxLength, 476u);
}

TEST_F(ComPort, ReopenStartsFreshThreads) {
    ASSERT_NE(port.Open(), kInvalidHandle);
    ASSERT_NE(port.Open(), kInvalidHandle);
    EXPECT_TRUE(port.IsReaderRunning());
    EXPECT_TRUE(port.IsWriterRunning());
    ASSERT_TRUE(Receive(WithCrc({0x01, 0x03})));
    EXPECT_EQ(port.IsBadFrame(), 0);
    port.Close();
    EXPECT_EQ(port.GetHandle(), kInvalidHandle);
    EXPECT_FALSE(port.IsReaderRunning());
    ASSERT_NE(port.Open(), kInvalidHandle);
    ASSERT_TRUE(Receive(WithCrc({0x01, 0x04})));
    EXPECT_TRUE(recorder.Messages().empty());
}

TEST_F(ComPort, ClosingWhileBothThreadsWaitReturnsPromptly) {
    ASSERT_NE(port.Open(), kInvalidHandle);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto start = Clock::now();
    port.Close();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

TEST_F(ComPort, AVanishedDeviceStopsTheReadThreadWithItsMessage) {
    ASSERT_NE(port.Open(), kInvalidHandle);
    peer.CloseMaster();
    auto start = Clock::now();
    while (recorder.Messages().empty() && Clock::now() - start < std::chrono::seconds(3)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The line reports data and a hang-up; the read then fails.
    ASSERT_EQ(recorder.Messages().size(), 1u);
    EXPECT_EQ(recorder.Messages()[0].m_Text, "FileRead command error!");
    EXPECT_EQ(recorder.Messages()[0].m_Icon, MsgIcon::kWarning);
    // The flag stays set until the next stop, which then starts afresh.
    EXPECT_TRUE(port.IsReaderRunning());
    start = Clock::now();
    port.Close();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_FALSE(port.IsReaderRunning());
}

}  // namespace
}  // namespace lumbra
