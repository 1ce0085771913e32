#include "comm/exchange.h"

#include <cstdio>

#include "platform/message_sink.h"
#include "platform/text.h"

namespace lumbra {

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
    if (m_hStopEvent.ResetEvent() == 0) {
        ShowMessage("ResetEvent Error!", MsgIcon::kError);
        return 0;
    }
    if (m_pStopRequested != nullptr && m_pStopRequested->load() != 0) {
        return 0;
    }
    port.ClearRxBuffer();
    const int frames = m_Exchange.GetSize();
    if (frames == 0) {
        return 1;
    }
    const int limit = port.GetRetryLimit();
    int frame = 0;
    int negatives = 0;
    int missing = 0;
    for (;;) {
        if (negatives >= limit) {
            ShowMessage("Соединение прервано из-за плохой связи!"_w, MsgIcon::kInformation);
            SetLink("5 отрицательных ответов!"_w);
            return 0;
        }
        if (missing >= limit) {
            ShowMessage(
                "Прибор не отвечает!\r\n\r\nВНИМАНИЕ:\r\nУбедитесь в том, что:\r\n -на вычислителе "
                "HM21 установлена скорость обмена 9600 бит/сек.;\r\n -сетевой адрес вычислителя, "
                "установленный в программе, совпадает с действительным сетевым адресом "
                "вычислителя."_w,
                MsgIcon::kInformation);
            SetLink("Нет связи!"_w);
            return 0;
        }
        if (negatives == 0 && missing == 0) {
            port.LoadTxFrame(m_Exchange.GetAt(frame));
            SetLink(" ");
        } else {
            // A repeat: the transmit buffer still holds the frame. The number
            // is the count of missing answers only.
            char text[32];
            std::snprintf(text, sizeof text, "Повтор №%d!"_w, missing);
            SetLink(text);
        }
        if (port.m_hRxDone.ResetEvent() == 0) {
            ShowMessage("ResetEvent Error!", MsgIcon::kError);
            return 0;
        }
        if (port.m_hTxRequest.Set() == 0) {
            ShowMessage("SetEvent Error!", MsgIcon::kError);
            return 0;
        }
        bool bAccepted = false;
        switch (WaitForTwo(m_hStopEvent, port.m_hRxDone, m_AnswerTimeoutMs)) {
            case WaitResult::kFirst:
                return 0;
            case WaitResult::kSecond:
                SetLink("");
                if (m_DeviceKind == kDeviceRG40) {
                    // The stand is never tested for length or checksum.
                    if (port.m_RxBuffer[0] == kNegativeAnswer) {
                        ++negatives;
                    } else {
                        bAccepted = true;
                    }
                } else if (port.IsBadFrame() == 1) {
                    ++negatives;
                    ++missing;
                } else {
                    if (m_pAnalysis != nullptr && m_pAnalysis->AnalizeHM21Answer() == 0) {
                        return 0;
                    }
                    bAccepted = true;
                }
                break;
            case WaitResult::kTimeout:
                ++missing;
                break;
        }
        if (bAccepted) {
            ++frame;
            negatives = 0;
            missing = 0;
            if (frame >= frames) {
                return 1;
            }
        }
    }
}

}  // namespace lumbra
