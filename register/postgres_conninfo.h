#pragma once

#include <map>
#include <optional>
#include <string>

// The connection string that the register hands to libpq, made from the
// setting Register. Pure functions over libpq's own reading of the string, so
// that what is added is in the form the string already has.

namespace lumbra {

// The seconds a connection to the PostgreSQL server waits for the server
// before it gives up, where the connection string names no connect_timeout
// of its own. Without one libpq waits for the system's TCP time-out (minutes)
// on a server that is down or a network that drops the packets, and the
// command or the window that needs the register waits with it.
inline constexpr int kPostgresConnectTimeoutSeconds = 10;

// The options a connection string sets, by keyword (only those it names, no
// defaults); nullopt when libpq cannot read the string (or cannot be loaded:
// register/pq_library.h).
std::optional<std::map<std::string, std::string>> ConnectionOptions(const std::string& connection);

// connection itself when it names a connect_timeout (or cannot be read);
// otherwise connection with connect_timeout=kPostgresConnectTimeoutSeconds
// added: as one more key=value pair, or as one more query parameter of a
// "postgresql://" URI. Every other option keeps its value.
std::string WithDefaultConnectTimeout(const std::string& connection);

}  // namespace lumbra
