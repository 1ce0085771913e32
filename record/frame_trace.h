#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "comm/command_frame.h"
#include "comm/line_observer.h"

// The frame trace of a run: every frame written and every block read on
// either line, one text line each, in the shape of the simulator's trace so
// that the two read side by side:
//
//     0.012345 HM21 TX FF FF 01 03 3F F9 00 00 99 EF
//     0.034410 HM21 RX 01 03 10 48 4D 32 31 ...
//     5.040000 HM21 NOTE no answer within the answer time
//
// seconds since the trace was opened (monotonic clock), the device, TX (bytes
// the program wrote), RX (a block it read) or NOTE (what the exchange made of
// a sending), then the bytes in hex or the note.
//
// The line threads and the exchange hand their frames to a ring of slots
// allocated once; a writer thread of the trace formats them and appends each
// line with one write, so the file holds every line up to the last frame
// handed over, also when the process is killed. Handing over takes a lock for
// one copy of the bytes and never waits for the file; a block read does not
// even wake the writer (that would hold up the exchange's own wake-up on the
// answer): the writer takes it with the next frame or note, or after at most
// kLinger. When the writer falls so far behind that the ring is full, the
// frames that do not fit are counted and the trace says how many are missing
// at that point.

namespace lumbra {

class CFrameTrace {
  public:
    static constexpr std::size_t kSlots = 256;

    CFrameTrace();
    ~CFrameTrace();
    CFrameTrace(const CFrameTrace&) = delete;
    CFrameTrace& operator=(const CFrameTrace&) = delete;

    // Creates or empties the file and starts the writer; time 0 is now. 1, or
    // 0 with the errno value. An open trace is closed first.
    int Open(const std::string& path, int& nError);
    // Writes what is still in the ring, stops the writer and closes the file.
    // Returns the first write error (errno value), 0 when every line went in.
    int Close();
    bool IsOpen() const { return m_Fd >= 0; }

    // From any thread; without an open trace they do nothing.
    void Frame(int nDevice, LineDirection direction, const uint8_t* pBytes, std::size_t nCount);
    void Note(int nDevice, ExchangeEvent event);

    // For tests: the writer waits until Resume, as one behind a slow disk.
    void Pause();
    void Resume();

  private:
    enum class Kind : uint8_t { kTx, kRx, kNote };
    struct Slot {
        std::chrono::steady_clock::duration m_Time;
        uint8_t m_Device;
        Kind m_Kind;
        ExchangeEvent m_Event;
        uint32_t m_Length;
        uint32_t m_nMissingBefore;  // frames that did not fit just before this one
        uint8_t m_Bytes[kFrameSize];
    };
    // How long the writer stays awake after its last line: longer than a
    // stand's answer takes (the quiet interval at 2400 baud is 83 ms), so
    // that the blocks of a conversation never wait for a wake-up.
    static constexpr std::chrono::milliseconds kLinger{250};
    // Longest line: time, names, a whole frame in hex, a note.
    static constexpr std::size_t kLineSize = 64 + 3 * kFrameSize + 96;

    void Push(int nDevice, Kind kind, ExchangeEvent event, const uint8_t* pBytes,
              std::size_t nCount);
    void Write();
    // Formats one slot into m_Line; returns its length.
    std::size_t Format(const Slot& slot);
    std::size_t FormatMissing(int nDevice, std::size_t nMissing,
                              std::chrono::steady_clock::duration time);
    void Append(std::size_t nLength);

    std::unique_ptr<Slot[]> m_pSlots;
    // The ring: the writer formats the slot at m_nHead in place and frees it
    // afterwards; the others fill the free slots after the m_nCount taken.
    std::mutex m_Mutex;  // everything of the ring, and the three flags
    std::condition_variable m_Changed;
    std::size_t m_nHead = 0;
    std::size_t m_nCount = 0;
    std::size_t m_nMissing = 0;  // frames that did not fit since the last one that did
    bool m_bAccepting = false;   // open, and not closing
    bool m_bStop = false;
    bool m_bPaused = false;
    bool m_bAsleep = false;  // the writer waits without a time limit

    int m_Fd = -1;
    std::chrono::steady_clock::time_point m_Start;
    std::thread m_Writer;
    // Writer thread only.
    char m_Line[kLineSize] = {};
    int m_nWriteError = 0;
};

}  // namespace lumbra
