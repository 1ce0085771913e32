#pragma once

#include <string>
#include <vector>

// Runs a program to its end, for tests of the command-line front ends.

namespace lumbra::test {

struct ProcessResult {
    int m_nExitCode = -1;  // -1: killed or not started
    std::string m_Out;
    std::string m_Err;
};

// Runs path with args, extra environment entries ("NAME=value") on top of
// this process's environment, and input on its standard input (closed after
// it). Killed after nTimeoutSeconds. With interruptWhen set, the program gets
// SIGINT once its standard output contains that text.
ProcessResult RunProcess(const std::string& path, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}, const std::string& input = {},
                         int nTimeoutSeconds = 120, const std::string& interruptWhen = {});

}  // namespace lumbra::test
