#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <string_view>

// A child process made by fork, for tests that kill a writer at a random
// moment or run a part of the program as another user. The child runs a
// function and ends with _exit, so none of the parent's exit handlers runs
// twice; what it has to say goes back through a pipe.

namespace lumbra::test {

class CForkedChild {
  public:
    // Starts body in the child. body may call Tell to send bytes to the
    // parent; its return value is sent last.
    explicit CForkedChild(const std::function<std::string(CForkedChild&)>& body) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        m_nPid = fork();
        if (m_nPid == 0) {
            close(fds[0]);
            m_hWrite = fds[1];
            Tell(body(*this));
            _exit(0);
        }
        close(fds[1]);
        m_hRead = fds[0];
    }
    ~CForkedChild() {
        if (m_nPid > 0 && !m_bReaped) {
            kill(m_nPid, SIGKILL);
            Wait();
        }
        if (m_hRead >= 0) {
            close(m_hRead);
        }
    }
    CForkedChild(const CForkedChild&) = delete;
    CForkedChild& operator=(const CForkedChild&) = delete;

    bool Started() const { return m_nPid > 0; }
    pid_t Pid() const { return m_nPid; }

    // In the child: sends text to the parent.
    void Tell(std::string_view text) {
        while (!text.empty()) {
            ssize_t n = write(m_hWrite, text.data(), text.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return;
            }
            text.remove_prefix(static_cast<size_t>(n));
        }
    }

    // In the parent: the next nBytes the child sent (fewer when it ended).
    std::string Hear(size_t nBytes) {
        std::string out;
        char buffer[4096];
        while (out.size() < nBytes) {
            size_t want = std::min(sizeof buffer, nBytes - out.size());
            ssize_t n = read(m_hRead, buffer, want);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }
    // In the parent: everything the child sends until it ends, then its end.
    std::string HearAll() { return Hear(static_cast<size_t>(-1) / 2); }

    void Kill(int nSignal = SIGKILL) { kill(m_nPid, nSignal); }
    // The wait status of the ended child.
    int Wait() {
        int status = 0;
        while (waitpid(m_nPid, &status, 0) < 0 && errno == EINTR) {
        }
        m_bReaped = true;
        return status;
    }

  private:
    pid_t m_nPid = -1;
    int m_hRead = -1;
    int m_hWrite = -1;
    bool m_bReaped = false;
};

// The user an unprivileged child runs as when the tests run as root (who
// passes every permission check).
inline constexpr uid_t kUnprivilegedId = 65534;

// Runs body in a child process without root's privileges (as kUnprivilegedId)
// and returns what it returned; as another user body runs in a child as that
// user. Files and folders body uses must be open to kUnprivilegedId.
inline std::string RunUnprivileged(const std::function<std::string()>& body) {
    CForkedChild child([&](CForkedChild&) -> std::string {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 ||
                               setuid(kUnprivilegedId) != 0)) {
            return "cannot drop root's privileges";
        }
        return body();
    });
    std::string said = child.HearAll();
    child.Wait();
    return said;
}

}  // namespace lumbra::test
