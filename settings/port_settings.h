#pragma once

#include <vector>

#include "platform/port_setup.h"
#include "settings/settings_store.h"

// The port map between the settings store (section "Ports") and the port
// set-up: read for a listing, and the operator's checked choices written
// back, into the store and into the process's PortMap().

namespace lumbra {

// COM 1..6 as the settings make them, the defaults included.
std::vector<MappedPort> ReadMappedPorts(const CSettingsStore& settings);

// Writes each row whose choice differs from its entry (no choice: the entry
// is emptied, which reads as none) and sets PortMap() to match. Check() is
// the caller's. 1 when every write reached the file, 0 otherwise.
int WritePortSetup(CSettingsStore& settings, const CPortSetup& setup);

}  // namespace lumbra
