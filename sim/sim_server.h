#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/hm21_device.h"
#include "sim/pty_line.h"
#include "sim/rg40_device.h"
#include "sim/sim_scenario.h"
#include "sim/sim_trace.h"

// Serves the two simulated devices on their pseudo-terminals, one thread per
// line: what the program writes is fed to the device, each answer goes out in
// one write (or in two with the pause a scenario asks for). The devices share
// one lock, since the calculator's values follow what the stand was told.

namespace lumbra {

struct SimServeOptions {
    std::string m_LinkDir;    // empty: no links; else DIR/HM21 and DIR/RG40
    std::string m_TracePath;  // empty: no trace
    bool m_bPace = false;     // answers take their time on the line, 11 bits a byte
};

class CSimServer {
  public:
    explicit CSimServer(const CScenario& scenario);
    ~CSimServer();
    CSimServer(const CSimServer&) = delete;
    CSimServer& operator=(const CSimServer&) = delete;

    // Opens both lines (and links and trace) and starts serving. 1 on
    // success; 0 with the reason, nothing left running.
    int Start(const SimServeOptions& options, std::string& errorText);
    // Stops serving and closes the lines; safe to call more than once.
    void Stop();
    // What a scenario's vanish does, called on the serving thread (the
    // program ends the process there); unset, both lines go silent.
    void SetOnVanish(std::function<void()> onVanish) { m_OnVanish = std::move(onVanish); }

    const std::string& Hm21Path() const { return m_Lines[0].SlavePath(); }
    const std::string& Rg40Path() const { return m_Lines[1].SlavePath(); }

  private:
    void Serve(int nLine);
    void Send(int nLine, const SimEvent& answer);
    bool WriteAll(int fd, const uint8_t* p, std::size_t n);
    bool Sleep(int nMs);  // false when stopping
    SimEvents Feed(int nLine, const uint8_t* p, std::size_t n);

    std::mutex m_DeviceMutex;
    CRg40Device m_Rg40;
    CHm21Device m_Hm21;
    CPtyLine m_Lines[2];
    CSimTrace m_Trace;
    bool m_bPace = false;
    std::size_t m_nRequestBytes[2] = {0, 0};  // the last request of each line, for pacing
    int m_StopPipe[2] = {-1, -1};
    std::vector<std::thread> m_Threads;
    std::function<void()> m_OnVanish;
};

}  // namespace lumbra
