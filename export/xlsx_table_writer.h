#pragma once

#include <memory>
#include <string>

#include "export/protocol_table.h"

// The table as an XLSX workbook of one sheet "Протоколы", through
// libxlsxwriter in its constant-memory mode (a row goes to the disk when the
// next begins, so a sheet of any length takes the memory of one row). The
// time of saving is a date cell (dd.mm.yyyy hh:mm:ss), the model and every
// value that is a number are number cells, the rest text; the heading row is
// bold and frozen and carries an auto-filter over the whole table; a value out
// of its allowed range and its verdict have a red fill.

namespace lumbra {

class CXlsxTableWriter : public IProtocolTableWriter {
  public:
    // Writes the workbook to path (the export's fresh file) when finished.
    explicit CXlsxTableWriter(std::string path);
    ~CXlsxTableWriter() override;

    int Begin(const std::vector<RegisterCharacteristic>& characteristics,
              std::string& error) override;
    int Row(const ProtocolTableRow& row, std::string& error) override;
    int Finish(std::string& error) override;

  private:
    struct Book;
    std::string m_Path;
    std::unique_ptr<Book> m_pBook;
};

}  // namespace lumbra
