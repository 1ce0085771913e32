#pragma once

#include <string>

#include "register/protocol_register.h"

// What the register window shows of the register's answers, as UTF-8 texts:
// the cells of a protocol row and of a correction row, and the check of a
// row's file against what the register holds of it. The window formats a
// row only when it is shown, so these work on one row at a time.

namespace lumbra {

// The columns of a protocol row: saved, serial number, model, mode, surname,
// result, file.
inline constexpr int kProtocolColumns = 7;
// The columns of a correction row: corrected, user, field, old value, new
// value, previous version.
inline constexpr int kCorrectionColumns = 6;

// Where the rows come from: the archive and the archive root of the register
// that answered.
struct RegisterOrigin {
    std::string m_Archive;  // "host:/archive/root"
    std::string m_Root;     // the archive root, absolute
};

// What the file cell adds to a protocol changed outside the program.
inline constexpr const char* kChangedOutsideMark = "(изменен вне программы)";

// The text of a cell of a protocol row (nColumn below kProtocolColumns). The
// file of an entry of this archive is its path below the root; another
// bench's entry shows its archive and path, and one changed outside the
// program kChangedOutsideMark after it.
std::string ProtocolCellText(const RegisterProtocol& entry, int nColumn,
                             const RegisterOrigin& origin);
// The field of an acceptance of a protocol changed outside the program,
// which keeps no previous version.
inline constexpr const char* kAcceptedShown = "Принят как есть";

// The text of a cell of a correction row (nColumn below kCorrectionColumns).
std::string CorrectionCellText(const CorrectionEntry& entry, int nColumn,
                               const RegisterOrigin& origin);

enum class ProtocolFileState {
    kAsHeld,   // the file is as the register holds it, or cannot be checked here
    kChanged,  // the file's size or time changed: the entry now holds what it says
    kGone,     // the file is no longer in the archive
};

// Checks the file of an entry as the register's find takes in changes made
// behind its back: a file of the same size and time is as held; one whose
// size or time differ is read again (its entry is to be indexed anew); one
// that cannot be read stands as held; one that is gone is gone, unless the
// archive root itself is not there (a share not mounted), whose entries
// stand as held. Another bench's entry cannot be checked here. A changed
// entry keeps its time of saving.
ProtocolFileState CheckProtocolFile(RegisterProtocol& entry, const RegisterOrigin& origin);

}  // namespace lumbra
