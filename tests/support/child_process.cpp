/*
 * Runs a program with its standard streams on pipes and gives back its output, errors and exit
 * code. The shorter overload packs its arguments into ProcessOptions for the other, which spawns
 * the child, writes the input, then polls both outputs until they close or the time is up, sending
 * at most one requested signal on the way. The child is reaped last, so the exit code and the time
 * since the signal are known only then.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

extern char** environ;

namespace lumbra::test {

ProcessResult RunProcess(const std::string& path, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, const std::string& input,
                         int nTimeoutSeconds, const std::string& interruptWhen) {
    ProcessOptions options;
    options.m_Env = env;
    options.m_Input = input;
    options.m_nTimeoutSeconds = nTimeoutSeconds;
    options.m_SignalWhen = interruptWhen;
    return RunProcess(path, args, options);
}

ProcessResult RunProcess(const std::string& path, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
    using Clock = std::chrono::steady_clock;
    ProcessResult result;
    int in[2], out[2], err[2];
    // O_CLOEXEC keeps the parent's ends out of the child, which would otherwise hold its own input
    // open and never see its end. The dup2 copies on 0, 1 and 2 do not carry the flag.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

    std::vector<std::string> argStore = {path};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into argStore, so it must be complete before they are taken and stay
    // unchanged until the spawn.
    for (std::string& a : argStore) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // The extra entries take the place of inherited ones of the same name
    // (a program reads the first of two).
    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string_view entry(*e);
        // The name keeps its '=', so PATH= does not match PATHEXT=. An entry without '=' gives
        // npos + 1 = 0, an empty name, and is kept.
        std::string_view name = entry.substr(0, entry.find('=') + 1);
        bool bReplaced = !name.empty() && std::any_of(options.m_Env.begin(), options.m_Env.end(),
                                                      [&](const std::string& extra) {
                                                          return extra.starts_with(name);
                                                      });
        if (!bReplaced) {
            envStore.emplace_back(entry);
        }
    }
    envStore.insert(envStore.end(), options.m_Env.begin(), options.m_Env.end());
    std::vector<char*> envp;
    for (std::string& e : envStore) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    pid_t pid = -1;
    int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The parent now drops its copies of the child's ends; while it held out[1] or err[1], the
    // reads below would never meet the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        return result;
    }
    // A child that exits without reading its input then makes the write fail instead of ending
    // this process. The setting holds for the whole process.
    signal(SIGPIPE, SIG_IGN);
    if (!options.m_Input.empty()) {
        ssize_t n = ::write(in[1], options.m_Input.data(), options.m_Input.size());
        (void)n;
    }
    if (!options.m_bHoldInput) {
        ::close(in[1]);
        // Marks the end as closed, so it is not closed again after waitpid.
        in[1] = -1;
    }

    const auto start = Clock::now();
    auto deadline = start + std::chrono::seconds(options.m_nTimeoutSeconds);
    const bool bTimedSignal = options.m_nSignalAfterMs >= 0;
    const auto signalAt = start + std::chrono::milliseconds(options.m_nSignalAfterMs);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    bool bSignalled = false;
    Clock::time_point signalled{};
    while (open > 0) {
        const std::string& when = options.m_SignalWhen;
        // The text is sought in all the output so far, so it is found even when split between two
        // reads.
        if (!bSignalled && ((bTimedSignal && Clock::now() >= signalAt) ||
                            (!when.empty() && (result.m_Out.find(when) != std::string::npos ||
                                               result.m_Err.find(when) != std::string::npos)))) {
            kill(pid, options.m_nSignal);
            bSignalled = true;
            signalled = Clock::now();
        }
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Time is up: the output read so far is kept, and a child ended by this kill gives the
        // exit code -1.
        if (left <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        if (bTimedSignal && !bSignalled) {
            // Rounded up, since 0.4 ms cut to 0 would keep the loop spinning; not below 0, since
            // poll waits without limit on a negative time.
            auto toSignal = std::chrono::ceil<std::chrono::milliseconds>(signalAt - Clock::now());
            left = std::min<long long>(left, std::max<long long>(toSignal.count(), 0));
        }
        if (::poll(fds, 2, static_cast<int>(left)) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.m_Out : result.m_Err).append(buffer, static_cast<size_t>(n));
            } else {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the other stream can be read on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& p : fds) {
        if (p.fd >= 0) {
            ::close(p.fd);
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (bSignalled) {
        result.m_SecondsAfterSignal =
            std::chrono::duration<double>(Clock::now() - signalled).count();
    }
    // Input held open is closed only once the child has ended, so it never sees an end of input.
    if (in[1] >= 0) {
        ::close(in[1]);
    }
    result.m_nExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace lumbra::test
