/*
 * Writes each trace line to one file shared by concurrent callers, stamped with the monotonic
 * seconds since the object was constructed; until Open succeeds, Line does nothing.
 */
#include "sim/sim_trace.h"

#include <cerrno>
#include <cstring>

namespace lumbra {

CSimTrace::CSimTrace() : m_Start(std::chrono::steady_clock::now()) {}

CSimTrace::~CSimTrace() {
    if (m_pFile != nullptr) {
        std::fclose(m_pFile);
    }
}

int CSimTrace::Open(const std::string& path, std::string& errorText) {
    m_pFile = std::fopen(path.c_str(), "w");
    if (m_pFile == nullptr) {
        errorText = "cannot write the trace " + path + ": " + std::strerror(errno);
        return 0;
    }
    return 1;
}

void CSimTrace::Line(const char* device, const char* what, const std::vector<uint8_t>& bytes,
                     const std::string& text) {
    if (m_pFile == nullptr) {
        return;
    }
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Start).count();
    std::string line;
    char head[64];
    std::snprintf(head, sizeof head, "%.6f %s %s", t, device, what);
    line = head;
    for (uint8_t b : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b);
        line += hex;
    }
    if (!text.empty()) {
        // With bytes 01 03 and text "split" the line ends in "01 03 | split"; without bytes a
        // single space precedes the text.
        line += bytes.empty() ? " " : " | ";
        line += text;
    }
    line += '\n';
    // The line is complete before the lock is taken, so the mutex covers just the write and flush,
    // and two threads' lines cannot interleave.
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::fputs(line.c_str(), m_pFile);
    std::fflush(m_pFile);
}

}  // namespace lumbra
