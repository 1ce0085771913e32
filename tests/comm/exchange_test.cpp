#include "comm/exchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

const char* const kNoAnswer =
    "Прибор не отвечает!\r\n\r\nВНИМАНИЕ:\r\nУбедитесь в том, что:\r\n -на вычислителе HM21 "
    "установлена скорость обмена 9600 бит/сек.;\r\n -сетевой адрес вычислителя, установленный в "
    "программе, совпадает с действительным сетевым адресом вычислителя."_w;

// What the device does with one request.
struct Reply {
    Bytes m_Bytes;       // empty: no answer
    int m_nSplitAt = 0;  // > 0: send the first m_nSplitAt bytes, pause, then the rest
    int m_nPauseMs = 0;
};

// A device on the far end of a pseudo-terminal that answers each request it
// receives with the next reply of its script (and stays silent after it).
class CScriptedDevice {
  public:
    CScriptedDevice(CPtyPeer& pty, std::vector<Reply> script)
        : m_Pty(pty), m_Script(std::move(script)), m_Thread([this] { Serve(); }) {}
    ~CScriptedDevice() {
        m_bStop = true;
        m_Thread.join();
    }

    std::vector<Bytes> Requests() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Requests;
    }

  private:
    void Serve() {
        while (!m_bStop) {
            Bytes request = m_Pty.Read(20, 5);
            if (request.empty()) {
                continue;
            }
            std::size_t index;
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Requests.push_back(request);
                index = m_Requests.size() - 1;
            }
            if (index >= m_Script.size() || m_Script[index].m_Bytes.empty()) {
                continue;
            }
            const Reply& reply = m_Script[index];
            if (reply.m_nSplitAt > 0) {
                m_Pty.Write(Bytes(reply.m_Bytes.begin(), reply.m_Bytes.begin() + reply.m_nSplitAt));
                std::this_thread::sleep_for(std::chrono::milliseconds(reply.m_nPauseMs));
                m_Pty.Write(Bytes(reply.m_Bytes.begin() + reply.m_nSplitAt, reply.m_Bytes.end()));
            } else {
                m_Pty.Write(reply.m_Bytes);
            }
        }
    }

    CPtyPeer& m_Pty;
    std::vector<Reply> m_Script;
    mutable std::mutex m_Mutex;
    std::vector<Bytes> m_Requests;
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
};

// Every frame and block of the lines and every event of the exchange, as
// "TX <hex>", "RX <hex>" and "event <n>", in order.
class CLineRecorder : public ILineObserver {
  public:
    void OnLineBytes(int nDevice, LineDirection direction, const uint8_t* pBytes,
                     std::size_t nCount) override {
        Add(nDevice, (direction == LineDirection::kTx ? "TX " : "RX ") +
                         Hex(Bytes(pBytes, pBytes + nCount)));
    }
    void OnExchangeEvent(int nDevice, ExchangeEvent event) override {
        Add(nDevice, "event " + std::to_string(static_cast<int>(event)));
    }
    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Lines;
    }

  private:
    void Add(int nDevice, const std::string& line) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Lines.push_back(std::to_string(nDevice) + " " + line);
    }
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Lines;
};

class CLinkRecorder : public ILinkStatus {
  public:
    void SetLinkStatus(std::string_view text) override { m_Texts.emplace_back(text); }
    std::vector<std::string> m_Texts;
};

class CAnalysisDouble : public IAnswerAnalysis {
  public:
    int AnalizeHM21Answer() override {
        ++m_nCalls;
        if (m_pPort != nullptr) {
            m_Seen.emplace_back(m_pPort->m_RxBuffer, m_pPort->m_RxBuffer + m_pPort->m_RxLength);
        }
        return m_nResult;
    }
    int m_nCalls = 0;
    int m_nResult = 1;
    const CComPort* m_pPort = nullptr;  // when set, each answer analysed is kept
    std::vector<Bytes> m_Seen;
};

CommandFrame Frame(const Bytes& bytes) {
    CommandFrame frame;
    std::copy(bytes.begin(), bytes.end(), frame.m_Data);
    frame.m_Length = static_cast<uint32_t>(bytes.size());
    return frame;
}

const Bytes kModelRequest = {0xFF, 0xFF, 0x01, 0x03, 0x3F, 0xF9, 0x00, 0x00, 0x99, 0xEF};
const Bytes kGoodAnswer = WithCrc({0x01, 0x03, 0x02, 0x00, 0x03});

class Exchange : public ::testing::Test {
  protected:
    static constexpr int kPort = 4;
    static constexpr int kAnswerMs = 1000;

    void SetUp() override {
        PortMap().SetDevicePath(kPort, pty.SlavePath());
        port.SetPortNumber(kPort);
        port.SetBaudRate(9600);
        port.SetRetryLimit(5);
        ASSERT_NE(port.Open(), kInvalidHandle);
        exchange.m_pCurPort = &port;
        exchange.SetSource(kDeviceHM21, &hm21);
        exchange.SetSource(kDeviceRG40, &stand);
        exchange.SetAnswerAnalysis(&analysis);
        exchange.SetLinkStatusLine(&link);
        // Well beyond what a loaded machine's delays add to an answer that
        // comes: a wait that ends is one for an answer that never comes.
        exchange.SetAnswerTimeoutMs(kAnswerMs);
    }
    void TearDown() override {
        port.Close();
        PortMap().Reset();
    }

    // Sends one frame of the given kind; the device follows the script.
    int Run(int nKind, const Bytes& request, std::vector<Reply> script,
            std::vector<Bytes>* pRequests = nullptr) {
        CommandArray& source = nKind == kDeviceHM21 ? hm21 : stand;
        source.RemoveAll();
        source.Add(Frame(request));
        exchange.m_DeviceKind = nKind;
        CScriptedDevice device(pty, std::move(script));
        EXPECT_EQ(exchange.GetCommandArray(nKind), 1);
        int result = exchange.Exchange();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (pRequests != nullptr) {
            *pRequests = device.Requests();
        }
        return result;
    }

    CMessageRecorder recorder;
    CScopedMessageSink scoped{recorder};
    CPtyPeer pty;
    CComPort port;
    CExchange exchange;
    CommandArray hm21;
    CommandArray stand;
    CAnalysisDouble analysis;
    CLinkRecorder link;
};

TEST_F(Exchange, EmptyListSucceedsWithoutSending) {
    EXPECT_EQ(exchange.GetCommandArray(kDeviceHM21), 1);
    EXPECT_EQ(exchange.Exchange(), 1);
    EXPECT_TRUE(pty.Read(60).empty());
    EXPECT_TRUE(recorder.Messages().empty());
}

TEST_F(Exchange, UnknownKindIsRefusedAndLeavesTheListEmpty) {
    hm21.Add(Frame(kModelRequest));
    ASSERT_EQ(exchange.GetCommandArray(kDeviceHM21), 1);
    EXPECT_EQ(exchange.m_Exchange.GetSize(), 1);
    EXPECT_EQ(exchange.GetCommandArray(2), 0);
    EXPECT_EQ(exchange.m_Exchange.GetSize(), 0);
    ASSERT_EQ(recorder.Messages().size(), 1u);
    EXPECT_EQ(recorder.Messages()[0].m_Text, "Ошибка выполнения GetCommandArray()!"_w);
    EXPECT_EQ(recorder.Messages()[0].m_Icon, MsgIcon::kError);
}

TEST_F(Exchange, AClosedPortFailsWithItsMessage) {
    port.Close();
    hm21.Add(Frame(kModelRequest));
    exchange.GetCommandArray(kDeviceHM21);
    EXPECT_EQ(exchange.Exchange(), 0);
    ASSERT_EQ(recorder.Texts().size(), 1u);
    EXPECT_EQ(recorder.Texts()[0],
              "Последовательный порт не готов!Возможно, он занят другим приложением"_w);
}

TEST_F(Exchange, FramesGoOutInOrderEachAfterItsAnswer) {
    stand.Add(Frame({'W', '1', '\r', '\n'}));
    stand.Add(Frame({'W', '2', '\r', '\n'}));
    stand.Add(Frame({'P', '\r', '\n'}));
    exchange.m_DeviceKind = kDeviceRG40;
    CScriptedDevice device(pty, {{{'Y'}}, {{'Y'}}, {{'Y'}}});
    ASSERT_EQ(exchange.GetCommandArray(kDeviceRG40), 1);
    EXPECT_EQ(exchange.Exchange(), 1);
    auto requests = device.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], (Bytes{'W', '1', '\r', '\n'}));
    EXPECT_EQ(requests[1], (Bytes{'W', '2', '\r', '\n'}));
    EXPECT_EQ(requests[2], (Bytes{'P', '\r', '\n'}));
    EXPECT_EQ(analysis.m_nCalls, 0);  // the stand's answers are not analysed
}

TEST_F(Exchange, MissingAnswersAreRepeatedWithTheirNumber) {
    std::vector<Bytes> requests;
    EXPECT_EQ(Run(kDeviceHM21, kModelRequest, {{}, {}, {kGoodAnswer}}, &requests), 1);
    ASSERT_EQ(requests.size(), 3u);
    for (const Bytes& r : requests) {
        EXPECT_EQ(Hex(r), Hex(kModelRequest));
    }
    EXPECT_EQ(link.m_Texts,
              (std::vector<std::string>{"", " ", "Повтор №1!"_w, "Повтор №2!"_w, ""}));
    EXPECT_EQ(analysis.m_nCalls, 1);
    EXPECT_TRUE(recorder.Messages().empty());
}

TEST_F(Exchange, FiveMissingAnswersEndWithTheNoAnswerBox) {
    std::vector<Bytes> requests;
    EXPECT_EQ(Run(kDeviceHM21, kModelRequest, {}, &requests), 0);
    EXPECT_EQ(requests.size(), 5u);
    ASSERT_EQ(recorder.Messages().size(), 1u);
    EXPECT_EQ(recorder.Messages()[0].m_Text, kNoAnswer);
    EXPECT_EQ(recorder.Messages()[0].m_Icon, MsgIcon::kInformation);
    EXPECT_EQ(link.m_Texts.back(), "Нет связи!"_w);
}

TEST_F(Exchange, TheStandMaySayNFourTimes) {
    std::vector<Bytes> requests;
    const Bytes frame = {'C', '1', '\r', '\n'};
    EXPECT_EQ(Run(kDeviceRG40, frame, {{{'N'}}, {{'N'}}, {{'N'}}, {{'N'}}, {{'Y'}}}, &requests), 1);
    EXPECT_EQ(requests.size(), 5u);
    // A repeat after a negative answer alone carries the missing count, 0.
    EXPECT_EQ(link.m_Texts[3], "Повтор №0!"_w);
    EXPECT_TRUE(recorder.Messages().empty());
}

TEST_F(Exchange, AFifthNEndsTheExchange) {
    std::vector<Bytes> requests;
    const Bytes frame = {'C', '1', '\r', '\n'};
    std::vector<Reply> no(6, Reply{{'N'}});
    EXPECT_EQ(Run(kDeviceRG40, frame, no, &requests), 0);
    EXPECT_EQ(requests.size(), 5u);
    ASSERT_EQ(recorder.Texts().size(), 1u);
    EXPECT_EQ(recorder.Texts()[0], "Соединение прервано из-за плохой связи!"_w);
    EXPECT_EQ(link.m_Texts.back(), "5 отрицательных ответов!"_w);
}

TEST_F(Exchange, FiveBadChecksumsEndWithBadConnection) {
    Bytes bad = kGoodAnswer;
    bad.back() ^= 0x01;
    std::vector<Bytes> requests;
    EXPECT_EQ(Run(kDeviceHM21, kModelRequest, std::vector<Reply>(6, Reply{bad}), &requests), 0);
    EXPECT_EQ(requests.size(), 5u);
    EXPECT_EQ(analysis.m_nCalls, 0);
    ASSERT_EQ(recorder.Texts().size(), 1u);
    EXPECT_EQ(recorder.Texts()[0], "Соединение прервано из-за плохой связи!"_w);
    EXPECT_EQ(link.m_Texts.back(), "5 отрицательных ответов!"_w);
}

TEST_F(Exchange, ARefusedAnswerEndsTheExchangeWithoutABox) {
    analysis.m_nResult = 0;
    EXPECT_EQ(Run(kDeviceHM21, kModelRequest, {{kGoodAnswer}}), 0);
    EXPECT_EQ(analysis.m_nCalls, 1);
    EXPECT_TRUE(recorder.Messages().empty());
    EXPECT_EQ(link.m_Texts.back(), "");
}

TEST_F(Exchange, AnAnswerSplitByALongPauseFailsTheChecksumAndIsRepeated) {
    std::vector<Bytes> requests;
    // The pause (60 ms) is longer than the 20 ms interval: the head alone is
    // a bad block; the tail is dropped or refused too, and the repeats get
    // whole answers. A loaded machine may keep the read thread from running
    // through the whole pause, so that head and tail reach it at once as one
    // good block: such a try shows nothing and is made again.
    const std::vector<Reply> script = {
        {kGoodAnswer, 3, 60}, {kGoodAnswer}, {kGoodAnswer}, {kGoodAnswer}};
    for (int nTry = 0; nTry < 10; ++nTry) {
        link.m_Texts.clear();
        analysis.m_nCalls = 0;
        const int nResult = Run(kDeviceHM21, kModelRequest, script, &requests);
        if (nResult == 1 && requests.size() == 1 && analysis.m_nCalls == 1) {
            continue;  // the pause went unseen
        }
        EXPECT_EQ(nResult, 1);
        break;
    }
    EXPECT_GE(requests.size(), 2u) << "every try's pause went unseen";
    EXPECT_EQ(analysis.m_nCalls, 1);
    ASSERT_GE(link.m_Texts.size(), 4u);
    EXPECT_EQ(link.m_Texts[2], "");  // cleared when the bad block came
    EXPECT_EQ(link.m_Texts[3], "Повтор №1!"_w);
}

// Two answers in two blocks, 60 ms apart (the quiet interval is 20 ms).
Reply TwoBlocks(const Bytes& first, const Bytes& second) {
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    return Reply{both, static_cast<int>(first.size()), 60};
}

// A block with a good checksum from another address or to another function
// is no answer to the request: it is dropped and the wait goes on, within the
// same answer time. An exception answer to the request's function is its
// answer.
TEST_F(Exchange, AnAnswerToAnotherRequestIsDroppedAndTheWaitGoesOn) {
    struct Case {
        const char* m_Name;
        Bytes m_First;
        bool m_bOurs;
    } cases[] = {
        {"other address", WithCrc({0x02, 0x03, 0x02, 0x00, 0x03}), false},
        {"other function", WithCrc({0x01, 0x10, 0x00}), false},
        {"other function, exception", WithCrc({0x01, 0x90, 0x02}), false},
        {"too short to tell", WithCrc({0x01}), false},
        {"exception to this function", WithCrc({0x01, 0x83, 0x02}), true},
    };
    analysis.m_pPort = &port;
    // The second block comes 80 ms after the first, within the answer time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        analysis.m_Seen.clear();
        link.m_Texts.clear();
        std::vector<Bytes> requests;
        EXPECT_EQ(Run(kDeviceHM21, kModelRequest, {TwoBlocks(c.m_First, kGoodAnswer)}, &requests),
                  1);
        EXPECT_EQ(requests.size(), 1u);
        ASSERT_EQ(analysis.m_Seen.size(), 1u);
        EXPECT_EQ(Hex(analysis.m_Seen[0]), Hex(c.m_bOurs ? c.m_First : kGoodAnswer));
        EXPECT_EQ(link.m_Texts, (std::vector<std::string>{"", " ", ""}));
    }
    EXPECT_TRUE(recorder.Messages().empty());
}

// Without the answer within the answer time, the frame goes out again.
TEST_F(Exchange, OnlyAnAnswerToAnotherRequestIsAMissingAnswer) {
    std::vector<Bytes> requests;
    EXPECT_EQ(
        Run(kDeviceHM21, kModelRequest, {{WithCrc({0x01, 0x10, 0x00})}, {kGoodAnswer}}, &requests),
        1);
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_EQ(link.m_Texts, (std::vector<std::string>{"", " ", "Повтор №1!"_w, ""}));
}

// The observer sees what was on the line, also a block that the port drops
// because the exchange still holds the answer before it, and what the
// exchange made of every sending.
TEST_F(Exchange, TheLineObserverSeesEveryFrameBlockAndEvent) {
    const Bytes extra = WithCrc({0x01, 0x03, 0x00});
    const std::string tx = "0 TX " + Hex(kModelRequest);
    const std::string rx = "0 RX " + Hex(kGoodAnswer);
    auto event = [](ExchangeEvent e) { return "0 event " + std::to_string(static_cast<int>(e)); };
    struct Case {
        const char* m_Name;
        std::vector<Reply> m_Script;
        std::vector<std::string> m_Lines;
    } cases[] = {
        {"two missing answers",
         {{}, {}, {kGoodAnswer}},
         {tx, event(ExchangeEvent::kNoAnswer), event(ExchangeEvent::kRepeat), tx,
          event(ExchangeEvent::kNoAnswer), event(ExchangeEvent::kRepeat), tx, rx}},
        {"a block after the answer",
         {TwoBlocks(kGoodAnswer, extra)},
         {tx, rx, "0 RX " + Hex(extra)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        CLineRecorder lines;
        port.SetLineObserver(&lines, kDeviceHM21);
        exchange.SetLineObserver(&lines);
        EXPECT_EQ(Run(kDeviceHM21, kModelRequest, c.m_Script), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        port.SetLineObserver(nullptr, kDeviceHM21);
        exchange.SetLineObserver(nullptr);
        EXPECT_EQ(lines.Lines(), c.m_Lines);
    }
}

TEST_F(Exchange, AnAnswerSplitByAShortPauseIsOneBlock) {
    std::vector<Bytes> requests;
    EXPECT_EQ(Run(kDeviceHM21, kModelRequest, {{kGoodAnswer, 3, 5}}, &requests), 1);
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(analysis.m_nCalls, 1);
}

TEST_F(Exchange, AStopDuringTheWaitEndsItSilently) {
    exchange.SetAnswerTimeoutMs(CExchange::kAnswerTimeoutMs);
    hm21.Add(Frame(kModelRequest));
    exchange.GetCommandArray(kDeviceHM21);
    CScriptedDevice device(pty, {});
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        exchange.m_hStopEvent.Set();
    });
    auto start = Clock::now();
    EXPECT_EQ(exchange.Exchange(), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    stopper.join();
    EXPECT_TRUE(recorder.Messages().empty());
}

TEST_F(Exchange, AStopSignalledBeforeTheExchangeIsCleared) {
    exchange.m_hStopEvent.Set();
    EXPECT_EQ(Run(kDeviceHM21, kModelRequest, {{kGoodAnswer}}), 1);
}

TEST_F(Exchange, AStopRequestedBetweenWaitsIsNotLost) {
    std::atomic<int> stopRequested{0};
    exchange.SetStopRequestFlag(&stopRequested);
    // The operator's stop: flag first, then the event, both before the
    // exchange starts, which clears the event.
    stopRequested = 1;
    exchange.m_hStopEvent.Set();
    std::vector<Bytes> requests;
    EXPECT_EQ(Run(kDeviceHM21, kModelRequest, {{kGoodAnswer}}, &requests), 0);
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(recorder.Messages().empty());
}

TEST_F(Exchange, ADeviceThatVanishesEndsInNoAnswer) {
    hm21.Add(Frame(kModelRequest));
    exchange.GetCommandArray(kDeviceHM21);
    pty.CloseMaster();
    EXPECT_EQ(exchange.Exchange(), 0);
    auto texts = recorder.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), kNoAnswer);
}

}  // namespace
}  // namespace lumbra
