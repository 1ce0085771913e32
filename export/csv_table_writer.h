#pragma once

#include <cstdio>
#include <string>

#include "export/protocol_table.h"

// The table as CSV in the dialect a spreadsheet set to Russian opens as it
// is: UTF-8 after a byte-order mark, fields separated by ";", lines ended by
// CR LF, numbers with a decimal comma (66,70: the digits as the protocol
// prints them), the time as 01.03.2006 10:15:00. A field holding ";", a
// quote, CR or LF is quoted, its quotes doubled (RFC 4180). Rows are written
// through a buffer as they come.

namespace lumbra {

class CCsvTableWriter : public IProtocolTableWriter {
  public:
    // Writes to the open descriptor fd (the export's fresh file), which the
    // caller keeps.
    explicit CCsvTableWriter(int fd);
    ~CCsvTableWriter() override;

    int Begin(const std::vector<RegisterCharacteristic>& characteristics,
              std::string& error) override;
    int Row(const ProtocolTableRow& row, std::string& error) override;
    int Finish(std::string& error) override;

  private:
    int WriteLine(std::string& error);
    void Field(const std::string& value);

    int m_hFd;
    std::string m_Buffer;
    bool m_bFirstField = true;
};

// A field as the dialect writes it (quoted when it has to be).
std::string CsvField(const std::string& value);
// A decimal number's text with a decimal comma.
std::string WithDecimalComma(std::string text);

}  // namespace lumbra
