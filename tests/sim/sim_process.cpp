/*
 * Runs the simulator as a child process and speaks to it over its pseudo-terminals. CSimProcess
 * spawns it, learns the two device paths from its stdout and later ends and reaps it, while RunSim
 * collects the output of a run that ends by itself. CSlaveLine opens one path in the program's
 * manner and does its non-blocking reads and writes through poll. The hex helpers at the end build
 * the frames sent and expected.
 */
#include "tests/sim/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace lumbra::test {
namespace {

// Returns the child's pid, or -1. Once the pipes exist, the caller owns the read ends handed back,
// even if the start itself failed.
pid_t Spawn(const std::vector<std::string>& args, int* pOut, int* pErr) {
    std::vector<std::string> all = {LUMBRA_SIM_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, so that vector must be complete before this loop and
    // outlive the spawn.
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int out[2], err[2];
    // Close-on-exec keeps the pipe ends out of the child, apart from the copies that dup2 puts on
    // 1 and 2.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    // While the parent held a write end open, ReadAll would never see the end of the output.
    close(out[1]);
    close(err[1]);
    *pOut = out[0];
    if (pErr != nullptr) {
        *pErr = err[0];
    } else {
        close(err[0]);
    }
    return pid;
}

// Reads a line from fd, waiting up to nWaitMs.
bool ReadLine(int fd, std::string& line, int nWaitMs) {
    line.clear();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nWaitMs);
    for (;;) {
        // The deadline covers the whole line, so the wait shrinks with each byte. Reading single
        // bytes leaves whatever follows the newline in the pipe.
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) {
            return false;
        }
        char c;
        if (read(fd, &c, 1) != 1) {
            return false;
        }
        if (c == '\n') {
            return true;
        }
        line += c;
    }
}

std::string ReadAll(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        s.append(buf, static_cast<std::size_t>(n));
    }
    return s;
}

}  // namespace

CSimProcess::CSimProcess(const std::vector<std::string>& args) {
    m_Pid = Spawn(args, &m_Out, nullptr);
    std::string line;
    // Takes at most two lines, in either order, with up to 10 s for each; the prefix of 5
    // characters is cut off.
    for (int i = 0; i < 2 && m_Pid > 0 && ReadLine(m_Out, line, 10000); ++i) {
        if (line.rfind("HM21 ", 0) == 0) {
            m_Hm21 = line.substr(5);
        } else if (line.rfind("RG40 ", 0) == 0) {
            m_Rg40 = line.substr(5);
        }
    }
}

CSimProcess::~CSimProcess() {
    Terminate();
    if (m_Out >= 0) {
        close(m_Out);
    }
}

// Gives the exit status, or 128 plus the signal number. After 500 waits of 10 ms it kills the
// child and returns -1. Clearing m_Pid makes a repeated call, such as the destructor's, do
// nothing.
int CSimProcess::Terminate() {
    if (m_Pid <= 0) {
        return -1;
    }
    kill(m_Pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500; ++i) {
        if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
            m_Pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(m_Pid, SIGKILL);
    waitpid(m_Pid, &status, 0);
    m_Pid = -1;
    return -1;
}

int RunSim(const std::vector<std::string>& args, std::string& out, std::string& err) {
    int o = -1, e = -1;
    pid_t pid = Spawn(args, &o, &e);
    if (pid <= 0) {
        return -1;
    }
    // Both pipes are small; read stderr on a helper thread to avoid a stall.
    std::thread t([&] { err = ReadAll(e); });
    out = ReadAll(o);
    // err and the descriptor e belong to the helper thread until it is joined.
    t.join();
    close(o);
    close(e);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

CSlaveLine::CSlaveLine(const std::string& path) {
    m_Fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    // As the program opens its port: exclusive, released again before close.
    if (m_Fd >= 0 && (ioctl(m_Fd, TIOCEXCL) != 0 || flock(m_Fd, LOCK_EX | LOCK_NB) != 0)) {
        close(m_Fd);
        m_Fd = -1;
    }
    if (m_Fd >= 0) {
        termios tio{};
        tcgetattr(m_Fd, &tio);
        // Without raw mode the terminal layer would echo bytes and translate the CR in the frames.
        cfmakeraw(&tio);
        tcsetattr(m_Fd, TCSANOW, &tio);
        // Drops bytes left over from an earlier opening.
        tcflush(m_Fd, TCIOFLUSH);
    }
}

CSlaveLine::~CSlaveLine() {
    if (m_Fd >= 0) {
        // Exclusive mode belongs to the terminal and can outlast this descriptor, whereas closing
        // it releases the flock.
        ioctl(m_Fd, TIOCNXCL);
        close(m_Fd);
    }
}

// The descriptor does not block, so a write may take only part of the bytes; the loop waits for
// room and goes on from there.
void CSlaveLine::Write(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(m_Fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else {
            pollfd p{m_Fd, POLLOUT, 0};
            poll(&p, 1, 100);
        }
    }
}

// Waits nWaitMs for the first bytes, then returns once nQuietMs pass without more. Empty means
// that nothing came.
Bytes CSlaveLine::Read(int nWaitMs, int nQuietMs) {
    Bytes out;
    int wait = nWaitMs;
    for (;;) {
        pollfd p{m_Fd, POLLIN, 0};
        if (poll(&p, 1, wait) <= 0 || (p.revents & POLLIN) == 0) {
            return out;
        }
        uint8_t buf[2048];
        ssize_t n = read(m_Fd, buf, sizeof buf);
        if (n <= 0) {
            return out;
        }
        out.insert(out.end(), buf, buf + n);
        wait = nQuietMs;
    }
}

bool CSlaveLine::HungUp(int nWaitMs) {
    pollfd p{m_Fd, POLLIN, 0};
    // poll reports POLLHUP unasked, but unread input also ends the wait, so read pending answers
    // first.
    return poll(&p, 1, nWaitMs) > 0 && (p.revents & POLLHUP) != 0;
}

Bytes FromHex(const std::string& hex) {
    Bytes out;
    std::istringstream in(hex);
    std::string tok;
    while (in >> tok) {
        out.push_back(static_cast<uint8_t>(std::strtoul(tok.c_str(), nullptr, 16)));
    }
    return out;
}

// The CRC covers only the body, not the lead-in FF FF.
Bytes Request(const std::string& hexAfterLeadIn) {
    Bytes out = {0xFF, 0xFF};
    Bytes body = WithCrc(FromHex(hexAfterLeadIn));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes AnswerOf(const std::string& hex) {
    return WithCrc(FromHex(hex));
}

}  // namespace lumbra::test
