#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// A server that does not answer: a listener of the test's own on 127.0.0.1
// (a port the system picks) that accepts every connection and never sends a
// byte, until it is destroyed. A client's connect succeeds; whatever waits
// for the server's first word waits until its own time-out.

namespace lumbra::test {

class CSilentListener {
  public:
    CSilentListener();
    ~CSilentListener();
    CSilentListener(const CSilentListener&) = delete;
    CSilentListener& operator=(const CSilentListener&) = delete;

    int Port() const { return m_nPort; }
    // A PostgreSQL connection string naming it, with the connect time-out
    // given (seconds).
    std::string ConnectionString(int nTimeoutSeconds) const;

  private:
    int m_nListener = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::vector<int> m_Accepted;  // the accepting thread's
    std::thread m_Thread;
};

}  // namespace lumbra::test
