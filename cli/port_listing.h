#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/port_setup.h"

// lumbra-cli ports: the port map and the serial devices, for an operator who
// maps COM 1 and COM 2 to the adapters plugged in.

namespace lumbra {

// Writes the port map, then one block per device: the devices given, or
// (none given) the system's serial devices and every device the settings
// name.
void ListPorts(const std::string& settingsPath, const std::vector<MappedPort>& map,
               const std::vector<std::string>& paths, std::FILE* pOut);

}  // namespace lumbra
