#pragma once

#include <signal.h>

#include <string>
#include <vector>

// Runs a program to its end, for tests of the command-line front ends.

namespace lumbra::test {

struct ProcessResult {
    int m_nExitCode = -1;  // -1: killed or not started
    std::string m_Out;
    std::string m_Err;
    // Seconds from the signal of ProcessOptions to the program's end; -1 when
    // no signal was sent.
    double m_SecondsAfterSignal = -1;
};

struct ProcessOptions {
    std::vector<std::string> m_Env;  // "NAME=value" on top of this process's environment
    std::string m_Input;             // written to standard input
    // Standard input stays open (and silent after m_Input) until the program
    // ends, as a terminal nobody types on; otherwise it is closed after m_Input.
    bool m_bHoldInput = false;
    int m_nTimeoutSeconds = 120;  // then the program is killed
    // Once standard output or standard error contains this text, or once
    // m_nSignalAfterMs have passed since the start (when not negative), the
    // program gets m_nSignal (once).
    std::string m_SignalWhen;
    int m_nSignalAfterMs = -1;
    int m_nSignal = SIGINT;
};

ProcessResult RunProcess(const std::string& path, const std::vector<std::string>& args,
                         const ProcessOptions& options);

// Runs path with args, extra environment entries ("NAME=value") on top of
// this process's environment, and input on its standard input (closed after
// it). Killed after nTimeoutSeconds. With interruptWhen set, the program gets
// SIGINT once its output contains that text.
ProcessResult RunProcess(const std::string& path, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}, const std::string& input = {},
                         int nTimeoutSeconds = 120, const std::string& interruptWhen = {});

}  // namespace lumbra::test
