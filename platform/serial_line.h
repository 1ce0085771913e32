#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The byte line under the serial port: open a device, configure it, purge,
// raise the modem lines, wait for and read a block, write, cancel waits.
// CComPort drives the line only through this interface.
//
// Thread safety: one thread reads and one thread writes at a time; Cancel()
// and Purge() may be called from any thread while they wait.

namespace lumbra {

// The line settings a device had, kept to be restored when the port goes.
struct LineState {
    termios m_Termios{};
    bool m_bValid = false;
};

enum class LineResult {
    kOk,         // done (data ready, block read, bytes written)
    kCancelled,  // Cancel() was called
    kTimeout,    // the guard time passed first
    kError,      // the system refused; the error code tells why
};

class ISerialLine {
  public:
    virtual ~ISerialLine() = default;

    // Opens the device for reading and writing, exclusively. 0 or an error code.
    virtual int OpenDevice(const std::string& path) = 0;
    virtual bool IsOpen() const = 0;
    // A number that identifies the open line (the file descriptor), -1 when closed.
    virtual int Handle() const = 0;
    // Releases the exclusivity and closes. 0 or an error code.
    virtual int Close() = 0;

    virtual int GetState(LineState& state) = 0;
    virtual int SetState(const LineState& state) = 0;
    // Raw binary line at nBaud, 8 data bits, no parity, two stop bits, no flow
    // control, on top of the settings the line has. 0 or an error code.
    virtual int Configure(uint32_t nBaud) = 0;
    // Drops what the driver holds in both directions. 0 or an error code.
    virtual int Purge() = 0;
    // Raises DTR and RTS. A line without modem lines (a pseudo-terminal)
    // reports success: the lines are not supported there, nothing failed.
    virtual int RaiseDtr() = 0;
    virtual int RaiseRts() = 0;

    // Blocks until a byte can be read (kOk), a cancel (kCancelled) or an error,
    // including a line whose far end has gone (kError, nError set).
    virtual LineResult WaitForData(int& nError) = 0;
    // Reads one block into pBuffer: it ends when the line has been quiet for
    // nIntervalMs after a byte, or when nMax bytes have arrived. nCount is the
    // number of bytes read. When the block is still going after nGuardMs the
    // result is kTimeout (nCount holds what arrived so far).
    virtual LineResult ReadBlock(uint8_t* pBuffer, std::size_t nMax, uint32_t nIntervalMs,
                                 uint32_t nGuardMs, std::size_t& nCount, int& nError) = 0;
    // Writes all nLength bytes; kTimeout when they are not out after nGuardMs.
    virtual LineResult Write(const uint8_t* pData, std::size_t nLength, uint32_t nGuardMs,
                             int& nError) = 0;

    // Makes every current and later wait return kCancelled until ClearCancel().
    virtual void Cancel() = 0;
    virtual void ClearCancel() = 0;
};

// The POSIX termios implementation.
class CTermiosLine : public ISerialLine {
  public:
    CTermiosLine();
    ~CTermiosLine() override;
    CTermiosLine(const CTermiosLine&) = delete;
    CTermiosLine& operator=(const CTermiosLine&) = delete;

    int OpenDevice(const std::string& path) override;
    bool IsOpen() const override { return m_Fd >= 0; }
    int Handle() const override { return m_Fd; }
    int Close() override;
    int GetState(LineState& state) override;
    int SetState(const LineState& state) override;
    int Configure(uint32_t nBaud) override;
    int Purge() override;
    int RaiseDtr() override;
    int RaiseRts() override;
    LineResult WaitForData(int& nError) override;
    LineResult ReadBlock(uint8_t* pBuffer, std::size_t nMax, uint32_t nIntervalMs,
                         uint32_t nGuardMs, std::size_t& nCount, int& nError) override;
    LineResult Write(const uint8_t* pData, std::size_t nLength, uint32_t nGuardMs,
                     int& nError) override;
    void Cancel() override;
    void ClearCancel() override;

  private:
    // poll() on the line and the cancel descriptor. Returns kOk when the line
    // reports nEvents (or a hang-up), kCancelled, kTimeout or kError.
    LineResult PollLine(short nEvents, int nTimeoutMs, int& nError);
    int RaiseModemLine(int nBit);

    int m_Fd = -1;
    int m_CancelFd = -1;  // eventfd
};

}  // namespace lumbra
