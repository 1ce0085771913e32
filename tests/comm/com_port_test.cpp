#include "comm/com_port.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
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
        return WaitForOne(port.m_hRxDone, 5000) == WaitResult::kFirst;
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

TEST(ComPortFrame, LoadingAFrameTakesItsLengthAndZeroesTheRest) {
    CComPort port;
    CommandFrame longer;
    std::fill(std::begin(longer.m_Data), std::end(longer.m_Data), 0x5A);
    longer.m_Length = 100;
    port.LoadTxFrame(longer);
    CommandFrame shorter;
    std::fill(std::begin(shorter.m_Data), std::end(shorter.m_Data), 0xA5);  // past the length
    shorter.m_Length = 10;
    port.LoadTxFrame(shorter);
    EXPECT_EQ(port.m_TxLength, 10u);
    for (std::size_t i = 0; i < CComPort::kBufferSize; ++i) {
        ASSERT_EQ(port.m_TxBuffer[i], i < 10 ? 0xA5 : 0x00) << "byte " << i;
    }
}

TEST_F(ComPort, MissingDeviceIsInvalidWithoutAMessage) {
    PortMap().SetDevicePath(kPort, "/dev/no-such-serial-line");
    auto start = Clock::now();
    EXPECT_EQ(port.Open(), kInvalidHandle);
    EXPECT_EQ(port.GetHandle(), kInvalidHandle);
    EXPECT_FALSE(port.HasReaderToJoin());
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
    // At 300 baud the interval is 666 ms: however busy the machine, the
    // short pause stays inside it.
    port.SetBaudRate(300);
    ASSERT_NE(port.Open(), kInvalidHandle);
    const Bytes answer = WithCrc({0x01, 0x03, 0x04, 0x10, 0x20, 0x30, 0x40});
    const Bytes head(answer.begin(), answer.begin() + 4);
    const Bytes tail(answer.begin() + 4, answer.end());

    port.m_hRxDone.ResetEvent();
    peer.Write(head);
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
    peer.Write(tail);
    ASSERT_EQ(WaitForOne(port.m_hRxDone, 5000), WaitResult::kFirst);
    EXPECT_EQ(Hex(Received()), Hex(answer));
    EXPECT_EQ(port.IsBadFrame(), 0);

    port.m_hRxDone.ResetEvent();
    peer.Write(head);
    ASSERT_EQ(WaitForOne(port.m_hRxDone, 5000), WaitResult::kFirst);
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
    // A pause of 50 ms (< 83 ms, > the 20 ms of 9600 baud) keeps one block.
    // A loaded machine may stretch the pause past the interval, on the
    // writer's side or in the terminal's own delivery to the reader, which
    // the writer cannot see: a try that splits is made again. An interval of
    // 20 ms would split every try.
    for (int nTry = 0; nTry < 10; ++nTry) {
        port.m_hRxDone.ResetEvent();
        peer.Write({'Y'});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        peer.Write({'\r', '\n'});
        ASSERT_EQ(WaitForOne(port.m_hRxDone, 2000), WaitResult::kFirst);
        if (Hex(Received()) == Hex({'Y'})) {
            // The rest, a block of its own, is dropped while the first is
            // unread: the line is clean again once it has been quiet.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        EXPECT_EQ(Hex(Received()), Hex({'Y', '\r', '\n'}));
        return;
    }
    ADD_FAILURE() << "every pause of 50 ms split the block";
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
    // The rest of the flood becomes a block of its own once the line has
    // been quiet for the read interval, and it is dropped if the first block
    // is still unread then. At 300 baud that interval is 666 ms, so the
    // first block is taken in time however busy the machine is.
    port.SetBaudRate(300);
    ASSERT_NE(port.Open(), kInvalidHandle);
    Bytes noise;
    for (int i = 0; i < 1500; ++i) {
        noise.push_back(static_cast<uint8_t>(i * 37 + 11));
    }
    ASSERT_TRUE(Receive(noise));
    EXPECT_EQ(port.m_RxLength, 1024u);
    EXPECT_EQ(port.IsBadFrame(), 1);
    port.m_hRxDone.ResetEvent();
    ASSERT_EQ(WaitForOne(port.m_hRxDone, 5000), WaitResult::kFirst);
    EXPECT_EQ(port.m_RxLength, 476u);
}

TEST_F(ComPort, ReopenStartsFreshThreads) {
    ASSERT_NE(port.Open(), kInvalidHandle);
    ASSERT_NE(port.Open(), kInvalidHandle);
    EXPECT_TRUE(port.HasReaderToJoin());
    EXPECT_TRUE(port.HasWriterToJoin());
    ASSERT_TRUE(Receive(WithCrc({0x01, 0x03})));
    EXPECT_EQ(port.IsBadFrame(), 0);
    port.Close();
    EXPECT_EQ(port.GetHandle(), kInvalidHandle);
    EXPECT_FALSE(port.HasReaderToJoin());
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
    EXPECT_EQ(port.IsServing(), 1);
    peer.CloseMaster();
    auto start = Clock::now();
    while (recorder.Messages().empty() && Clock::now() - start < std::chrono::seconds(3)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The line reports data and a hang-up; the read then fails.
    ASSERT_EQ(recorder.Messages().size(), 1u);
    EXPECT_EQ(recorder.Messages()[0].m_Text, "FileRead command error!");
    EXPECT_EQ(recorder.Messages()[0].m_Icon, MsgIcon::kWarning);
    // The thread has ended, and is still there to join until the next stop;
    // the port no longer serves, so the engine opens it again.
    start = Clock::now();
    while (port.IsServing() != 0 && Clock::now() - start < std::chrono::seconds(3)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(port.IsServing(), 0);
    EXPECT_TRUE(port.HasReaderToJoin());
    start = Clock::now();
    port.Close();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_FALSE(port.HasReaderToJoin());
}

// The real pseudo-terminal line, except that the first raising of DTR fails,
// as it does on a line that hung up.
class CFirstDtrFailsLine : public CTermiosLine {
  public:
    int RaiseDtr() override { return m_nDtrCalls++ == 0 ? EIO : CTermiosLine::RaiseDtr(); }

  private:
    int m_nDtrCalls = 0;
};

// Holds every box shown until the test releases them, as an operator who has
// walked away would; later boxes pass at once.
class CHoldingSink : public IMessageSink {
  public:
    void Show(const Message& message) override {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Texts.push_back(message.m_Text);
        m_Changed.notify_all();
        m_Changed.wait(lock, [&] { return m_bReleased; });
        ++m_nReturned;
        m_Changed.notify_all();
    }
    bool WaitShown(std::size_t n) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(3),
                                  [&] { return m_Texts.size() >= n; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bReleased = true;
        m_Changed.notify_all();
    }
    bool WaitReturned(int n) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(3), [&] { return m_nReturned >= n; });
    }
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Texts;
    }

  private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<std::string> m_Texts;
    bool m_bReleased = false;
    int m_nReturned = 0;
};

CommandFrame FrameOf(const Bytes& bytes) {
    CommandFrame frame;
    std::copy(bytes.begin(), bytes.end(), frame.m_Data);
    frame.m_Length = static_cast<uint32_t>(bytes.size());
    return frame;
}

// A port whose write thread is held in the "SETDTR command error!" box with
// its frame unsent; the box is let go after 100 ms of stopping.
class ComPortBox : public ComPort {
  protected:
    void SetUp() override {
        ComPort::SetUp();
        m_pPort = std::make_unique<CComPort>(std::make_unique<CFirstDtrFailsLine>());
        m_pPort->SetPortNumber(kPort);
        m_pPort->SetBaudRate(9600);
        m_pPort->SetThreadStopMs(100);
        ASSERT_NE(m_pPort->Open(), kInvalidHandle);
        m_pPort->LoadTxFrame(FrameOf(kFirst));
        m_pPort->m_hTxRequest.Set();
        ASSERT_TRUE(Sink().WaitShown(1));
        EXPECT_EQ(Sink().Texts()[0], "SETDTR command error!");
    }
    // Lets the held box return and gives the thread time to do whatever it
    // still does.
    void ReleaseTheBox() {
        Sink().Release();
        ASSERT_TRUE(Sink().WaitReturned(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Any event call orders the thread's last one (its end) before ours.
        CEvent probe;
        WaitForOne(probe, 0);
    }
    CHoldingSink& Sink() { return *m_pSink; }
    // A thread let go may outlive its test; what it may still call must too.
    static CHoldingSink* NewSink() {
        static std::vector<std::unique_ptr<CHoldingSink>> sinks;
        sinks.push_back(std::make_unique<CHoldingSink>());
        return sinks.back().get();
    }

    const Bytes kFirst = {0xFF, 0xFF, 0x01, 0x03, 0x3F, 0xF9, 0x00, 0x00, 0x99, 0xEF};
    const Bytes kSecond = {0xFF, 0xFF, 0x01, 0x03, 0x3F, 0xFE, 0x00, 0x00, 0x28, 0x2E};
    CHoldingSink* m_pSink = NewSink();
    CScopedMessageSink m_Holding{*m_pSink};
    std::unique_ptr<CComPort> m_pPort;
};

TEST_F(ComPortBox, AWriteThreadLetGoInABoxNeverTouchesTheFreedPort) {
    m_pPort->Close();
    m_pPort.reset();
    ReleaseTheBox();
    EXPECT_TRUE(peer.Read(100).empty());
}

TEST_F(ComPortBox, AWriteThreadLetGoInABoxNeverWritesOntoTheReopenedLine) {
    ASSERT_NE(m_pPort->Open(), kInvalidHandle);
    ReleaseTheBox();
    EXPECT_TRUE(peer.Read(100).empty()) << "the old frame went out on the new line";
    // The new line's own write thread sends what it is given, once.
    m_pPort->LoadTxFrame(FrameOf(kSecond));
    m_pPort->m_hTxRequest.Set();
    EXPECT_EQ(Hex(peer.Read(1000)), Hex(kSecond));
    m_pPort->Close();
}

}  // namespace
}  // namespace lumbra
