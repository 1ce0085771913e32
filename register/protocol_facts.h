#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "register/protocol_register.h"

// What the register holds of one protocol file, read from the file itself and
// from its run record beside it (report_companions.h) where there is one.
// The serial number and the surname always come from the protocol, which a
// correction changes and its record not; the model, the result and the
// elements come from the record, and from the protocol's own header and its
// struck-out values when there is none (an older archive). Each element
// keeps its value's number, and the allowed range the record gives it; one
// the record gives none, and every element of a protocol without a record,
// takes the catalogue's range for the model and operation.

namespace lumbra {

// Fills every field of entry but the archive and the time of saving, for the
// file at path that lies at relative in the archive. Returns 0 with the errno
// value in nError when the file cannot be read. bRecordThere false says that
// the file's folder holds no run record of it (the walk read the folder's
// names), so none is looked for.
int ReadProtocolFacts(const std::string& path, const std::string& relative, RegisterProtocol& entry,
                      int& nError, bool bRecordThere = true);

// The number of a value's text: a decimal number as a whole (spaces around it
// aside), finite; nullopt for any other text, the empty one included.
std::optional<double> NumberOfValueText(std::string_view text);

// The file's size and modification time (ns); 0 when it is gone.
int FileStamp(const std::string& path, int64_t& nSize, int64_t& nMtimeNs);

}  // namespace lumbra
