/*
 * Lists the mapped ports from the store, with defaults filled in, and carries the operator's
 * choices back into the store and the running process's map.
 */
#include "settings/port_settings.h"

#include "platform/port_map.h"

namespace lumbra {

std::vector<MappedPort> ReadMappedPorts(const CSettingsStore& settings) {
    std::vector<MappedPort> map;
    for (int n = 1; n <= CPortMap::kListedPorts; ++n) {
        const std::string path = settings.ReadPortPath(n);
        map.push_back(MappedPort{n, path.empty() ? CPortMap::DefaultPath(n) : path, !path.empty()});
    }
    return map;
}

int WritePortSetup(CSettingsStore& settings, const CPortSetup& setup) {
    int nResult = 1;
    for (int n = 1; n <= CPortSetup::kRows; ++n) {
        const std::string& chosen = setup.Chosen(n);
        // A failed write is remembered but does not stop the rows after it.
        if (chosen != setup.Entry(n) && settings.WritePortPath(n, chosen) == 0) {
            nResult = 0;
        }
        // Set for every row, even one left unwritten or whose write failed.
        PortMap().SetDevicePath(n, chosen.empty() ? CPortMap::DefaultPath(n) : chosen);
    }
    return nResult;
}

}  // namespace lumbra
