/*
 * Runs a list of request frames over the selected port, one at a time, each waiting for its answer
 * before the next is sent. GetCommandArray fills m_Exchange from a registered source, and Exchange
 * then walks it as a loop: SendAndAwait sends or keeps waiting, Classify judges the block that
 * came in, and the Outcome decides the next Sending mode and which failure counter grows. The
 * port's threads do the actual input and output, reached through m_hTxRequest and m_hRxDone.
 * Exchange returns 1 when the whole list has been answered and accepted, otherwise 0.
 */
#include "comm/exchange.h"

#include <cstdio>

#include "comm/frame_envelope.h"
#include "platform/message_sink.h"
#include "platform/text.h"

namespace lumbra {

// Keeps only the pointer, so the source must stay alive until it is replaced; an unknown kind is
// ignored.
void CExchange::SetSource(int nKind, const CommandArray* pSource) {
    if (nKind == kDeviceHM21 || nKind == kDeviceRG40) {
        m_pSources[nKind] = pSource;
    }
}

void CExchange::SetLink(std::string_view text) {
    if (m_pLinkStatus != nullptr) {
        m_pLinkStatus->SetLinkStatus(text);
    }
}

void CExchange::Tell(ExchangeEvent event) {
    if (m_pLineObserver != nullptr) {
        m_pLineObserver->OnExchangeEvent(m_DeviceKind, event);
    }
}

// Copies the frames, so later changes to the source do not reach an exchange under way. On failure
// m_Exchange is left empty, and Exchange treats an empty list as success on a ready port, so the
// caller must look at the 0 returned here.
int CExchange::GetCommandArray(int nKind) {
    m_Exchange.RemoveAll();
    if ((nKind != kDeviceHM21 && nKind != kDeviceRG40) || m_pSources[nKind] == nullptr) {
        ShowMessage("Ошибка выполнения GetCommandArray()!"_w, MsgIcon::kError);
        return 0;
    }
    const CommandArray& source = *m_pSources[nKind];
    for (int i = 0; i < source.GetSize(); ++i) {
        m_Exchange.Add(source.GetAt(i));
    }
    return 1;
}

int CExchange::Exchange() {
    SetLink("");
    if (m_pCurPort == nullptr) {
        // No device was ever selected: the same as a port that is not open.
        CComPort::ShowPortNotReady();
        return 0;
    }
    CComPort& port = *m_pCurPort;
    if (port.IsReady() == 0) {
        return 0;
    }
    // The event is reset before the flag is tested: a stop flagged before the reset is still seen
    // in the flag, and an event set afterwards ends the wait in SendAndAwait.
    m_hStopEvent.ResetEvent();
    if (m_pStopRequested != nullptr && m_pStopRequested->load() != 0) {
        return 0;
    }
    port.ClearRxBuffer();
    const int frames = m_Exchange.GetSize();
    if (frames == 0) {
        return 1;
    }
    // The same limit holds for missing and for negative answers; a bad block
    // counts as both, and the negative limit is tested first.
    const int limit = port.GetRetryLimit();
    int frame = 0;
    int negatives = 0;
    int missing = 0;
    Sending sending = Sending::kFirst;
    for (;;) {
        // With a limit of 3, two time-outs and then a bad block give negatives 1 and missing 3,
        // which ends in EndNoAnswer; three bad blocks end in EndBadLink. A limit of 0 ends here
        // before anything is sent.
        if (negatives >= limit) {
            return EndBadLink();
        }
        if (missing >= limit) {
            return EndNoAnswer();
        }
        switch (SendAndAwait(port, m_Exchange.GetAt(frame), sending, missing)) {
            case Outcome::kStop:
                Tell(ExchangeEvent::kStop);
                return 0;
            case Outcome::kTimeout:
                Tell(ExchangeEvent::kNoAnswer);
                ++missing;
                sending = Sending::kRepeatAfterTimeout;
                break;
            case Outcome::kBadBlock:
                Tell(ExchangeEvent::kBadBlock);
                ++negatives;
                ++missing;
                sending = Sending::kRepeat;
                break;
            case Outcome::kNegative:
                Tell(ExchangeEvent::kNegative);
                ++negatives;
                sending = Sending::kRepeat;
                break;
            // Neither counter grows, but the loop still ends: kWaitOn keeps the old deadline, so
            // foreign blocks cannot prolong the wait beyond it.
            case Outcome::kNotOurs:
                Tell(ExchangeEvent::kNotOurs);
                sending = Sending::kWaitOn;
                break;
            case Outcome::kAnswer:
                if (!Accepts()) {
                    return 0;
                }
                if (++frame == frames) {
                    return 1;
                }
                // The limits apply to each frame separately, so failures on one frame do not count
                // against the next.
                negatives = 0;
                missing = 0;
                sending = Sending::kFirst;
                break;
        }
    }
}

CExchange::Outcome CExchange::SendAndAwait(CComPort& port, const CommandFrame& request,
                                           Sending sending, int nMissing) {
    using Clock = std::chrono::steady_clock;
    switch (sending) {
        case Sending::kFirst:
            port.LoadTxFrame(request);
            SetLink(" ");
            break;
        // After a time-out the answer may still be on its way, so input is discarded first. After
        // a bad or negative block a reply has already come, and the purge is skipped.
        case Sending::kRepeatAfterTimeout:
            port.DiscardInput();
            [[fallthrough]];
        case Sending::kRepeat: {
            // The transmit buffer still holds the frame. The number is the
            // count of missing answers only.
            Tell(ExchangeEvent::kRepeat);
            char text[32];
            std::snprintf(text, sizeof text, "Повтор №%d!"_w, nMissing);
            SetLink(text);
            break;
        }
        case Sending::kWaitOn:
            break;
    }
    // Resetting the answer event hands the receive buffer back to the read
    // thread; a block it held until now is dropped.
    port.m_hRxDone.ResetEvent();
    // The request follows the reset of m_hRxDone; in the other order a quick answer's event could
    // be wiped out. The deadline is set only when something is sent.
    if (sending != Sending::kWaitOn) {
        port.m_hTxRequest.Set();
        m_AnswerDeadline = Clock::now() + std::chrono::milliseconds(m_AnswerTimeoutMs);
    }
    // Rounded up, so 0.4 ms left waits 1 ms instead of giving up early. A deadline already past
    // becomes 0, since a negative count would turn into a huge unsigned wait.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_AnswerDeadline - Clock::now());
    const uint32_t leftMs = left.count() > 0 ? static_cast<uint32_t>(left.count()) : 0;
    switch (WaitForTwo(m_hStopEvent, port.m_hRxDone, leftMs)) {
        case WaitResult::kFirst:
            return Outcome::kStop;
        case WaitResult::kSecond:
            return Classify(port, request);
        case WaitResult::kTimeout:
            break;
    }
    return Outcome::kTimeout;
}

CExchange::Outcome CExchange::Classify(const CComPort& port, const CommandFrame& request) {
    if (m_DeviceKind == kDeviceRG40) {
        // The stand is never tested for length, checksum or sender; only
        // its first byte counts.
        SetLink("");
        return port.m_RxBuffer[0] == kNegativeAnswer ? Outcome::kNegative : Outcome::kAnswer;
    }
    if (port.IsBadFrame() == 1) {
        SetLink("");
        return Outcome::kBadBlock;
    }
    // Tested after the checksum, so IsAnswerTo gets only blocks with a good CRC. The link text
    // stays as it is, because the wait for the real answer goes on.
    if (!IsAnswerTo(request, port.m_RxBuffer, port.m_RxLength)) {
        return Outcome::kNotOurs;  // a late answer to an earlier request, not an answer
    }
    SetLink("");
    return Outcome::kAnswer;
}

// A 0 from the analysis ends the whole exchange without a retry. The RG40, or a missing analysis
// object, accepts the answer as it is.
bool CExchange::Accepts() {
    return m_DeviceKind == kDeviceRG40 || m_pAnalysis == nullptr ||
           m_pAnalysis->AnalizeHM21Answer() != 0;
}

int CExchange::EndBadLink() {
    ShowMessage("Соединение прервано из-за плохой связи!"_w, MsgIcon::kInformation);
    SetLink("5 отрицательных ответов!"_w);
    return 0;
}

int CExchange::EndNoAnswer() {
    // The same texts whichever device is selected.
    ShowMessage(
        "Прибор не отвечает!\r\n\r\nВНИМАНИЕ:\r\nУбедитесь в том, что:\r\n -на вычислителе "
        "HM21 установлена скорость обмена 9600 бит/сек.;\r\n -сетевой адрес вычислителя, "
        "установленный в программе, совпадает с действительным сетевым адресом "
        "вычислителя."_w,
        MsgIcon::kInformation);
    SetLink("Нет связи!"_w);
    return 0;
}

}  // namespace lumbra
