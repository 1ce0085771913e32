#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "comm/com_port.h"
#include "comm/command_frame.h"
#include "comm/line_observer.h"
#include "comm/link_status.h"
#include "platform/event.h"

// The exchange: sends a list of frames to the selected device one at a time,
// waits for each answer, repeats a frame that gets no answer or a bad one,
// and hands every good heat-calculator answer to the answer analysis before
// the next frame goes out. The only place where the program waits for a
// device. The engine owns one and calls GetCommandArray, then Exchange.
//
// A late answer must not pass for the answer to the next request: the input
// is discarded before a frame goes out again after a time-out, and a
// calculator answer from another address or to another function is dropped
// while the wait goes on. The frames carry no sequence number: two reads in a
// row have the same function, and a late answer to a repeated read can still
// pass for the answer to the next read. The stand's answers carry neither
// address nor function; for the stand only the discard applies.

namespace lumbra {

// Reads a good heat-calculator answer from the port's receive buffer:
// 1 accepts it, 0 refuses it (after its own message).
class IAnswerAnalysis {
  public:
    virtual ~IAnswerAnalysis() = default;
    virtual int AnalizeHM21Answer() = 0;
};

enum DeviceKind : int {
    kDeviceHM21 = 0,  // Modbus answers, analysed
    kDeviceRG40 = 1,  // stand answers: only the first byte counts
};

class CExchange {
  public:
    static constexpr uint32_t kAnswerTimeoutMs = 5000;
    static constexpr uint8_t kNegativeAnswer = 0x4E;  // 'N'

    // The frame lists that GetCommandArray copies from, by device kind.
    void SetSource(int nKind, const CommandArray* pSource);
    void SetAnswerAnalysis(IAnswerAnalysis* pAnalysis) { m_pAnalysis = pAnalysis; }
    void SetLinkStatusLine(ILinkStatus* pLinkStatus) { m_pLinkStatus = pLinkStatus; }
    // A stop requested while no answer wait was going on is recorded in this
    // flag (set before m_hStopEvent is signalled); the exchange honours it
    // after clearing the event, so that such a stop is not lost.
    void SetStopRequestFlag(const std::atomic<int>* pStopRequested) {
        m_pStopRequested = pStopRequested;
    }
    // Told what came of every sending (null: nobody).
    void SetLineObserver(ILineObserver* pObserver) { m_pLineObserver = pObserver; }
    // The answer wait keeps its value unless a test shortens it.
    void SetAnswerTimeoutMs(uint32_t n) { m_AnswerTimeoutMs = n; }

    // Empties m_Exchange and copies the frames of source nKind into it, in
    // order. Any kind but 0 and 1 shows "Ошибка выполнения GetCommandArray()!"
    // and returns 0.
    int GetCommandArray(int nKind);

    // Sends m_Exchange on m_pCurPort. 1 when every frame was answered and
    // accepted; 0 after the message of what failed, or at once and silently
    // when m_hStopEvent is set during an answer wait (or a stop was requested
    // through the stop-request flag).
    int Exchange();

    CommandArray m_Exchange;
    CComPort* m_pCurPort = nullptr;
    int m_DeviceKind = kDeviceHM21;
    CEvent m_hStopEvent{CEvent::Reset::kAuto};

  private:
    // What came of one sending of a frame (or of the rest of its wait).
    enum class Outcome {
        kAnswer,    // an answer to take: the calculator's, or the stand's but "N"
        kNegative,  // the stand's "N"
        kBadBlock,  // a calculator block too short or with a wrong checksum
        kNotOurs,   // a calculator answer from another address or to another function
        kTimeout,   // nothing within the answer time
        kStop,      // the operator's stop
    };
    // How a frame goes out: the first time, again, again after a time-out
    // (the input is discarded first, so that the late answer to the last
    // sending cannot be taken for the answer to this one), or not at all (the
    // wait goes on for what is left of it).
    enum class Sending { kFirst, kRepeat, kRepeatAfterTimeout, kWaitOn };

    // Sends (or repeats) the request and waits for what comes.
    Outcome SendAndAwait(CComPort& port, const CommandFrame& request, Sending sending,
                         int nMissing);
    Outcome Classify(const CComPort& port, const CommandFrame& request);
    // Whether an answer is accepted: the stand's always, the calculator's
    // when the analysis takes it.
    bool Accepts();
    void SetLink(std::string_view text);
    void Tell(ExchangeEvent event);
    int EndBadLink();
    int EndNoAnswer();

    const CommandArray* m_pSources[2] = {nullptr, nullptr};
    IAnswerAnalysis* m_pAnalysis = nullptr;
    ILinkStatus* m_pLinkStatus = nullptr;
    ILineObserver* m_pLineObserver = nullptr;
    const std::atomic<int>* m_pStopRequested = nullptr;
    uint32_t m_AnswerTimeoutMs = kAnswerTimeoutMs;
    std::chrono::steady_clock::time_point m_AnswerDeadline;
};

}  // namespace lumbra
