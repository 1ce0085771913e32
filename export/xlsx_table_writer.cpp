/*
 * Turns a stream of protocol rows into a one-sheet workbook with libxlsxwriter. Begin must come
 * first, since it makes the workbook, the shared formats and the heading row; Row then adds one
 * line per protocol, and Finish sets the filter and closes the workbook. The three share a Book,
 * whose row counter and last column place each cell and bound the filter. Each returns 1, or 0
 * with error filled.
 */
#include "export/xlsx_table_writer.h"

#include <xlsxwriter.h>

#include <algorithm>

namespace lumbra {

namespace {

// A number cell shows as many decimals as the protocol printed (66.70 stays
// 66,70 in a Russian spreadsheet, not 66,7), up to this many.
constexpr int kMaxDecimals = 6;

// Counts the digits right after the first point or comma and stops at anything else: "66.70" gives
// 2, "12" and "5." give 0. The cap keeps the result a valid index into m_pValue.
int DecimalsOf(const std::string& text) {
    const size_t point = text.find_first_of(".,");
    if (point == std::string::npos) {
        return 0;
    }
    size_t nDigits = 0;
    while (point + 1 + nDigits < text.size() && text[point + 1 + nDigits] >= '0' &&
           text[point + 1 + nDigits] <= '9') {
        ++nDigits;
    }
    return int(std::min<size_t>(nDigits, kMaxDecimals));
}

}  // namespace

// The fill of a value out of its allowed range (a light red, with the
// heading row's grey the only colours of the sheet).
constexpr lxw_color_t kOutOfRangeFill = 0xFFC7CE;
constexpr lxw_color_t kHeadingFill = 0xD9D9D9;

// The formats belong to the workbook and are freed with it, so none may be used after Finish.
struct CXlsxTableWriter::Book {
    lxw_workbook* m_pWorkbook = nullptr;
    lxw_worksheet* m_pSheet = nullptr;
    lxw_format* m_pHeading = nullptr;
    lxw_format* m_pTime = nullptr;
    lxw_format* m_pOutOfRange = nullptr;
    // A value's number format by its decimals and whether it is out of
    // range, made when first needed.
    lxw_format* m_pValue[2][kMaxDecimals + 1] = {};
    lxw_row_t m_nRow = 0;  // the last row written
    lxw_col_t m_nLastColumn = 0;

    lxw_format* ValueFormat(const RegisterElement& element) {
        const int nDecimals = DecimalsOf(element.m_Value);
        const bool bOut = IsOutOfRange(element);
        // A reference to the slot, so the format made below is kept for later cells. "66.70" in
        // range uses m_pValue[0][2] with the pattern "0.00"; out of range it uses m_pValue[1][2],
        // the same pattern with the red fill.
        lxw_format*& pFormat = m_pValue[bOut][nDecimals];
        if (pFormat == nullptr) {
            pFormat = workbook_add_format(m_pWorkbook);
            const std::string pattern = nDecimals == 0 ? "0" : "0." + std::string(nDecimals, '0');
            format_set_num_format(pFormat, pattern.c_str());
            if (bOut) {
                format_set_bg_color(pFormat, kOutOfRangeFill);
            }
        }
        return pFormat;
    }
};

namespace {

int Failed(lxw_error nError, std::string& error) {
    error = std::string("XLSX: ") + lxw_strerror(nError);
    return 0;
}

}  // namespace

CXlsxTableWriter::CXlsxTableWriter(std::string path)
    : m_Path(std::move(path)), m_pBook(std::make_unique<Book>()) {}

// Defined here because Book is complete only in this file, as unique_ptr needs to delete it.
CXlsxTableWriter::~CXlsxTableWriter() {
    // A workbook never finished is only freed; what it wrote is the fresh
    // file's, which the export removes.
    if (m_pBook->m_pWorkbook != nullptr) {
        lxw_workbook_free(m_pBook->m_pWorkbook);
    }
}

int CXlsxTableWriter::Begin(const std::vector<RegisterCharacteristic>& characteristics,
                            std::string& error) {
    lxw_workbook_options options = {};
    // In this mode a row that has been left cannot be written again, so rows must go out in
    // ascending order; m_nRow only grows.
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;  // a large register's sheet may pass 4 GB unpacked
    Book& book = *m_pBook;
    book.m_pWorkbook = workbook_new_opt(m_Path.c_str(), &options);
    if (book.m_pWorkbook == nullptr) {
        error = "XLSX: the workbook cannot be made";
        return 0;
    }
    book.m_pSheet = workbook_add_worksheet(book.m_pWorkbook, "Протоколы");
    book.m_pHeading = workbook_add_format(book.m_pWorkbook);
    format_set_bold(book.m_pHeading);
    format_set_bg_color(book.m_pHeading, kHeadingFill);
    format_set_text_wrap(book.m_pHeading);
    book.m_pTime = workbook_add_format(book.m_pWorkbook);
    format_set_num_format(book.m_pTime, "dd.mm.yyyy hh:mm:ss");
    book.m_pOutOfRange = workbook_add_format(book.m_pWorkbook);
    format_set_bg_color(book.m_pOutOfRange, kOutOfRangeFill);

    // The order here must match Row, which places cells by position: the facts, then a value and
    // its verdict for each characteristic.
    std::vector<std::string> headings = ProtocolFactHeadings();
    for (const RegisterCharacteristic& characteristic : characteristics) {
        headings.push_back(ValueHeading(characteristic));
        headings.push_back(VerdictHeading(characteristic));
    }
    // Tested before the count is narrowed to lxw_col_t, which could not hold every size.
    if (headings.size() > LXW_COL_MAX) {
        error = "XLSX: " + std::to_string(headings.size()) + " columns, more than a sheet holds";
        return 0;
    }
    book.m_nLastColumn = lxw_col_t(headings.size() - 1);
    // Widths first: in constant-memory mode they precede the rows.
    const double kWidths[kProtocolFactColumns] = {19, 10, 8, 12, 16, 11, 60};
    for (lxw_col_t c = 0; c <= book.m_nLastColumn; ++c) {
        // After the seven fact columns 0 to 6, values fall on odd columns (7, 9) and verdicts on
        // even ones (8, 10). A change in the number of facts may swap these widths.
        double width = c < kProtocolFactColumns ? kWidths[c] : c % 2 == 1 ? 14 : 12;
        worksheet_set_column(book.m_pSheet, c, c, width, nullptr);
    }
    worksheet_freeze_panes(book.m_pSheet, 1, 0);
    for (lxw_col_t c = 0; c <= book.m_nLastColumn; ++c) {
        lxw_error nError =
            worksheet_write_string(book.m_pSheet, 0, c, headings[c].c_str(), book.m_pHeading);
        if (nError != LXW_NO_ERROR) {
            return Failed(nError, error);
        }
    }
    return 1;
}

int CXlsxTableWriter::Row(const ProtocolTableRow& row, std::string& error) {
    Book& book = *m_pBook;
    // Row 0 is the heading, so the last index, LXW_ROW_MAX - 1, is also the largest number of
    // protocols.
    if (book.m_nRow + 1 >= LXW_ROW_MAX) {
        error = "XLSX: more protocols than a sheet holds (" + std::to_string(LXW_ROW_MAX - 1) + ")";
        return 0;
    }
    const lxw_row_t r = ++book.m_nRow;
    lxw_worksheet* pSheet = book.m_pSheet;
    const RegisterProtocol& p = row.m_Protocol;
    lxw_error nError = LXW_NO_ERROR;
    // An empty text makes no cell. Once a write has failed, both helpers skip the rest, so the
    // first error is the one reported at the end.
    auto text = [&](lxw_col_t c, const std::string& value, lxw_format* pFormat = nullptr) {
        if (nError == LXW_NO_ERROR && !value.empty()) {
            nError = worksheet_write_string(pSheet, r, c, value.c_str(), pFormat);
        }
    };
    auto number = [&](lxw_col_t c, double value, lxw_format* pFormat = nullptr) {
        if (nError == LXW_NO_ERROR) {
            nError = worksheet_write_number(pSheet, r, c, value, pFormat);
        }
    };
    TableTime time;
    // A time that cannot be split into its parts is still shown, as the stored text.
    if (TableTimeOf(p.m_SavedAt, time)) {
        lxw_datetime at = {time.m_nYear, time.m_nMonth,  time.m_nDay,
                           time.m_nHour, time.m_nMinute, double(time.m_nSecond)};
        nError = worksheet_write_datetime(pSheet, r, 0, &at, book.m_pTime);
    } else {
        text(0, p.m_SavedAt);
    }
    text(1, p.m_Serial);
    if (p.m_nModel) {
        number(2, *p.m_nModel);
    }
    text(3, ModeText(p.m_Mode));
    text(4, p.m_Surname);
    text(5, ResultText(p.m_Result));
    text(6, row.m_File);
    lxw_col_t c = kProtocolFactColumns;
    for (const std::optional<RegisterElement>& cell : row.m_Cells) {
        if (cell) {
            lxw_format* pMark = IsOutOfRange(*cell) ? book.m_pOutOfRange : nullptr;
            if (cell->m_Number) {
                // The number is written in full; only its display is rounded to the decimals of
                // the printed text.
                number(c, *cell->m_Number, book.ValueFormat(*cell));
            } else if (!cell->m_Value.empty()) {
                // Reached when the value has no number, so its text is shown as it stands.
                text(c, cell->m_Value, pMark);
            } else if (pMark != nullptr && nError == LXW_NO_ERROR) {
                // An empty value out of range still needs a formatted blank cell, or the fill
                // would be missing beside its verdict.
                nError = worksheet_write_blank(pSheet, r, c, pMark);
            }
            text(c + 1, VerdictShown(cell->m_Verdict), pMark);
        }
        // Advances for a missing cell too, so that later values stay under their own headings.
        c += 2;
    }
    return nError == LXW_NO_ERROR ? 1 : Failed(nError, error);
}

int CXlsxTableWriter::Finish(std::string& error) {
    Book& book = *m_pBook;
    // Set only now because the last row is known only after the final Row; with no rows the range
    // is just the heading.
    worksheet_autofilter(book.m_pSheet, 0, 0, book.m_nRow, book.m_nLastColumn);
    lxw_error nError = workbook_close(book.m_pWorkbook);
    // The null pointer also keeps the destructor from freeing the workbook a second time.
    book.m_pWorkbook = nullptr;  // closed, and freed, whatever the result
    return nError == LXW_NO_ERROR ? 1 : Failed(nError, error);
}

}  // namespace lumbra
