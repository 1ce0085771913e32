/*
 * Renders the protocol table as CSV text, gathered in a buffer and written to the descriptor in
 * blocks. Field puts the separator before every field but the first of a line, and WriteLine
 * closes the line and resets the flag that tells them apart. Begin has to come first, since it
 * starts the buffer anew, and Finish last, since it writes what is left.
 */
#include "export/csv_table_writer.h"

#include "export/export_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumbra {

namespace {

// The buffer is written out once it holds this much.
constexpr size_t kFlushBytes = 1 << 16;

}  // namespace

std::string CsvField(const std::string& value) {
    if (value.find_first_of(";\"\r\n") == std::string::npos) {
        return value;
    }
    std::string quoted = "\"";
    for (char c : value) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

std::string WithDecimalComma(std::string text) {
    for (char& c : text) {
        if (c == '.') {
            c = ',';
        }
    }
    return text;
}

CCsvTableWriter::CCsvTableWriter(int fd) : m_hFd(fd) {}

CCsvTableWriter::~CCsvTableWriter() = default;

void CCsvTableWriter::Field(const std::string& value) {
    if (!m_bFirstField) {
        m_Buffer += ';';
    }
    m_bFirstField = false;
    m_Buffer += CsvField(value);
}

int CCsvTableWriter::WriteLine(std::string& error) {
    m_Buffer += "\r\n";
    m_bFirstField = true;
    // Finish serves here as the flush in mid-table: below 65536 bytes nothing is written and the
    // line counts as done, so a write error may show only at a later line or at the end.
    return m_Buffer.size() < kFlushBytes || Finish(error);
}

int CCsvTableWriter::Begin(const std::vector<RegisterCharacteristic>& characteristics,
                           std::string& error) {
    m_Buffer = "\xEF\xBB\xBF";
    for (const std::string& heading : ProtocolFactHeadings()) {
        Field(heading);
    }
    for (const RegisterCharacteristic& characteristic : characteristics) {
        Field(ValueHeading(characteristic));
        Field(VerdictHeading(characteristic));
    }
    return WriteLine(error);
}

int CCsvTableWriter::Row(const ProtocolTableRow& row, std::string& error) {
    const RegisterProtocol& p = row.m_Protocol;
    TableTime t;
    char time[32];
    if (TableTimeOf(p.m_SavedAt, t)) {
        std::snprintf(time, sizeof time, "%02d.%02d.%04d %02d:%02d:%02d", t.m_nDay, t.m_nMonth,
                      t.m_nYear, t.m_nHour, t.m_nMinute, t.m_nSecond);
        Field(time);
    } else {
        Field(p.m_SavedAt);
    }
    // From here the fields follow the order of ProtocolFactHeadings, then come a value and a
    // verdict for each cell. A missing cell still gives two empty fields, or later columns would
    // shift left.
    Field(p.m_Serial);
    Field(p.m_nModel ? std::to_string(*p.m_nModel) : "");
    Field(ModeText(p.m_Mode));
    Field(p.m_Surname);
    Field(ResultText(p.m_Result));
    Field(row.m_File);
    for (const std::optional<RegisterElement>& cell : row.m_Cells) {
        // Only a number gets the comma, so a dot in a text value stays.
        Field(!cell ? "" : cell->m_Number ? WithDecimalComma(cell->m_Value) : cell->m_Value);
        Field(cell ? VerdictShown(cell->m_Verdict) : "");
    }
    return WriteLine(error);
}

int CCsvTableWriter::Finish(std::string& error) {
    int nError = 0;
    if (!WriteWhole(m_hFd, m_Buffer, nError)) {
        error = std::string("CSV: ") + std::strerror(nError);
        return 0;
    }
    m_Buffer.clear();
    return 1;
}

}  // namespace lumbra
