#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// SHA-256 of a byte string, for telling whether a stored protocol is still
// the file the register indexed, and whether a run record and a trace are
// of the protocol beside them. It is libcrypto's (the processor's own
// instructions where there are any); every digest the program keeps or
// compares comes from here. Safe to call from several threads at once.

namespace lumbra {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest Sha256(std::string_view bytes);

// The digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace lumbra
