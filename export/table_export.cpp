/*
 * Settles the table format from a file name and runs one export. ExportTableFile creates the fresh
 * file, streams the filtered protocols through the chosen writer and commits last, so every
 * earlier return leaves the target untouched.
 */
#include "export/table_export.h"

#include <memory>

#include "export/csv_table_writer.h"
#include "export/export_file.h"
#include "export/protocol_table.h"
#include "export/xlsx_table_writer.h"

namespace lumbra {

namespace {

// Only text is folded to lower case, so suffix must already be lower case.
bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = text[text.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != suffix[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

// A known ending beats chosen: "a.XLSX" with kCsv gives kXlsx, while "a.txt" with kCsv becomes
// "a.txt.csv".
TableFormat TableFormatOfName(std::string& path, TableFormat chosen) {
    if (EndsWithNoCase(path, ".xlsx")) {
        return TableFormat::kXlsx;
    }
    if (EndsWithNoCase(path, ".csv")) {
        return TableFormat::kCsv;
    }
    path += chosen == TableFormat::kXlsx ? ".xlsx" : ".csv";
    return chosen;
}

int ExportTableFile(CProtocolRegister& reg, const RegisterFilter& filter, const std::string& target,
                    TableFormat format, int& nRows, std::string& error) {
    nRows = 0;
    CExportFile file;
    if (!file.Create(target, error)) {
        return 0;
    }
    // Declared after file, so destroyed before it, while the descriptor is still held.
    std::unique_ptr<IProtocolTableWriter> writer;
    if (format == TableFormat::kCsv) {
        writer = std::make_unique<CCsvTableWriter>(file.Descriptor());
    } else {
        writer = std::make_unique<CXlsxTableWriter>(file.FreshPath());
    }
    if (!ExportProtocolTable(reg, filter, *writer, nRows, error)) {
        return 0;
    }
    // Nothing matched: the fresh file goes with file.
    return nRows == 0 || file.Commit(error);
}

}  // namespace lumbra
