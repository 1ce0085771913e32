/*
 * Takes in loopback connections on a thread of its own and leaves them unanswered, so that a
 * client's time-out can be tested. The socket listens before the thread starts, and the thread is
 * joined before any descriptor is closed.
 */
#include "tests/support/silent_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace lumbra::test {

CSilentListener::CSilentListener() {
    m_nListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which lets the system choose; getsockname then reads back its choice.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof address;
    if (m_nListener < 0 || bind(m_nListener, reinterpret_cast<sockaddr*>(&address), nLength) != 0 ||
        listen(m_nListener, 16) != 0 ||
        getsockname(m_nListener, reinterpret_cast<sockaddr*>(&address), &nLength) != 0) {
        throw std::runtime_error("the silent listener cannot listen");
    }
    m_nPort = ntohs(address.sin_port);
    m_Thread = std::thread([this] {
        while (!m_bStop) {
            pollfd ready{m_nListener, POLLIN, 0};
            // The short wait lets the loop notice m_bStop within about 20 ms, where a blocking
            // accept could keep the join waiting.
            if (poll(&ready, 1, 20) == 1) {
                int nAccepted = accept4(m_nListener, nullptr, nullptr, SOCK_CLOEXEC);
                if (nAccepted >= 0) {
                    // Kept open, because closing it would end the client's wait early.
                    m_Accepted.push_back(nAccepted);
                }
            }
        }
    });
}

CSilentListener::~CSilentListener() {
    m_bStop = true;
    m_Thread.join();
    for (int nAccepted : m_Accepted) {
        close(nAccepted);
    }
    close(m_nListener);
}

std::string CSilentListener::ConnectionString(int nTimeoutSeconds) const {
    return "host=127.0.0.1 port=" + std::to_string(m_nPort) +
           " dbname=x connect_timeout=" + std::to_string(nTimeoutSeconds);
}

}  // namespace lumbra::test
