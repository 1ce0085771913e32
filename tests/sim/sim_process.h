#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/pty_peer.h"

// Test helpers: the real lumbra-sim process, and the program's end of one of
// its lines (the slave, opened raw as the program opens its serial port).

namespace lumbra::test {

class CSimProcess {
  public:
    // Starts lumbra-sim with the arguments and waits for its two path lines.
    explicit CSimProcess(const std::vector<std::string>& args);
    ~CSimProcess();
    CSimProcess(const CSimProcess&) = delete;
    CSimProcess& operator=(const CSimProcess&) = delete;

    bool Ready() const { return !m_Hm21.empty() && !m_Rg40.empty(); }
    const std::string& Hm21Path() const { return m_Hm21; }
    const std::string& Rg40Path() const { return m_Rg40; }
    // Sends SIGTERM and returns the exit status (-1 if it did not exit).
    int Terminate();

  private:
    pid_t m_Pid = -1;
    int m_Out = -1;
    std::string m_Hm21;
    std::string m_Rg40;
};

// Runs lumbra-sim to its end; returns the exit status and what it printed.
int RunSim(const std::vector<std::string>& args, std::string& out, std::string& err);

class CSlaveLine {
  public:
    explicit CSlaveLine(const std::string& path);
    ~CSlaveLine();
    CSlaveLine(const CSlaveLine&) = delete;
    CSlaveLine& operator=(const CSlaveLine&) = delete;

    bool IsOpen() const { return m_Fd >= 0; }
    void Write(const Bytes& bytes);
    // One answer block: what arrives until the line is quiet for nQuietMs
    // after the first byte; empty when nothing comes within nWaitMs.
    Bytes Read(int nWaitMs = 1000, int nQuietMs = 60);
    // Whether the far end hangs up within nWaitMs.
    bool HungUp(int nWaitMs);
    Bytes Ask(const Bytes& request, int nWaitMs = 1000) {
        Write(request);
        return Read(nWaitMs);
    }

  private:
    int m_Fd = -1;
};

// Parses "01 03 3F" into bytes.
Bytes FromHex(const std::string& hex);
// FF FF, then the bytes with their CRC: a calculator request.
Bytes Request(const std::string& hexAfterLeadIn);
// The bytes with their CRC: a calculator answer.
Bytes AnswerOf(const std::string& hex);
// The calculator's answer to a write it accepted.
inline const Bytes kAck = AnswerOf("00 10 00");

}  // namespace lumbra::test
