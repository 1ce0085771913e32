#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

// The frame trace: one line per frame in or out, and per note, e.g.
//
//     0.012345 HM21 RX FF FF 01 03 3F F9 00 00 99 EF
//     0.012410 HM21 TX 01 03 10 48 4D 32 31 ...
//     1.204000 RG40 NOTE no answer (scenario fault)
//
// seconds since the simulator started (monotonic clock), the device, RX (a
// request taken in), TX (bytes written; a split answer is two TX lines with a
// PAUSE line between), DROP (bytes thrown away, with the reason) or NOTE.

namespace lumbra {

class CSimTrace {
  public:
    CSimTrace();
    ~CSimTrace();
    CSimTrace(const CSimTrace&) = delete;
    CSimTrace& operator=(const CSimTrace&) = delete;

    // Opens (truncates) the trace file. 1 or 0 with the reason.
    int Open(const std::string& path, std::string& errorText);
    bool IsOpen() const { return m_pFile != nullptr; }

    void Line(const char* device, const char* what, const std::vector<uint8_t>& bytes,
              const std::string& text = {});

  private:
    std::mutex m_Mutex;
    std::FILE* m_pFile = nullptr;
    std::chrono::steady_clock::time_point m_Start;
};

}  // namespace lumbra
