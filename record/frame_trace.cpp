/*
 * Writes a text trace of the line traffic without making the communicating thread wait for the
 * disk. Frame and Note copy each entry into a fixed ring of slots under a mutex, and a writer
 * thread formats the entries and appends them to the file. Open starts that thread; Close stops it
 * and joins it once the queued entries are dealt with. While paused, entries go on being queued,
 * and those that find the ring full are counted and reported as missing.
 */
#include "record/frame_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "comm/exchange.h"

namespace lumbra {
namespace {

const char* DeviceName(int nDevice) {
    return nDevice == kDeviceRG40 ? "RG40" : "HM21";
}

const char* NoteText(ExchangeEvent event) {
    switch (event) {
        case ExchangeEvent::kRepeat:
            return "repeat";
        case ExchangeEvent::kNoAnswer:
            return "no answer within the answer time";
        case ExchangeEvent::kBadBlock:
            return "bad block (length or checksum)";
        case ExchangeEvent::kNegative:
            return "negative answer";
        case ExchangeEvent::kNotOurs:
            return "not an answer to this request, dropped";
        case ExchangeEvent::kStop:
            return "stopped by the operator";
    }
    return "?";
}

}  // namespace

CFrameTrace::CFrameTrace() : m_pSlots(std::make_unique<Slot[]>(kSlots)) {}

CFrameTrace::~CFrameTrace() {
    Close();
}

int CFrameTrace::Open(const std::string& path, int& nError) {
    // Ends a trace that is still open: assigning to m_Writer while it is joinable would terminate
    // the program.
    Close();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        nError = errno;
        return 0;
    }
    m_Fd = fd;
    m_nWriteError = 0;
    {
        // Set before the writer starts. m_bPaused is left alone, so a pause asked for before Open
        // holds for the new trace too.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Start = std::chrono::steady_clock::now();
        m_nHead = 0;
        m_nCount = 0;
        m_nMissing = 0;
        m_bStop = false;
        m_bAccepting = true;
    }
    m_Writer = std::thread(&CFrameTrace::Write, this);
    return 1;
}

int CFrameTrace::Close() {
    // A joinable writer is the sign of an open trace, so a second Close does nothing and returns
    // 0.
    if (!m_Writer.joinable()) {
        return 0;
    }
    {
        // Both flags change under one lock, so no entry can slip in behind the stop and the
        // writer's last look at the ring is final.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bAccepting = false;
        m_bStop = true;
    }
    m_Changed.notify_all();
    // The join comes before the descriptor is closed, since the writer still empties the ring into
    // it, and it makes m_nWriteError final.
    m_Writer.join();
    ::close(m_Fd);
    m_Fd = -1;
    return m_nWriteError;
}

void CFrameTrace::Pause() {
    // Holds from the writer's next wait on; a slot it has already taken is still written.
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bPaused = true;
}

void CFrameTrace::Resume() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bPaused = false;
    }
    m_Changed.notify_all();
}

void CFrameTrace::Frame(int nDevice, LineDirection direction, const uint8_t* pBytes,
                        std::size_t nCount) {
    // kRepeat only fills the parameter: Format looks at the event of notes alone.
    Push(nDevice, direction == LineDirection::kTx ? Kind::kTx : Kind::kRx, ExchangeEvent::kRepeat,
         pBytes, nCount);
}

void CFrameTrace::Note(int nDevice, ExchangeEvent event) {
    Push(nDevice, Kind::kNote, event, nullptr, 0);
}

void CFrameTrace::Push(int nDevice, Kind kind, ExchangeEvent event, const uint8_t* pBytes,
                       std::size_t nCount) {
    // Taken before the lock, so that waiting for the mutex does not shift the recorded time.
    const auto now = std::chrono::steady_clock::now();
    bool bWake = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_bAccepting) {
            return;
        }
        // The new entry is dropped and not the oldest, because the writer may be reading the head
        // slot without the lock.
        if (m_nCount == kSlots) {
            ++m_nMissing;
            return;
        }
        // The first free slot behind the counted ones: with the head at kSlots - 1 and two entries
        // queued, it is slot 1.
        Slot& slot = m_pSlots[(m_nHead + m_nCount) % kSlots];
        slot.m_Time = now - m_Start;
        slot.m_Device = static_cast<uint8_t>(nDevice);
        slot.m_Kind = kind;
        slot.m_Event = event;
        slot.m_Length = static_cast<uint32_t>(nCount < kFrameSize ? nCount : kFrameSize);
        // The count of a gap travels with the first entry accepted after it, which puts the
        // missing line at the right place in the file.
        slot.m_nMissingBefore = static_cast<uint32_t>(m_nMissing);
        m_nMissing = 0;
        if (slot.m_Length > 0) {
            std::memcpy(slot.m_Bytes, pBytes, slot.m_Length);
        }
        ++m_nCount;
        // A block read is the exchange's answer: waking the writer now would
        // delay the exchange's own wake-up. The writer takes it with the next
        // frame or note, or when its short wait ends; only a writer gone
        // to sleep for good is woken for it.
        bWake = kind != Kind::kRx || m_bAsleep;
    }
    if (bWake) {
        m_Changed.notify_one();
    }
}

void CFrameTrace::Write() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;) {
        // A stop overrides a pause, so Close gets the queued entries written even while paused.
        auto ready = [this] { return m_bStop || (!m_bPaused && m_nCount > 0); };
        // Awake a while after the last line, for blocks handed over without
        // a wake-up; then asleep until woken.
        if (!m_Changed.wait_for(lock, kLinger, ready)) {
            // Set with the lock held, which only the wait gives up, so Push cannot miss that the
            // writer needs waking.
            m_bAsleep = true;
            m_Changed.wait(lock, ready);
            m_bAsleep = false;
        }
        // Reached only on a stop, since without one the wait ends only when an entry is queued.
        if (m_nCount == 0) {
            // Stopping with nothing left: frames lost at the very end still
            // get their line.
            if (m_nMissing > 0) {
                std::size_t missing = m_nMissing;
                m_nMissing = 0;
                auto time = std::chrono::steady_clock::now() - m_Start;
                lock.unlock();
                Append(FormatMissing(kDeviceHM21, missing, time));
                lock.lock();
            }
            return;
        }
        // The slot at the head stays ours until it is freed below: nobody
        // else writes a slot that is counted.
        const Slot& slot = m_pSlots[m_nHead];
        // Push can go on filling other slots during the disk write. m_Line needs no lock, as only
        // this thread uses it.
        lock.unlock();
        if (slot.m_nMissingBefore > 0) {
            Append(FormatMissing(slot.m_Device, slot.m_nMissingBefore, slot.m_Time));
        }
        Append(Format(slot));
        lock.lock();
        // Freed only after the write; until then the slot counts towards kSlots.
        m_nHead = (m_nHead + 1) % kSlots;
        --m_nCount;
    }
}

// The bytes 10 and FF received 12.5 ms after Open give "0.012500 HM21 RX 10 FF" and a line feed.
std::size_t CFrameTrace::Format(const Slot& slot) {
    static const char kHex[] = "0123456789ABCDEF";
    const char* what = slot.m_Kind == Kind::kTx ? "TX" : slot.m_Kind == Kind::kRx ? "RX" : "NOTE";
    int n = std::snprintf(m_Line, kLineSize, "%.6f %s %s",
                          std::chrono::duration<double>(slot.m_Time).count(),
                          DeviceName(slot.m_Device), what);
    std::size_t at = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (slot.m_Kind == Kind::kNote) {
        n = std::snprintf(m_Line + at, kLineSize - at, " %s", NoteText(slot.m_Event));
        at += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    // Nothing here checks kLineSize: it has to hold the head of the line, three characters for
    // each of up to kFrameSize bytes, and the line feed.
    for (uint32_t i = 0; i < slot.m_Length; ++i) {
        m_Line[at++] = ' ';
        m_Line[at++] = kHex[slot.m_Bytes[i] >> 4];
        m_Line[at++] = kHex[slot.m_Bytes[i] & 15];
    }
    m_Line[at++] = '\n';
    return at;
}

std::size_t CFrameTrace::FormatMissing(int nDevice, std::size_t nMissing,
                                       std::chrono::steady_clock::duration time) {
    int n = std::snprintf(
        m_Line, kLineSize, "%.6f %s NOTE %zu frames missing here: the trace fell behind\n",
        std::chrono::duration<double>(time).count(), DeviceName(nDevice), nMissing);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void CFrameTrace::Append(std::size_t nLength) {
    std::size_t done = 0;
    // A partial write goes on from where it stopped, and an interrupted one is tried again. After
    // the first error nothing more is written, so Close returns that error while the writer still
    // empties the ring.
    while (m_nWriteError == 0 && done < nLength) {
        ssize_t w = ::write(m_Fd, m_Line + done, nLength - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
        } else if (w == 0) {
            // A write of 0 bytes sets no errno, so EIO is stored to end the loop.
            m_nWriteError = EIO;
        } else if (errno != EINTR) {
            m_nWriteError = errno;
        }
    }
}

}  // namespace lumbra
