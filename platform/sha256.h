#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// SHA-256 of a byte string, for telling whether a stored protocol is still
// the file the register indexed, and whether a run record and a trace are
// of the protocol beside them. Nothing else the program links computes it,
// and the algorithm is short and fixed, so it is kept here.

namespace lumbra {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest Sha256(std::string_view bytes);

// The digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace lumbra
