/*
 * Turns a port number into a device path, taking a stored override first and computing the default
 * otherwise, all on one mutex-guarded map shared by the process.
 */
#include "platform/port_map.h"

namespace lumbra {

std::string CPortMap::DefaultPath(int nPort) {
    return "/dev/ttyS" + std::to_string(nPort - 1);
}

std::string CPortMap::DevicePath(int nPort) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Paths.find(nPort);
    // Returned by value: the copy is made under the lock, so a later SetDevicePath() or Reset()
    // cannot touch it.
    return it != m_Paths.end() ? it->second : DefaultPath(nPort);
}

void CPortMap::SetDevicePath(int nPort, const std::string& path) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Paths[nPort] = path;
}

void CPortMap::Reset() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Paths.clear();
}

CPortMap& PortMap() {
    static CPortMap map;
    return map;
}

}  // namespace lumbra
