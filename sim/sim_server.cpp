/*
 * Serves the two simulated devices on two pseudo-terminals, with one thread for each line. Start
 * opens the trace, the lines and the stop pipe before the threads that use them. Serve passes the
 * bytes it reads to Feed and carries out the events that come back, with answers going through
 * Send. The byte written to the stop pipe is never read out, so it ends the waits of both threads,
 * whichever wakes first.
 */
#include "sim/sim_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace lumbra {
namespace {

// Index 0 is HM21 and 1 is RG40 here, in kBaud, m_Lines and m_nRequestBytes, and in Feed.
const char* const kNames[2] = {"HM21", "RG40"};
// 8 data bits, 2 stop bits and the start bit.
constexpr int kBitsPerByte = 11;
const int kBaud[2] = {9600, 2400};

}  // namespace

CSimServer::CSimServer(const CScenario& scenario) : m_Rg40(scenario), m_Hm21(scenario, &m_Rg40) {}

CSimServer::~CSimServer() {
    Stop();
}

int CSimServer::Start(const SimServeOptions& options, std::string& errorText) {
    m_bPace = options.m_bPace;
    if (!options.m_TracePath.empty() && !m_Trace.Open(options.m_TracePath, errorText)) {
        return 0;
    }
    for (int i = 0; i < 2; ++i) {
        if (!m_Lines[i].Open(errorText)) {
            Stop();
            return 0;
        }
        if (!options.m_LinkDir.empty() &&
            !m_Lines[i].Link(options.m_LinkDir + "/" + kNames[i], errorText)) {
            Stop();
            return 0;
        }
    }
    if (::pipe2(m_StopPipe, O_CLOEXEC) != 0) {
        errorText = std::string("cannot make a pipe: ") + std::strerror(errno);
        Stop();
        return 0;
    }
    // Last, because the threads use the pipe and both master descriptors at once.
    for (int i = 0; i < 2; ++i) {
        m_Threads.emplace_back([this, i] { Serve(i); });
    }
    return 1;
}

void CSimServer::Stop() {
    if (m_StopPipe[1] >= 0) {
        char c = 1;
        (void)!::write(m_StopPipe[1], &c, 1);
    }
    // The threads must be gone before the descriptors are closed, or they would poll numbers that
    // may already belong to something else.
    for (std::thread& t : m_Threads) {
        t.join();
    }
    m_Threads.clear();
    for (int& fd : m_StopPipe) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    m_Lines[0].Close();
    m_Lines[1].Close();
}

// True only if the whole time passed without a stop; on false the callers give up their work.
bool CSimServer::Sleep(int nMs) {
    pollfd p{m_StopPipe[0], POLLIN, 0};
    return ::poll(&p, 1, nMs) == 0;
}

SimEvents CSimServer::Feed(int nLine, const uint8_t* p, std::size_t n) {
    // One lock for both devices, since the calculator holds a pointer to the stand and the two are
    // fed from different threads.
    std::lock_guard<std::mutex> lock(m_DeviceMutex);
    return nLine == 0 ? m_Hm21.Feed(p, n) : m_Rg40.Feed(p, n);
}

void CSimServer::Serve(int nLine) {
    int fd = m_Lines[nLine].MasterFd();
    uint8_t buf[4096];
    for (;;) {
        pollfd p[2] = {{m_StopPipe[0], POLLIN, 0}, {fd, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (p[0].revents != 0) {
            return;
        }
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            // EAGAIN, or EIO while no slave is open (cannot last: a spare is
            // held); either way look again shortly without spinning.
            if ((n == 0 || (errno != EAGAIN && errno != EINTR)) && !Sleep(20)) {
                return;
            }
            // EAGAIN and EINTR come here without a pause, as the next poll waits by itself.
            continue;
        }
        for (const SimEvent& e : Feed(nLine, buf, static_cast<std::size_t>(n))) {
            switch (e.m_Kind) {
                case SimEvent::Kind::kRequest:
                    m_Trace.Line(kNames[nLine], "RX", e.m_Bytes);
                    // Kept for Send, which adds the request's time on the line to that of the
                    // answer.
                    m_nRequestBytes[nLine] = e.m_Bytes.size();
                    break;
                case SimEvent::Kind::kNote:
                    m_Trace.Line(kNames[nLine], e.m_Bytes.empty() ? "NOTE" : "DROP", e.m_Bytes,
                                 e.m_Text);
                    break;
                case SimEvent::Kind::kAnswer:
                    Send(nLine, e);
                    break;
                case SimEvent::Kind::kVanish:
                    m_Trace.Line(kNames[nLine], "NOTE", {}, e.m_Text);
                    // Runs on this line's thread, so the handler must not call Stop, which would
                    // join the thread it runs on.
                    if (m_OnVanish) {
                        m_OnVanish();
                    }
                    // Both lines stop serving.
                    (void)!::write(m_StopPipe[1], "v", 1);
                    return;
            }
        }
    }
}

void CSimServer::Send(int nLine, const SimEvent& answer) {
    if (answer.m_nDelayMs > 0) {
        m_Trace.Line(kNames[nLine], "NOTE", {},
                     "delay " + std::to_string(answer.m_nDelayMs) + " ms");
        if (!Sleep(answer.m_nDelayMs)) {
            return;
        }
    }
    // A split at or past the end counts as none. With 20 bytes and a split at 8, the loop sends 8,
    // pauses and sends 12; with 0 the first round is skipped and all 20 go at once.
    std::size_t split = answer.m_nSplitAt < answer.m_Bytes.size() ? answer.m_nSplitAt : 0;
    std::size_t from = 0;
    for (std::size_t to : {split, answer.m_Bytes.size()}) {
        if (to <= from) {
            continue;
        }
        if (from > 0) {
            m_Trace.Line(kNames[nLine], "PAUSE", {}, std::to_string(answer.m_nPauseMs) + " ms");
            if (!Sleep(answer.m_nPauseMs)) {
                return;
            }
        }
        if (m_bPace) {
            // The time the bytes take on a real line: 11 bits each. The
            // request came over the pseudo-terminal at once, where a real line
            // would still have been carrying it: its time comes first.
            std::size_t bytes = to - from;
            if (from == 0) {
                bytes += m_nRequestBytes[nLine];
                m_nRequestBytes[nLine] = 0;
            }
            // Rounded up to whole milliseconds: an 8 byte request and a 20 byte answer on HM21 are
            // 308 bits, 32083 us at 9600 bit/s, so 33 ms.
            long long us = static_cast<long long>(bytes) * kBitsPerByte * 1000000LL / kBaud[nLine];
            if (!Sleep(static_cast<int>((us + 999) / 1000))) {
                return;
            }
        }
        std::vector<uint8_t> part(answer.m_Bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                  answer.m_Bytes.begin() + static_cast<std::ptrdiff_t>(to));
        if (!WriteAll(m_Lines[nLine].MasterFd(), part.data(), part.size())) {
            m_Trace.Line(kNames[nLine], "NOTE", part, "line blocked, answer dropped");
            return;
        }
        m_Trace.Line(kNames[nLine], "TX", part);
        from = to;
    }
}

// Repeats partial writes until all is out. The two seconds cover the whole call and are checked
// only when a write makes no progress.
bool CSimServer::WriteAll(int fd, const uint8_t* p, std::size_t n) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Waits for room on the line, 50 ms at most so that the deadline is looked at again, and
        // gives up at once on a stop.
        pollfd q[2] = {{m_StopPipe[0], POLLIN, 0}, {fd, POLLOUT, 0}};
        ::poll(q, 2, 50);
        if (q[0].revents != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace lumbra
