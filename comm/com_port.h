#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "comm/command_frame.h"
#include "comm/line_observer.h"
#include "platform/event.h"
#include "platform/message_sink.h"
#include "platform/serial_line.h"

// CComPort owns the one serial line of the program and its two threads.
//
// The write thread sends m_TxBuffer each time m_hTxRequest is set. The read
// thread waits for bytes, reads one block (it ends when the line has been
// quiet for the read interval, or at 1024 bytes), tests its length and CRC,
// stores it in m_RxBuffer and sets m_hRxDone. The exchange drives the port
// through these two events and the two buffers; the port knows nothing of
// frames, retries or devices.
//
// Hand-over contract (who may touch what, and when):
//  - The caller loads a frame with LoadTxFrame() and then sets m_hTxRequest.
//    The write thread takes a private copy of the frame and resets
//    m_hTxRequest before it writes, so a request set during a write is kept.
//  - The read thread stores a block only while m_hRxDone is clear, and sets
//    m_hRxDone after m_RxBuffer, m_RxLength and m_BadFrame. From then on the
//    block belongs to the caller until the caller resets m_hRxDone; a block
//    that arrives meanwhile is dropped. The caller reads the three fields only
//    after it has seen m_hRxDone.
//  - ClearRxBuffer() zeroes m_RxBuffer safely against a block being stored.
//
// Stopping never waits out a time-out: every wait of both threads also waits
// for the line's cancel. A thread that is showing a message box when it is
// stopped is let go after the stop time; when the box returns, the thread
// sees its stop and ends without touching the port, which may be gone or
// open on another line by then.

namespace lumbra {

inline constexpr int kInvalidHandle = -1;

// Receives the port's log line.
class ITextLog {
  public:
    virtual ~ITextLog() = default;
    virtual void Append(std::string_view text) = 0;
};

// The time-outs of the line, in milliseconds (the read interval is the quiet
// gap that ends a block; the totals are kept at 0: no total time-outs).
struct CommTimeouts {
    uint32_t m_ReadInterval = 0;
    uint32_t m_ReadTotalMultiplier = 0;
    uint32_t m_ReadTotalConstant = 0;
    uint32_t m_WriteTotalMultiplier = 0;
    uint32_t m_WriteTotalConstant = 0;
};

class CComPort {
  public:
    // Both buffers hold one frame.
    static constexpr std::size_t kBufferSize = kFrameSize;
    static constexpr uint32_t kReadGuardMs = 7000;
    static constexpr uint32_t kWriteGuardMs = 10000;
    static constexpr uint32_t kThreadStopMs = 5000;
    static constexpr int kOpenTries = 5;

    CComPort();
    // For tests: a line of another kind.
    explicit CComPort(std::unique_ptr<ISerialLine> pLine);
    virtual ~CComPort();
    CComPort(const CComPort&) = delete;
    CComPort& operator=(const CComPort&) = delete;

    void SetPortNumber(int n) { m_PortNumber = n; }
    int GetPortNumber() const { return m_PortNumber; }
    void SetBaudRate(int n) { m_BaudRate = static_cast<uint32_t>(n); }
    int GetBaudRate() const { return static_cast<int>(m_BaudRate); }
    void SetRetryLimit(int n) { m_RetryLimit = n; }
    int GetRetryLimit() const { return m_RetryLimit; }
    // The open line's handle (its file descriptor), kInvalidHandle when closed.
    int GetHandle() const { return m_hPort; }
    int IsBadFrame() const { return m_BadFrame; }
    void SetLog(ITextLog* pLog) { m_pLog = pLog; }
    // Every frame written and every block read goes to the observer (null:
    // none), tagged with nDevice. May be changed at any time; the observer
    // must stay alive while the port is open.
    void SetLineObserver(ILineObserver* pObserver, int nDevice) {
        m_nObservedDevice = nDevice;
        m_pLineObserver = pObserver;
    }

    // Opens the line for m_PortNumber at m_BaudRate and starts both threads;
    // an open port is closed first. Returns the handle, or kInvalidHandle:
    // silently when the device cannot be opened in 5 tries, after a message
    // when it opened but could not be set up (the line then stays open
    // without threads, and the next Open closes it first).
    int Open();
    // Stops both threads, then closes the line ("Не могу закрыть порт!" and
    // the handle kept when closing fails).
    void Close();
    // Stops the write thread, then the read thread. Returns once both have
    // ended or the stop time has passed for a thread that shows a message.
    void StopThreads();
    // 1 when the line is open; otherwise shows the port-not-ready message and
    // returns 0.
    int IsReady();
    // The message of a port that is not open.
    static void ShowPortNotReady();
    // text, and when the last Open failed for want of the device's group,
    // the advice which group to join after it, as a paragraph of its own.
    std::string WithAccessHint(const std::string& text) const;

    // Copies the frame's m_Length bytes into the transmit buffer, zeroes the
    // rest of it and sets m_TxLength. Call before setting m_hTxRequest.
    void LoadTxFrame(const CommandFrame& frame);
    // Fills m_RxBuffer with zeros.
    void ClearRxBuffer();
    // Throws away what has come in and not been taken: the bytes the line
    // holds (its purge) and a block the read thread holds for the caller.
    // Called before a frame goes out again, so that a late answer to the
    // last sending is not taken for the answer to the next frame.
    void DiscardInput();

    // The quiet interval that ends a block at m_BaudRate: (8 data bits + 2
    // stop bits) x 20000 / baud, in whole ms: 20 ms at 9600, 83 ms at 2400.
    uint32_t ReadIntervalMs() const;

    // The guard times keep their values unless a test shortens them.
    void SetReadGuardMs(uint32_t n) { m_ReadGuardMs = n; }
    void SetWriteGuardMs(uint32_t n) { m_WriteGuardMs = n; }
    void SetThreadStopMs(uint32_t n) { m_ThreadStopMs = n; }
    // Whether a read (write) thread was started and not yet stopped. A thread
    // that ended itself on a fatal error still counts until the next
    // StopThreads (of Open or Close) joins it; that is what
    // m_bReaderRunning and m_bWriterRunning record.
    bool HasReaderToJoin() const { return m_bReaderRunning.load() != 0; }
    bool HasWriterToJoin() const { return m_bWriterRunning.load() != 0; }
    // 1 when the line is open and both threads are still at work; 0 when it
    // is closed or a thread has ended on a fatal error (a line that hung up,
    // an adapter pulled out): such a port answers nothing until it is opened
    // again. Owner's thread only.
    int IsServing() const;

    // Fields used directly by the exchange and the answer analysis, under the
    // hand-over contract above.
    uint32_t m_TxLength = 0;
    CEvent m_hTxRequest{CEvent::Reset::kManual};
    CEvent m_hRxDone{CEvent::Reset::kManual};
    uint32_t m_RxLength = 0;
    uint8_t m_TxBuffer[kBufferSize] = {};
    uint8_t m_RxBuffer[kBufferSize] = {};
    int m_BadFrame = 0;

  private:
    // What a thread shares with the port's owner; it outlives the port when a
    // thread is let go while it shows a message.
    struct CThreadControl {
        CEvent m_hStop{CEvent::Reset::kManual};
        CEvent m_hFinished{CEvent::Reset::kManual};
    };

    void StartThreads();
    void StopThread(std::thread& thread, std::shared_ptr<CThreadControl>& pControl,
                    std::atomic<uint8_t>& bRunning);
    void ReadThread(std::shared_ptr<CThreadControl> pControl);
    void WriteThread(std::shared_ptr<CThreadControl> pControl);
    // Stores a block read by the read thread (see the hand-over contract).
    void PublishBlock(std::size_t nCount);
    void Observe(LineDirection direction, const uint8_t* pBytes, std::size_t nCount);
    static void EndWithMessage(const std::shared_ptr<CThreadControl>& pControl,
                               const std::string& text, MsgIcon icon);
    static bool GoOnAfterMessage(const std::shared_ptr<CThreadControl>& pControl,
                                 const std::string& text, MsgIcon icon);
    std::string DeviceName() const;

    uint32_t m_BaudRate = 2400;
    int m_PortNumber = 1;
    int m_RetryLimit = 0;
    int m_hPort = kInvalidHandle;
    std::string m_OpenPath;  // the device of the last Open, and why it failed
    int m_nOpenError = 0;
    LineState m_SavedState;
    ITextLog* m_pLog = nullptr;
    std::atomic<ILineObserver*> m_pLineObserver{nullptr};
    std::atomic<int> m_nObservedDevice{0};
    std::atomic<uint8_t> m_bReaderRunning{0};  // see HasReaderToJoin
    std::atomic<uint8_t> m_bWriterRunning{0};
    std::thread m_Reader;
    std::thread m_Writer;
    std::shared_ptr<CThreadControl> m_pReaderControl;
    std::shared_ptr<CThreadControl> m_pWriterControl;
    CommTimeouts m_SavedTimeouts;
    CommTimeouts m_Timeouts;

    std::unique_ptr<ISerialLine> m_pLine;
    uint32_t m_ReadGuardMs = kReadGuardMs;
    uint32_t m_WriteGuardMs = kWriteGuardMs;
    uint32_t m_ThreadStopMs = kThreadStopMs;
    std::mutex m_RxMutex;                    // orders ClearRxBuffer against PublishBlock
    std::mutex m_TxMutex;                    // orders LoadTxFrame against the write thread's copy
    uint8_t m_ReadBlock[kBufferSize] = {};   // read thread only
    uint8_t m_WriteBlock[kBufferSize] = {};  // write thread only
};

}  // namespace lumbra
