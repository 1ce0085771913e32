#pragma once

#include <map>
#include <mutex>
#include <string>

// Serial port numbers (1-based, as the operator picks them: COM 1 to COM 6)
// map to device paths. Number n defaults to /dev/ttyS<n-1>; the settings
// store (section "Ports", keys COM1..COM6) and the headless runner override
// entries. One map serves the process; it is thread-safe.

namespace lumbra {

class CPortMap {
  public:
    static constexpr int kListedPorts = 6;

    std::string DevicePath(int nPort) const;
    void SetDevicePath(int nPort, const std::string& path);
    // Forgets every override.
    void Reset();

    static std::string DefaultPath(int nPort);

  private:
    mutable std::mutex m_Mutex;
    std::map<int, std::string> m_Paths;
};

CPortMap& PortMap();

}  // namespace lumbra
