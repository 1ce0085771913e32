#pragma once

#include <string>

#include "register/protocol_register.h"

// What the register holds of one protocol file, read from the file itself and
// from its run record beside it (report_companions.h) where there is one.
// The serial number and the surname always come from the protocol, which a
// correction changes and its record not; the model, the result and the
// elements come from the record, and from the protocol's own header and its
// struck-out values when there is none (an older archive).

namespace lumbra {

// Fills every field of entry but the archive and the time of saving, for the
// file at path that lies at relative in the archive. Returns 0 with the errno
// value in nError when the file cannot be read.
int ReadProtocolFacts(const std::string& path, const std::string& relative, RegisterProtocol& entry,
                      int& nError);

// The file's size and modification time (ns); 0 when it is gone.
int FileStamp(const std::string& path, int64_t& nSize, int64_t& nMtimeNs);

}  // namespace lumbra
