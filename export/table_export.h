#pragma once

#include <string>

#include "register/protocol_register.h"

// The whole export of a register filter into one file, as `lumbra-cli archive
// export` and the register window's "Экспорт..." make it: the format's
// writer over the export's fresh file (export_file.h), the table streamed
// into it (protocol_table.h), and the file put in place only when the table
// is complete and holds at least one protocol. Paths are file-system paths
// (UTF-8 on Linux); no call shows a message.

namespace lumbra {

enum class TableFormat { kXlsx, kCsv };

// The format a file's name asks for: ".xlsx" or ".csv" at its end, in any
// case; else chosen (the file type picked in a dialog), whose suffix is then
// appended to path.
TableFormat TableFormatOfName(std::string& path, TableFormat chosen);

// Writes the protocols of filter as a table of format to target. nRows is the
// number of protocols written; with none, no file is made and a file already
// there stays as it was. 0 with error (naming the file and the system's
// reason) when the table cannot be written; the target then stays as it was.
int ExportTableFile(CProtocolRegister& reg, const RegisterFilter& filter, const std::string& target,
                    TableFormat format, int& nRows, std::string& error);

}  // namespace lumbra
