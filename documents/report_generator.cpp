/*
 * Builds the protocol of one test run as an HTML text and writes it to the output path named in
 * the context. The report mode picks one of two constant text sets; the same builders then append
 * to a single string, in page order, the head, the inspection items, two main tables, two pressure
 * tables, a conclusion when it applies, and the signature. Pieces are first appended with
 * placeholders, which are then filled by first occurrence, so the order of the replacements
 * matters. The finished string goes to disk in one replacement, so a failed write leaves the
 * earlier file in place.
 */
#include "documents/report_generator.h"

#include <cerrno>
#include <string>
#include <string_view>

#include "catalogue/element.h"
#include "documents/protocol_markers.h"
#include "documents/protocol_text.h"
#include "documents/report_file.h"
#include "platform/system_error.h"
#include "platform/text.h"

namespace lumbra {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr int kMainRows = 14;
// AddPressureTable writes this count again as the literal ROWSPAN=3 of its shared cells, so the
// two must change together.
constexpr int kPressureRows = 3;

// The rows of the values tables: the element of the first list in the input-1
// column, that of the second in the input-2 column.
const char* const kMainInput1[kMainRows] = {
    "t1.1"_w, "t2.1"_w, "V1.1"_w, "V2.1"_w, "V3.1"_w, "M1.1"_w, "M2.1"_w,
    "M3.1"_w, "Mг.1"_w, "Qо.1"_w, "Qг.1"_w, "dt.1"_w, "ta"_w,   "DI"_w,
};
// Row r here must name the same quantity as row r of kMainInput1, because the printed name, unit
// and range come from the first list's record only. "ta" and "DI" stand in both lists, so one
// record fills both value columns.
const char* const kMainInput2[kMainRows] = {
    "t1.2"_w, "t2.2"_w, "V1.2"_w, "V2.2"_w, "V3.2"_w, "M1.2"_w, "M2.2"_w,
    "M3.2"_w, "Mг.2"_w, "Qо.2"_w, "Qг.2"_w, "dt.2"_w, "ta"_w,   "DI"_w,
};
const char* const kPressureInput1[kPressureRows] = {"P1.1"_w, "P2.1"_w, "P3"_w};
const char* const kPressureInput2[kPressureRows] = {"P1.2"_w, "P2.2"_w, "P3"_w};

// What differs between the two protocols. The item array has no terminator, so m_nFixedItems must
// equal its length. The result item is kept apart because its box depends on the outcome.
struct ModeTexts {
    const char* m_pTitle;
    const char* const* m_pFixedItems;
    int m_nFixedItems;
    const char* m_pResultItem;
    const char* m_pConclusion;
    const char* m_pSigner;
};

// The numbers are part of the texts: three items here, so the result item of kOtk starts with
// "4.". Adding an item means changing the count and that number too.
const char* const kOtkItems[] = {
    "1. Проверка соответствия внешнего вида, комплектности<BR>&nbsp;&nbsp;&nbsp;&nbsp;"
    "маркировки, упаковки требованиям технической документации"_w,
    "2. Измерение сопротивления электрической изоляции"_w,
    "3. Проверка функционирования"_w,
};
const char* const kPoverkaItems[] = {
    "1. Внешний осмотр"_w,
    "2. Опробование"_w,
};

// The conclusion has no ##GOOD## placeholder and can only state a pass, which is why BuildReport
// asks for it to be left out after a failure.
const ModeTexts kOtk = {
    "\t\t<B><NOBR>ПРОТОКОЛ ПРИЕМО-СДАТОЧНЫХ ИСПЫТАНИЙ<BR>"_w,
    kOtkItems,
    3,
    "4. Проверка соответствия погрешности допускаемым пределам"_w,
    "<NOBR><B>Вычислитель количества теплоты HM21 соответствует требованиям технических "
    "условий<BR>ТУ 4217-036-63170945-2002 и признан годным для эксплуатации</B></NOBR>"_w,
    "Инженер ОТК"_w,
};
// ##GOOD## lets one conclusion serve both outcomes; AddConclusion puts the verdict in its place.
const ModeTexts kPoverka = {
    "\t\t<B><NOBR>ПРОТОКОЛ ПОВЕРКИ<BR>"_w,
    kPoverkaItems,
    2,
    "3. Определение метрологических характеристик (поверка)"_w,
    "<NOBR><B>Вычислитель HM21 поверен и на основании результатов первичной "
    "(периодической)<BR>поверки признан ##GOOD## к применению.</B></NOBR>"_w,
    "Поверитель"_w,
};

// Appends the lines, each with CR LF.
void AddLines(std::string& out, std::initializer_list<std::string_view> lines) {
    for (std::string_view line : lines) {
        out.append(line);
        out.append(kCrLf);
    }
}

// Replaces the first occurrence of placeholder; each occurs once in its piece.
void ReplaceOnce(std::string& text, std::string_view placeholder, std::string_view value) {
    // A missing placeholder leaves the text unchanged, which AddConclusion relies on for the
    // acceptance wording. The inserted value is not scanned in this call, but a later call on the
    // same text does see it.
    size_t at = text.find(placeholder);
    if (at != std::string::npos) {
        text.replace(at, placeholder.size(), value);
    }
}

// Leaves __MODEL_ and _NOMER_ in the title line; FrontPart fills them once the whole front part is
// assembled.
void AddHead(std::string& out, const ModeTexts& mode) {
    AddLines(out,
             {
                 "<HTML>",
                 "<HEAD>",
                 "<META NAME=\"GENERATOR\" Content=\"Microsoft Visual Studio 6.0\">",
                 "<META http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">",
                 "<TITLE></TITLE>",
                 "<STYLE [TYPE=\"text/css\"]>",
                 "P  { font-size: 8pt; font-family: \"Times New Roman\"; color: \"black\" }",
                 "TD { font-size: 8pt; font-family: \"Times New Roman\"; color: \"black\" }",
                 "</STYLE>",
                 "</HEAD>",
                 "<BODY  leftMargin=60 bottomMargin=30>",
                 "",
                 "",
                 "<TABLE WIDTH=500 border=0 cellspacing=0 cellpadding=0>",
                 "<TR>",
                 "\t<TD align=middle valign=center  style=\"font-size: 8pt;\">",
                 mode.m_pTitle,
                 "\t\t\tВЫЧИСЛИТЕЛЯ КОЛИЧЕСТВА ТЕПЛОТЫ HM21 модель__MODEL_ зав. № _NOMER_<NOBR>"_w,
                 "\t\t</NOBR></B>",
                 "\t</TD>",
                 "</TR>",
                 "</TABLE>",
                 "",
                 "",
             });
}

// One inspection item with its result box; the fixed items always read "норма".
void AddItem(std::string& out, std::string_view item, bool bResultItem) {
    // Only the result item carries ##COLOR## and ##RESULT##. FrontPart adds one such item per
    // document, so replacing the first occurrence is enough.
    std::string itemLine = "\t\t<NOBR><B>" + std::string(item) + "</B></NOBR>";
    AddLines(
        out,
        {
            "<TR>",
            "\t<TD align=left valign=center  style=\"FONT-SIZE: 8pt\">",
            itemLine,
            "\t</TD>",
            "\t<TD align=middle valign=center  style=\"FONT-SIZE: 8pt\">",
            "\t<TABLE BORDER=1 CELLSPACING=0 CELLPADDING=1 width=70 align=center>",
            bResultItem ? "\t<TR><TD align=middle bgcolor=##COLOR##>" : "\t<TR><TD align=middle>",
            bResultItem ? "\t\t<NOBR><B>##RESULT##</B></NOBR>" : "\t\t<NOBR><B>норма</B></NOBR>"_w,
            "\t</TD></TR>",
            "\t</TABLE>",
            "\t</TD>",
            "</TR>",
        });
}

// Opens a five-column table and leaves it open for the caller's rows and closing tag. The first
// heading spans two columns, which the second header row splits into quantity and unit; the other
// three headings span both header rows.
void AddValuesHeader(std::string& out) {
    AddLines(out, {
                      "<TABLE  WIDTH=500 BORDER=1 CELLSPACING=0 CELLPADDING=0>",
                      "<TR align=middle valign=center COLSPAN=2>",
                      "\t<TD COLSPAN=2 width=120 bgcolor=#f0f0f0><B>Обозначение</B></TD>"_w,
                      "\t<TD ROWSPAN=2 width=120 bgcolor=#f0f0f0><B>Диапазон допускаемых "
                      "показаний</B></TD>"_w,
                      "\t<TD ROWSPAN=2 width=120 bgcolor=#f0f0f0><B>Тепловой ввод №1</B></TD>"_w,
                      "\t<TD ROWSPAN=2 width=120 bgcolor=#f0f0f0><B>Тепловой ввод №2</B></TD>"_w,
                      "</TR>",
                      "<TR align=middle valign=center>",
                      "\t<TD width=60 bgcolor=#f0f0f0><B>Величины</B></TD>"_w,
                      "\t<TD width=60 bgcolor=#f0f0f0><B>Ед.изм.</B></TD>"_w,
                      "</TR>",
                  });
}

void AddConclusion(std::string& out, const ModeTexts& mode, int nResult) {
    // Works on a copy, since the mode's texts are constants shared by all reports.
    std::string conclusion = mode.m_pConclusion;
    ReplaceOnce(conclusion, "##GOOD##", nResult ? "пригодным"_w : "<U>непригодным</U>"_w);
    AddLines(out, {
                      "<TABLE WIDTH=500 border=1 cellspacing=0 cellpadding=2>",
                      "<TR align=middle valign=center>",
                      "<TD bgcolor=#f0f0f0>",
                      conclusion,
                      "</TD>",
                      "</TR>",
                      "</TABLE>",
                      "",
                  });
}

// Ends the document: nothing may be appended after it, as it closes both BODY and HTML. The last
// line has no CR LF, unlike those written through AddLines.
void AddSignature(std::string& out, const ModeTexts& mode, const CReportContext& context) {
    std::string line = "<P><B>Дата <U>&nbsp;&nbsp;_DATE_&nbsp;&nbsp;</U>"_w + Nbsp(36) +
                       mode.m_pSigner + " <U>&nbsp;&nbsp;__FAMILY__&nbsp;&nbsp;</U></B></P>";
    // An empty surname leaves a line to sign on.
    std::string family = context.m_Family.empty()
                             ? Nbsp(kFamilyNbspBefore) + Nbsp(18) + Nbsp(kFamilyNbspAfter)
                             : FamilyRecordValue(context.m_Family);
    // The date stands before the surname, so a surname that happens to
    // contain "_DATE_" cannot take the date's place.
    ReplaceOnce(line, "_DATE_", Underlined(DateText(context.m_Date), 2, 2));
    // The surname goes in last, so no later replacement searches text that the operator typed.
    ReplaceOnce(line, "__FAMILY__",
                std::string(kUnderlineStart) + family + std::string(kUnderlineEnd));
    AddLines(out, {line, "", "</BODY>"});
    out.append("</HTML>");
}

// The record of the first element of the group with that name; every row name
// is in StrActElements.
const CElement& FindRecord(const CElemGroup& group, std::string_view name) {
    for (int i = 0; i < group.GetSize(); ++i) {
        if (group.m_Element[i].m_Name == name) {
            return group.m_Element[i];
        }
    }
    // A name without a match yields the first record, so the group must hold at least one element.
    return group.m_Element[0];
}

// The content is inserted as HTML and not escaped: the non-breaking space and the strike-through
// markup of AddValueCell depend on that.
void AddCell(std::string& out, std::string_view content) {
    out.append("\t<TD><B>").append(content).append("</B></TD>\r\n");
}

// A value outside its range is struck through, bold, italic and underlined.
void AddValueCell(std::string& out, const CElement& record, bool bBlankValue) {
    // An element that is not checked or is absent gets an empty cell whatever value it holds. This
    // cell is written directly, without the leading tab that AddCell puts before the others.
    if (record.m_Check == 0 || IsElementAbsent(record)) {
        out.append("<TD><B>&nbsp;</B></TD>\r\n");
        return;
    }
    // A blank is settled before the tolerance is looked at, so a cell blanked by the caller is
    // never struck through. Past that point, any m_InTolerance other than 1 counts as outside the
    // range.
    std::string_view value = bBlankValue ? std::string_view() : std::string_view(record.m_StrValue);
    if (value.empty()) {
        AddCell(out, kNbsp);
    } else if (record.m_InTolerance == 1) {
        AddCell(out, value);
    } else {
        AddCell(out, " <STRIKE><B><I><U> " + std::string(value) + " </U></I></B></STRIKE> ");
    }
}

std::string_view UnitOrBlank(const CElement& record) {
    return record.m_Unit.empty() ? std::string_view(kNbsp) : std::string_view(record.m_Unit);
}

// nVariant selects the pair of limits, the same index for both ends: limits "0" and "150" give
// "0-150".
std::string RangeText(const CElement& record, int nVariant) {
    return record.m_StrMin[nVariant] + "-" + record.m_StrMax[nVariant];
}

// The quantity: the name cut before its first full stop ("t1.1" gives "t1").
std::string_view Quantity(std::string_view name) {
    // Without a full stop find returns npos and the whole name stays, as for "ta" or "P3". The
    // result is a view into name, which must outlive it.
    return name.substr(0, name.find('.'));
}

void AddMainTable(std::string& out, const CElemGroup& group, int nVariant) {
    out.append(kCrLf);
    AddValuesHeader(out);
    for (int r = 0; r < kMainRows; ++r) {
        const CElement& r1 = FindRecord(group, kMainInput1[r]);
        const CElement& r2 = FindRecord(group, kMainInput2[r]);
        out.append("<TR align=middle valign=center>\r\n");
        AddCell(out, Quantity(r1.m_Name));
        AddCell(out, UnitOrBlank(r1));
        AddCell(out, RangeText(r1, nVariant));
        // Each input is judged by its own record's tolerance flag, although the range printed
        // beside it is that of input 1.
        AddValueCell(out, r1, false);
        AddValueCell(out, r2, false);
        out.append("</TR>\r\n");
    }
    out.append("</TABLE>\r\n\r\n\r\n<P></P>\r\n\r\n\r\n");
}

// The three pressure rows share one unit cell and one range cell, those of
// "P1.1"; "P3" belongs to the calculator as a whole and is shown on input 1.
void AddPressureTable(std::string& out, const CElemGroup& group, int nVariant) {
    out.append("<P>\r\n");
    AddValuesHeader(out);
    for (int r = 0; r < kPressureRows; ++r) {
        const CElement& r1 = FindRecord(group, kPressureInput1[r]);
        const CElement& r2 = FindRecord(group, kPressureInput2[r]);
        out.append("<TR align=middle valign=center>\r\n");
        AddCell(out, Quantity(r1.m_Name));
        // Only the first row writes the unit and range cells; they reach down over the next two
        // rows, which therefore have three cells of their own instead of five.
        if (r == 0) {
            out.append("\t<TD ROWSPAN=3><B>").append(UnitOrBlank(r1)).append("</B></TD>\r\n");
            out.append("\t<TD ROWSPAN=3><B>")
                .append(RangeText(r1, nVariant))
                .append("</B></TD>\r\n");
        }
        AddValueCell(out, r1, false);
        // The second list's last row is "P3" again, so without this flag the same value would
        // appear under input 2 as well.
        AddValueCell(out, r2, r2.m_Name.starts_with("P3"));
        out.append("</TR>\r\n");
    }
    out.append("</TABLE>\r\n</P>\r\n\r\n");
}

std::string FrontPart(const ModeTexts& mode, int nModel, int nResult,
                      const CReportContext& context) {
    std::string front;
    AddHead(front, mode);
    AddLines(front, {"<TABLE WIDTH=500 border=0 cellspacing=0 cellpadding=2>"});
    for (int i = 0; i < mode.m_nFixedItems; ++i) {
        AddItem(front, mode.m_pFixedItems[i], false);
    }
    AddItem(front, mode.m_pResultItem, true);
    // "норма" already stands in the fixed items as plain text; the placeholders belong to the
    // result item alone, so these calls cannot touch the others.
    ReplaceOnce(front, "##COLOR##", nResult ? "white" : "#f0f0f0");
    ReplaceOnce(front, "##RESULT##", nResult ? "норма"_w : "не норма"_w);
    front.append("</TABLE>\r\n\r\n\r\n");

    // With the additional input set to P3 the model gets a suffix: model 3 is printed as "3P".
    std::string model = std::to_string(nModel);
    if (context.m_AddInputSetting == kAdditionalInputP3) {
        model += "P";
    }
    ReplaceOnce(front, "__MODEL_", Underlined(model, 5, 6));
    // Filled after the model, so a serial number that happens to contain "__MODEL_" is not
    // searched for it.
    ReplaceOnce(front, "_NOMER_", SerialRecordValue(context.m_PriborNo));
    return front;
}

// Expects the groups in a fixed order: 0 and 1 are main tables, 2 and 3 pressure tables.
// bConclusionAlways prints the conclusion whatever the result; otherwise a zero nResult drops it.
std::string BuildDocument(const ModeTexts& mode, bool bConclusionAlways,
                          const CElemGroup groups[kReportGroupCount], int nModel, int nResult,
                          const CReportContext& context) {
    std::string document = FrontPart(mode, nModel, nResult, context);
    for (int k = 0; k < 2; ++k) {
        AddMainTable(document, groups[k], BoundVariant(k));
    }
    for (int k = 2; k < 4; ++k) {
        // The pressure groups take their limits by position, group 2 variant 0 and group 3 variant
        // 1, while the main tables ask BoundVariant for theirs.
        AddPressureTable(document, groups[k], k - 2);
    }
    if (bConclusionAlways || nResult) {
        AddConclusion(document, mode, nResult);
    }
    AddSignature(document, mode, context);
    return document;
}

// Returns 1 once the file has been replaced. On failure it shows the system error itself, so
// callers need only pass the 0 on.
int WriteReport(const std::string& document, const CReportContext& context) {
    int nError = 0;
    if (!ReplaceFileContents(context.m_OutputPath, document, nError)) {
        ShowSystemError(nError);
        return 0;
    }
    return 1;
}

}  // namespace

// Builds the text without touching the disk. Every mode other than kReportModeOtk gives the
// verification protocol here, whereas CreateReport refuses a mode it does not know.
std::string BuildReport(int nReportMode, const CElemGroup groups[kReportGroupCount], int nModel,
                        int nResult, const CReportContext& context) {
    if (nReportMode == kReportModeOtk) {
        // The acceptance protocol carries the conclusion only when the device passed.
        return BuildDocument(kOtk, false, groups, nModel, nResult, context);
    }
    return BuildDocument(kPoverka, true, groups, nModel, nResult, context);
}

int CreateReportOTK(const CElemGroup groups[kReportGroupCount], int nModel, int nResult,
                    const CReportContext& context) {
    return WriteReport(BuildReport(kReportModeOtk, groups, nModel, nResult, context), context);
}

int CreateReportPoverka(const CElemGroup groups[kReportGroupCount], int nModel, int nResult,
                        const CReportContext& context) {
    return WriteReport(BuildReport(kReportModePoverka, groups, nModel, nResult, context), context);
}

int CreateReport(int nReportMode, const CElemGroup groups[kReportGroupCount], int nModel,
                 int nResult, const CReportContext& context) {
    switch (nReportMode) {
        case kReportModeOtk:
            return CreateReportOTK(groups, nModel, nResult, context);
        case kReportModePoverka:
            return CreateReportPoverka(groups, nModel, nResult, context);
        // An unknown mode writes no file and shows no message, so this 0 differs from that of a
        // failed write, which has already been reported to the user.
        default:
            return 0;
    }
}

}  // namespace lumbra
