#include "platform/serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace lumbra {
namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool SpeedOf(uint32_t nBaud, speed_t& speed) {
    struct Row {
        uint32_t m_nBaud;
        speed_t m_Speed;
    };
    static constexpr Row kRows[] = {
        {300, B300},   {600, B600},     {1200, B1200},   {2400, B2400},   {4800, B4800},
        {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
    };
    for (const Row& row : kRows) {
        if (row.m_nBaud == nBaud) {
            speed = row.m_Speed;
            return true;
        }
    }
    return false;
}

// A line without modem lines answers the modem ioctls with one of these.
bool MeansUnsupported(int nError) {
    return nError == ENOTTY || nError == EINVAL;
}

}  // namespace

CTermiosLine::CTermiosLine() {
    m_CancelFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CTermiosLine::~CTermiosLine() {
    Close();
    if (m_CancelFd >= 0) {
        ::close(m_CancelFd);
    }
}

int CTermiosLine::OpenDevice(const std::string& path) {
    if (m_Fd >= 0) {
        return EBUSY;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    // Exclusive: another process must not talk on the same line. TIOCEXCL
    // keeps out later opens by non-root users, flock every cooperating program.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return error;
    }
    if (ioctl(fd, TIOCEXCL) != 0 && !MeansUnsupported(errno)) {
        int error = errno;
        ::close(fd);
        return error;
    }
    m_Fd = fd;
    return 0;
}

int CTermiosLine::Close() {
    if (m_Fd < 0) {
        return 0;
    }
    // Without releasing the exclusivity first, a line that another process
    // still holds open (a simulator's pseudo-terminal) cannot be opened again
    // by a normal user.
    ioctl(m_Fd, TIOCNXCL);
    flock(m_Fd, LOCK_UN);
    int result = ::close(m_Fd) == 0 ? 0 : errno;
    m_Fd = -1;
    return result;
}

int CTermiosLine::GetState(LineState& state) {
    if (tcgetattr(m_Fd, &state.m_Termios) != 0) {
        return errno;
    }
    state.m_bValid = true;
    return 0;
}

int CTermiosLine::SetState(const LineState& state) {
    if (!state.m_bValid) {
        return 0;
    }
    return tcsetattr(m_Fd, TCSANOW, &state.m_Termios) == 0 ? 0 : errno;
}

int CTermiosLine::Configure(uint32_t nBaud) {
    speed_t speed;
    if (!SpeedOf(nBaud, speed)) {
        return EINVAL;
    }
    termios tio{};
    if (tcgetattr(m_Fd, &tio) != 0) {
        return errno;
    }
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CSTOPB | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // Blocks are timed by poll(), not by the driver.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) {
        return errno;
    }
    return tcsetattr(m_Fd, TCSANOW, &tio) == 0 ? 0 : errno;
}

int CTermiosLine::Purge() {
    return tcflush(m_Fd, TCIOFLUSH) == 0 ? 0 : errno;
}

int CTermiosLine::RaiseModemLine(int nBit) {
    if (ioctl(m_Fd, TIOCMBIS, &nBit) == 0 || MeansUnsupported(errno)) {
        return 0;
    }
    return errno;
}

int CTermiosLine::RaiseDtr() {
    return RaiseModemLine(TIOCM_DTR);
}
int CTermiosLine::RaiseRts() {
    return RaiseModemLine(TIOCM_RTS);
}

LineResult CTermiosLine::PollLine(short nEvents, int nTimeoutMs, int& nError) {
    pollfd fds[2] = {{m_Fd, nEvents, 0}, {m_CancelFd, POLLIN, 0}};
    for (;;) {
        int n = ::poll(fds, 2, nTimeoutMs);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            nError = errno;
            return LineResult::kError;
        }
        if (n == 0) {
            return LineResult::kTimeout;
        }
        if (fds[1].revents != 0) {
            return LineResult::kCancelled;
        }
        if (fds[0].revents & POLLNVAL) {
            nError = EBADF;
            return LineResult::kError;
        }
        // POLLHUP and POLLERR come back as ready: the read or write that
        // follows tells what happened.
        return LineResult::kOk;
    }
}

LineResult CTermiosLine::WaitForData(int& nError) {
    LineResult result = PollLine(POLLIN, -1, nError);
    if (result != LineResult::kOk) {
        return result;
    }
    pollfd probe{m_Fd, POLLIN, 0};
    ::poll(&probe, 1, 0);
    if ((probe.revents & POLLIN) == 0 && (probe.revents & (POLLHUP | POLLERR)) != 0) {
        // The far end has gone and nothing is left to read.
        nError = EIO;
        return LineResult::kError;
    }
    return LineResult::kOk;
}

LineResult CTermiosLine::ReadBlock(uint8_t* pBuffer, std::size_t nMax, uint32_t nIntervalMs,
                                   uint32_t nGuardMs, std::size_t& nCount, int& nError) {
    nCount = 0;
    auto guard = Clock::now() + std::chrono::milliseconds(nGuardMs);
    // The first byte is awaited up to the guard time; after it, the block ends
    // when the line has been quiet for the interval.
    int wait = RemainingMs(guard);
    while (nCount < nMax) {
        LineResult polled = PollLine(POLLIN, wait, nError);
        if (polled == LineResult::kCancelled || polled == LineResult::kError) {
            return polled;
        }
        if (polled == LineResult::kTimeout) {
            // Quiet for the interval after a byte: the block is complete. With
            // the guard used up, the block counts as not received.
            return nCount > 0 && RemainingMs(guard) > 0 ? LineResult::kOk : LineResult::kTimeout;
        }
        ssize_t n = ::read(m_Fd, pBuffer + nCount, nMax - nCount);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            nError = errno;
            return nCount > 0 ? LineResult::kOk : LineResult::kError;
        }
        if (n == 0) {
            // End of file on a tty: the far end has gone.
            if (nCount > 0) {
                return LineResult::kOk;
            }
            nError = EIO;
            return LineResult::kError;
        }
        nCount += static_cast<std::size_t>(n);
        int left = RemainingMs(guard);
        if (left == 0) {
            return LineResult::kTimeout;
        }
        wait = static_cast<int>(nIntervalMs) < left ? static_cast<int>(nIntervalMs) : left;
    }
    return LineResult::kOk;  // buffer full
}

LineResult CTermiosLine::Write(const uint8_t* pData, std::size_t nLength, uint32_t nGuardMs,
                               int& nError) {
    auto guard = Clock::now() + std::chrono::milliseconds(nGuardMs);
    std::size_t written = 0;
    while (written < nLength) {
        ssize_t n = ::write(m_Fd, pData + written, nLength - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            nError = errno;
            return LineResult::kError;
        }
        int left = RemainingMs(guard);
        if (left == 0) {
            return LineResult::kTimeout;
        }
        LineResult polled = PollLine(POLLOUT, left, nError);
        if (polled != LineResult::kOk) {
            return polled;
        }
    }
    return LineResult::kOk;
}

void CTermiosLine::Cancel() {
    uint64_t one = 1;
    ssize_t n = ::write(m_CancelFd, &one, sizeof one);
    (void)n;
}

void CTermiosLine::ClearCancel() {
    uint64_t value;
    ssize_t n = ::read(m_CancelFd, &value, sizeof value);
    (void)n;
}

}  // namespace lumbra
