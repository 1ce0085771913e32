#pragma once

#include <string>

#include "register/protocol_register.h"

// Where a found entry's protocol lies. A register may hold the entries of
// several benches' archives (one PostgreSQL database for a workshop); only
// this bench's archive lies below its own archive root, so only its files can
// be opened or corrected here.

namespace lumbra {

// True when the entry is of the archive the register was opened for.
bool IsOfThisArchive(const CProtocolRegister& reg, const RegisterProtocol& entry);

// The entry's file below the archive root for this archive's entries;
// "host:/root/relative path" (the other archive and its path) for another's.
std::string EntryPath(const CProtocolRegister& reg, const RegisterProtocol& entry);

}  // namespace lumbra
