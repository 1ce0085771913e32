#include "comm/com_port.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "comm/crc16.h"
#include "platform/message_sink.h"
#include "platform/port_map.h"
#include "platform/serial_devices.h"
#include "platform/system_error.h"
#include "platform/text.h"

namespace lumbra {
CComPort::CComPort() : CComPort(std::make_unique<CTermiosLine>()) {}

CComPort::CComPort(std::unique_ptr<ISerialLine> pLine) : m_pLine(std::move(pLine)) {}

CComPort::~CComPort() {
    // The line gets back the settings it had. Unlike a handle that the
    // system reclaims, threads left running would use a freed object: stop
    // them and close the line here as well.
    StopThreads();
    if (m_pLine->IsOpen()) {
        int error = m_pLine->SetState(m_SavedState);
        if (error != 0) {
            ShowSystemError(error);
        }
        m_pLine->Close();
    }
}

std::string CComPort::DeviceName() const {
    char name[32];
    std::snprintf(name, sizeof name, "COM%d:", m_PortNumber);
    return name;
}

// A thread that meets a fatal error shows its message and ends. Once the
// message returns, the port may already have let the thread go (StopThread),
// so only the control block is touched from here on.
void CComPort::EndWithMessage(const std::shared_ptr<CThreadControl>& pControl,
                              const std::string& text, MsgIcon icon) {
    ShowMessage(text, icon);
    pControl->m_hFinished.Set();
}

// A message after which the thread goes on. The port may have let the thread
// go while the message was up, and been freed or reopened since: a thread
// that finds its stop set then ends, touching only its control block.
bool CComPort::GoOnAfterMessage(const std::shared_ptr<CThreadControl>& pControl,
                                const std::string& text, MsgIcon icon) {
    ShowMessage(text, icon);
    if (pControl->m_hStop.IsSet()) {
        pControl->m_hFinished.Set();
        return false;
    }
    return true;
}

uint32_t CComPort::ReadIntervalMs() const {
    return m_BaudRate == 0 ? 0 : (8 + 2) * 20000 / m_BaudRate;
}

int CComPort::Open() {
    StopThreads();
    std::string name = DeviceName();
    if (m_pLine->IsOpen()) {
        if (m_pLine->Close() != 0) {
            ShowMessage("Не могу закрыть порт!"_w, MsgIcon::kWarning);
            return kInvalidHandle;
        }
    }
    m_hPort = kInvalidHandle;

    std::string path = PortMap().DevicePath(m_PortNumber);
    m_OpenPath = path;
    m_nOpenError = EBADF;
    for (int attempt = 0; attempt < kOpenTries && m_nOpenError != 0; ++attempt) {
        m_nOpenError = m_pLine->OpenDevice(path);
    }
    if (m_nOpenError != 0) {
        return kInvalidHandle;
    }
    m_hPort = m_pLine->Handle();

    int error = m_pLine->GetState(m_SavedState);
    if (error == 0) {
        error = m_pLine->Configure(m_BaudRate);
    }
    if (error == 0) {
        error = m_pLine->Purge();
    }
    if (error != 0) {
        ShowSystemError(error);
        return kInvalidHandle;
    }
    // The character-received event mask and the driver time-outs of other
    // systems are, here, the read thread's poll() and the interval below.
    m_SavedTimeouts = m_Timeouts;
    m_Timeouts = CommTimeouts{};
    m_Timeouts.m_ReadInterval = ReadIntervalMs();

    if (m_pLog != nullptr) {
        char line[96];
        std::snprintf(line, sizeof line, "%s, %d, %d %.8X\r\n", name.c_str(), m_PortNumber,
                      static_cast<int>(m_BaudRate), static_cast<unsigned>(m_hPort));
        m_pLog->Append(line);
    }
    StartThreads();
    return m_hPort;
}

void CComPort::Close() {
    StopThreads();
    if (!m_pLine->IsOpen()) {
        m_hPort = kInvalidHandle;
        return;
    }
    if (m_pLine->Close() != 0) {
        ShowMessage("Не могу закрыть порт!"_w, MsgIcon::kWarning);
        return;
    }
    m_hPort = kInvalidHandle;
}

namespace {

const char* PortNotReadyText() {
    return "Последовательный порт не готов!Возможно, он занят другим приложением"_w;
}

}  // namespace

void CComPort::ShowPortNotReady() {
    ShowMessage(PortNotReadyText(), MsgIcon::kInformation);
}

std::string CComPort::WithAccessHint(const std::string& text) const {
    const std::string hint = m_nOpenError != 0 ? AccessGroupHint(m_OpenPath, m_nOpenError) : "";
    return hint.empty() ? text : text + "\n\n" + hint;
}

int CComPort::IsReady() {
    if (m_hPort != kInvalidHandle) {
        return 1;
    }
    ShowMessage(WithAccessHint(PortNotReadyText()), MsgIcon::kInformation);
    return 0;
}

void CComPort::LoadTxFrame(const CommandFrame& frame) {
    std::lock_guard<std::mutex> lock(m_TxMutex);
    const std::size_t length = std::min<std::size_t>(frame.m_Length, kBufferSize);
    std::memcpy(m_TxBuffer, frame.m_Data, length);
    std::memset(m_TxBuffer + length, 0, kBufferSize - length);
    m_TxLength = frame.m_Length;
}

void CComPort::ClearRxBuffer() {
    std::lock_guard<std::mutex> lock(m_RxMutex);
    std::memset(m_RxBuffer, 0, kBufferSize);
}

void CComPort::DiscardInput() {
    std::lock_guard<std::mutex> lock(m_RxMutex);
    if (m_pLine->IsOpen()) {
        // What a failed purge leaves still meets the checks of an answer.
        m_pLine->Purge();
    }
    m_hRxDone.ResetEvent();
}

void CComPort::StartThreads() {
    m_pLine->ClearCancel();
    m_RxLength = 0;
    m_hRxDone.ResetEvent();
    m_hTxRequest.ResetEvent();
    if (m_bReaderRunning.load() == 0) {
        m_pReaderControl = std::make_shared<CThreadControl>();
        m_bReaderRunning = 1;
        m_Reader = std::thread(&CComPort::ReadThread, this, m_pReaderControl);
    }
    if (m_bWriterRunning.load() == 0) {
        m_pWriterControl = std::make_shared<CThreadControl>();
        m_bWriterRunning = 1;
        m_Writer = std::thread(&CComPort::WriteThread, this, m_pWriterControl);
    }
}

void CComPort::StopThread(std::thread& thread, std::shared_ptr<CThreadControl>& pControl,
                          std::atomic<uint8_t>& bRunning) {
    if (bRunning.load() == 0) {
        return;
    }
    pControl->m_hStop.Set();
    m_pLine->Cancel();
    if (WaitForOne(pControl->m_hFinished, m_ThreadStopMs) == WaitResult::kFirst) {
        thread.join();
    } else {
        // Still in a message box: let it go; it holds its own control block
        // and touches nothing of the port when the box returns.
        thread.detach();
    }
    pControl.reset();
    bRunning = 0;
}

int CComPort::IsServing() const {
    auto working = [](const std::shared_ptr<CThreadControl>& pControl) {
        return pControl != nullptr && !pControl->m_hFinished.IsSet();
    };
    return m_hPort != kInvalidHandle && working(m_pReaderControl) && working(m_pWriterControl) ? 1
                                                                                               : 0;
}

void CComPort::StopThreads() {
    StopThread(m_Writer, m_pWriterControl, m_bWriterRunning);
    StopThread(m_Reader, m_pReaderControl, m_bReaderRunning);
    m_pLine->ClearCancel();
}

void CComPort::PublishBlock(std::size_t nCount) {
    std::lock_guard<std::mutex> lock(m_RxMutex);
    if (m_hRxDone.IsSet()) {
        return;  // the caller still holds the previous block
    }
    std::memcpy(m_RxBuffer, m_ReadBlock, nCount);
    m_RxLength = static_cast<uint32_t>(nCount);
    m_BadFrame = HasGoodCrc16(m_RxBuffer, nCount) ? 0 : 1;
    m_hRxDone.Set();
}

void CComPort::Observe(LineDirection direction, const uint8_t* pBytes, std::size_t nCount) {
    ILineObserver* pObserver = m_pLineObserver.load();
    if (pObserver != nullptr && nCount > 0) {
        pObserver->OnLineBytes(m_nObservedDevice.load(), direction, pBytes, nCount);
    }
}

void CComPort::ReadThread(std::shared_ptr<CThreadControl> pControl) {
    const uint32_t interval = m_Timeouts.m_ReadInterval;
    for (;;) {
        int error = 0;
        LineResult waited = m_pLine->WaitForData(error);
        if (waited == LineResult::kCancelled) {
            break;
        }
        if (waited != LineResult::kOk) {
            return EndWithMessage(pControl, SystemErrorText(error), MsgIcon::kInformation);
        }
        std::size_t count = 0;
        LineResult read =
            m_pLine->ReadBlock(m_ReadBlock, kBufferSize, interval, m_ReadGuardMs, count, error);
        if (read == LineResult::kCancelled) {
            break;
        }
        if (read == LineResult::kError) {
            return EndWithMessage(pControl, "FileRead command error!", MsgIcon::kWarning);
        }
        // What was on the line is observed, also what is dropped here.
        Observe(LineDirection::kRx, m_ReadBlock, count);
        if (read == LineResult::kTimeout) {
            count = 0;  // a block still going after the guard time is dropped
        }
        if (count > 0) {
            PublishBlock(count);
        }
    }
    pControl->m_hFinished.Set();
}

void CComPort::WriteThread(std::shared_ptr<CThreadControl> pControl) {
    for (;;) {
        if (WaitForTwo(pControl->m_hStop, m_hTxRequest, kInfinite) == WaitResult::kFirst) {
            break;
        }
        if (m_pLine->RaiseDtr() != 0 &&
            !GoOnAfterMessage(pControl, "SETDTR command error!", MsgIcon::kWarning)) {
            return;
        }
        if (m_pLine->RaiseRts() != 0 &&
            !GoOnAfterMessage(pControl, "SETRTS command error!", MsgIcon::kWarning)) {
            return;
        }
        uint32_t length;
        {
            std::lock_guard<std::mutex> lock(m_TxMutex);
            length = m_TxLength < kBufferSize ? m_TxLength : kBufferSize;
            std::memcpy(m_WriteBlock, m_TxBuffer, length);
            m_hTxRequest.ResetEvent();
        }
        // Traced as it goes to the line: the answer, which the read thread
        // traces, cannot come before it.
        Observe(LineDirection::kTx, m_WriteBlock, length);
        int error = 0;
        LineResult written = m_pLine->Write(m_WriteBlock, length, m_WriteGuardMs, error);
        if (written == LineResult::kCancelled) {
            break;
        }
        if (written == LineResult::kTimeout) {
            return EndWithMessage(pControl, "FileWrite command error!TimeOut elapsed!",
                                  MsgIcon::kWarning);
        }
        if (written == LineResult::kError) {
            return EndWithMessage(pControl, "FileWrite command error!", MsgIcon::kWarning);
        }
    }
    pControl->m_hFinished.Set();
}

}  // namespace lumbra
