/*
 * Plays the far device on the master side of a pseudo-terminal and builds and prints the frames
 * tests exchange over it. The constructor opens both sides and sets the line raw before a test can
 * hand out the slave path. The master is non-blocking, so writing and reading wait in poll
 * instead: a write retries until all its bytes are taken, while the reads return what they have
 * when their time runs out.
 */
#include "tests/support/pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace lumbra::test {
namespace {

uint16_t ModbusCrc(const Bytes& bytes) {
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<uint16_t>(crc >> 1);
        }
    }
    // No bytes at all leave the start value, 0xFFFF.
    return crc;
}

}  // namespace

CPtyPeer::CPtyPeer() {
    m_Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_Master < 0 || grantpt(m_Master) != 0 || unlockpt(m_Master) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    char name[128];
    if (ptsname_r(m_Master, name, sizeof name) != 0) {
        throw std::runtime_error("no pseudo-terminal name");
    }
    m_SlavePath = name;
    m_SpareSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    tcgetattr(m_SpareSlave, &tio);
    // Without raw mode the terminal would echo the program's input back to the master, translate
    // carriage returns and hold bytes until a line end. The settings belong to the terminal, so
    // they are in force when the program opens the slave later.
    cfmakeraw(&tio);
    tcsetattr(m_SpareSlave, TCSANOW, &tio);
    fcntl(m_Master, F_SETFL, fcntl(m_Master, F_GETFL) | O_NONBLOCK);
}

CPtyPeer::~CPtyPeer() {
    CloseMaster();
    if (m_SpareSlave >= 0) {
        ::close(m_SpareSlave);
    }
}

void CPtyPeer::CloseMaster() {
    if (m_Master >= 0) {
        ::close(m_Master);
        // Lets the destructor call this again after a test has. From here on Write throws, and the
        // reads come back empty once their wait is over, as poll ignores a negative descriptor.
        m_Master = -1;
    }
}

void CPtyPeer::Write(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(m_Master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            throw std::runtime_error("pty write failed");
        } else {
            pollfd p{m_Master, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
}

Bytes CPtyPeer::Read(int nWaitMs, int nQuietMs) {
    Bytes out;
    int wait = nWaitMs;
    for (;;) {
        pollfd p{m_Master, POLLIN, 0};
        int n = ::poll(&p, 1, wait);
        if (n <= 0 || (p.revents & POLLIN) == 0) {
            return out;
        }
        uint8_t buf[4096];
        ssize_t got = ::read(m_Master, buf, sizeof buf);
        if (got <= 0) {
            return out;
        }
        out.insert(out.end(), buf, buf + got);
        // Each chunk restarts the short wait: with 500 and 30, chunks at 200 ms and 220 ms are
        // returned together at about 250 ms.
        wait = nQuietMs;
    }
}

Bytes CPtyPeer::ReadExactly(std::size_t n, int nWaitMs) {
    Bytes out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nWaitMs);
    while (out.size() < n) {
        // Counted afresh each round against one deadline, so bytes that trickle in cannot stretch
        // the wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            break;
        }
        pollfd p{m_Master, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0 || (p.revents & POLLIN) == 0) {
            break;
        }
        uint8_t buf[1024];
        // The cap leaves bytes beyond n in the terminal for the next read.
        ssize_t got = ::read(m_Master, buf, std::min(sizeof buf, n - out.size()));
        if (got <= 0) {
            break;
        }
        out.insert(out.end(), buf, buf + got);
    }
    return out;
}

std::string Hex(const Bytes& bytes) {
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, "%02X", bytes[i]);
        if (i > 0) {
            s += ' ';
        }
        s += b;
    }
    return s;
}

Bytes WithCrc(Bytes bytes) {
    uint16_t crc = ModbusCrc(bytes);
    // The low byte goes first: 01 03 00 00 00 0A has the CRC 0xCDC5 and so ends in C5 CD.
    bytes.push_back(static_cast<uint8_t>(crc & 0xFF));
    bytes.push_back(static_cast<uint8_t>(crc >> 8));
    return bytes;
}

}  // namespace lumbra::test
