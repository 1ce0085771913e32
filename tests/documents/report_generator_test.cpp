/*
 * Checks the finished protocol documents by building each expected document a second time, from
 * pieces independent of the generator, and comparing it with the file that CreateReport leaves in
 * a temporary folder. A run is prepared in four element groups: MarkRun marks the tested elements,
 * a spoiling function may then damage some, and the same groups feed both CreateReport and
 * ExpectedDocument. Because both sides read the same records, a second set of tests looks for
 * literal fragments with the numbers written out. The last tests cover refused modes and failed
 * writes. Helper texts are either UTF-8, converted by Lines, or already Windows-1251, as the
 * element records hold them, and the two must not be mixed.
 */
#include "documents/report_generator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/element_names.h"
#include "platform/message_sink.h"
#include "platform/text.h"
#include "tests/documents/document_compare.h"
#include "tests/documents/temp_folder.h"

namespace lumbra {
namespace {

using test::SameDocument;

// ---------------------------------------------------------------------------
// The expected documents, assembled here from the template pieces of the two
// protocols, written as UTF-8 lines and turned into Windows-1251 with CR LF.

std::string Lines(const std::vector<std::string>& utf8Lines) {
    // Each line is converted and ended on its own, the last one included, so an empty string gives
    // a bare CR LF. Text taken from element records must not pass through here, as it would be
    // converted twice.
    std::string out;
    for (const std::string& line : utf8Lines) {
        out += Utf8ToCp1251(line) + "\r\n";
    }
    return out;
}

// A count of zero or less gives an empty string.
std::string Times(const std::string& text, int n) {
    std::string out;
    while (n-- > 0) {
        out += text;
    }
    return out;
}

// Plain ASCII, so it reads the same before and after conversion and may be joined to UTF-8 lines
// and to Windows-1251 cells alike.
const std::string N = "&nbsp;";

// Model and number are expected in UTF-8, since the whole line is converted by Lines. The padding
// of 5 and 6 blanks stays when the number is empty, which leaves a run of 11.
std::string Head(bool bOtk, const std::string& model, const std::string& number) {
    return Lines({
        "<HTML>",
        "<HEAD>",
        R"(<META NAME="GENERATOR" Content="Microsoft Visual Studio 6.0">)",
        R"(<META http-equiv="Content-Type" content="text/html; charset=windows-1251">)",
        "<TITLE></TITLE>",
        R"(<STYLE [TYPE="text/css"]>)",
        R"(P  { font-size: 8pt; font-family: "Times New Roman"; color: "black" })",
        R"(TD { font-size: 8pt; font-family: "Times New Roman"; color: "black" })",
        "</STYLE>",
        "</HEAD>",
        "<BODY  leftMargin=60 bottomMargin=30>",
        "",
        "",
        "<TABLE WIDTH=500 border=0 cellspacing=0 cellpadding=0>",
        "<TR>",
        "\t<TD align=middle valign=center  style=\"font-size: 8pt;\">",
        bOtk ? "\t\t<B><NOBR>ПРОТОКОЛ ПРИЕМО-СДАТОЧНЫХ ИСПЫТАНИЙ<BR>"
             : "\t\t<B><NOBR>ПРОТОКОЛ ПОВЕРКИ<BR>",
        "\t\t\tВЫЧИСЛИТЕЛЯ КОЛИЧЕСТВА ТЕПЛОТЫ HM21 модель<U>" + Times(N, 5) + model + Times(N, 6) +
            "</U> зав. № <U>" + Times(N, 5) + number + Times(N, 6) + "</U><NOBR>",
        "\t\t</NOBR></B>",
        "\t</TD>",
        "</TR>",
        "</TABLE>",
        "",
        "",
    });
}

// An empty color leaves the bgcolor attribute out altogether instead of printing it without a
// value.
std::string Item(const std::string& item, const std::string& color, const std::string& result) {
    return Lines({
        "<TR>",
        "\t<TD align=left valign=center  style=\"FONT-SIZE: 8pt\">",
        "\t\t<NOBR><B>" + item + "</B></NOBR>",
        "\t</TD>",
        "\t<TD align=middle valign=center  style=\"FONT-SIZE: 8pt\">",
        "\t<TABLE BORDER=1 CELLSPACING=0 CELLPADDING=1 width=70 align=center>",
        color.empty() ? "\t<TR><TD align=middle>" : "\t<TR><TD align=middle bgcolor=" + color + ">",
        "\t\t<NOBR><B>" + result + "</B></NOBR>",
        "\t</TD></TR>",
        "\t</TABLE>",
        "\t</TD>",
        "</TR>",
    });
}

// Only the last item depends on bResult: white with "норма" when passed, #f0f0f0 with "не норма"
// when failed. The fixed items read "норма" without a color even in a failed protocol.
std::string Items(bool bOtk, bool bResult) {
    std::string out = Lines({"<TABLE WIDTH=500 border=0 cellspacing=0 cellpadding=2>"});
    std::vector<std::string> fixed =
        bOtk ? std::vector<std::string>{"1. Проверка соответствия внешнего вида, "
                                        "комплектности<BR>&nbsp;&nbsp;&nbsp;&nbsp;маркировки, "
                                        "упаковки требованиям технической документации",
                                        "2. Измерение сопротивления электрической изоляции",
                                        "3. Проверка функционирования"}
             : std::vector<std::string>{"1. Внешний осмотр", "2. Опробование"};
    for (const std::string& item : fixed) {
        out += Item(item, "", "норма");
    }
    out += Item(bOtk ? "4. Проверка соответствия погрешности допускаемым пределам"
                     : "3. Определение метрологических характеристик (поверка)",
                bResult ? "white" : "#f0f0f0", bResult ? "норма" : "не норма");
    return out + "</TABLE>\r\n\r\n\r\n";
}

std::string ValuesHeader() {
    return Lines({
        "<TABLE  WIDTH=500 BORDER=1 CELLSPACING=0 CELLPADDING=0>",
        "<TR align=middle valign=center COLSPAN=2>",
        "\t<TD COLSPAN=2 width=120 bgcolor=#f0f0f0><B>Обозначение</B></TD>",
        "\t<TD ROWSPAN=2 width=120 bgcolor=#f0f0f0><B>Диапазон допускаемых показаний</B></TD>",
        "\t<TD ROWSPAN=2 width=120 bgcolor=#f0f0f0><B>Тепловой ввод №1</B></TD>",
        "\t<TD ROWSPAN=2 width=120 bgcolor=#f0f0f0><B>Тепловой ввод №2</B></TD>",
        "</TR>",
        "<TR align=middle valign=center>",
        "\t<TD width=60 bgcolor=#f0f0f0><B>Величины</B></TD>",
        "\t<TD width=60 bgcolor=#f0f0f0><B>Ед.изм.</B></TD>",
        "</TR>",
    });
}

// With bOtk set, bResult has no effect here: the acceptance text exists only in its passed form,
// and ExpectedDocument leaves the whole table out when acceptance failed.
std::string Conclusion(bool bOtk, bool bResult) {
    std::string line =
        bOtk ? "<NOBR><B>Вычислитель количества теплоты HM21 соответствует требованиям "
               "технических условий<BR>ТУ 4217-036-63170945-2002 и признан годным для "
               "эксплуатации</B></NOBR>"
             : std::string(
                   "<NOBR><B>Вычислитель HM21 поверен и на основании результатов "
                   "первичной (периодической)<BR>поверки признан ") +
                   (bResult ? "пригодным" : "<U>непригодным</U>") + " к применению.</B></NOBR>";
    return Lines({"<TABLE WIDTH=500 border=1 cellspacing=0 cellpadding=2>",
                  "<TR align=middle valign=center>", "<TD bgcolor=#f0f0f0>", line, "</TD>", "</TR>",
                  "</TABLE>", ""});
}

// An empty family is replaced by 18 blanks, which together with the 3 before and 11 after makes a
// run of 32. The closing tag is added outside Lines because the document ends without a CR LF.
std::string Signature(bool bOtk, const std::string& date, const std::string& family) {
    std::string signer = bOtk ? "Инженер ОТК" : "Поверитель";
    std::string shown = family.empty() ? Times(N, 18) : family;
    std::string out = Lines({"<P><B>Дата <U>&nbsp;&nbsp;<U>&nbsp;&nbsp;" + date +
                                 "&nbsp;&nbsp;</U>&nbsp;&nbsp;</U>" + Times(N, 36) + signer +
                                 " <U>&nbsp;&nbsp;<U>" + Times(N, 3) + shown + Times(N, 11) +
                                 "</U>&nbsp;&nbsp;</U></B></P>",
                             "", "</BODY>"});
    return out + "</HTML>";
}

// The cells, as the value rule prints them, from the element records.
std::string ValueCell(const CElement& e, bool bBlank) {
    // An untested or absent element is decided first, before value and tolerance are looked at.
    // Its cell has no leading tab, unlike the blank cell of a tested element below, and the byte
    // comparison tells the two apart.
    if (e.m_Check == 0 ||
        Cp1251ToUtf8(e.m_Status).find("Элемент отсутствует!") != std::string::npos) {
        return "<TD><B>&nbsp;</B></TD>\r\n";
    }
    // The value is already in the document's encoding and goes in unconverted. Emptiness is tested
    // before tolerance, so a tested element without a value prints a blank and is never struck
    // through.
    std::string t = bBlank ? "" : e.m_StrValue;
    std::string x = t.empty()              ? N
                    : e.m_InTolerance == 1 ? t
                                           : " <STRIKE><B><I><U> " + t + " </U></I></B></STRIKE> ";
    return "\t<TD><B>" + x + "</B></TD>\r\n";
}

// Names are compared in Windows-1251, as the records hold them, so a Cyrillic letter in a name
// such as "Mг.1" must be typed as such. An unknown name records a failure that does not stop the
// test; the first element is returned only so that the caller still has a valid reference.
const CElement& Rec(const CElemGroup& g, const std::string& utf8Name) {
    std::string name = Utf8ToCp1251(utf8Name);
    for (const CElement& e : g.m_Element) {
        if (e.m_Name == name) {
            return e;
        }
    }
    ADD_FAILURE() << "no element " << utf8Name;
    return g.m_Element[0];
}

// Takes text that is already Windows-1251; UTF-8 labels have to be converted by the caller.
std::string Cell(const std::string& cp1251) {
    return "\t<TD><B>" + cp1251 + "</B></TD>\r\n";
}

// The index v picks which of an element's ranges is printed and has to match the one MarkRun used
// for the group. Each row holds the printed name, then the elements for input 1 and input 2. "ta"
// and "DI" name one element twice, so a single record fills both columns.
std::string MainTable(const CElemGroup& g, int v) {
    static const char* const kRows[14][3] = {
        {"t1", "t1.1", "t1.2"}, {"t2", "t2.1", "t2.2"}, {"V1", "V1.1", "V1.2"},
        {"V2", "V2.1", "V2.2"}, {"V3", "V3.1", "V3.2"}, {"M1", "M1.1", "M1.2"},
        {"M2", "M2.1", "M2.2"}, {"M3", "M3.1", "M3.2"}, {"Mг", "Mг.1", "Mг.2"},
        {"Qо", "Qо.1", "Qо.2"}, {"Qг", "Qг.1", "Qг.2"}, {"dt", "dt.1", "dt.2"},
        {"ta", "ta", "ta"},     {"DI", "DI", "DI"},
    };
    std::string out = "\r\n" + ValuesHeader();
    for (const auto& row : kRows) {
        // Unit and range come from the input 1 record alone, and they are printed even when
        // neither value was tested.
        const CElement& r1 = Rec(g, row[1]);
        const CElement& r2 = Rec(g, row[2]);
        out += "<TR align=middle valign=center>\r\n" + Cell(Utf8ToCp1251(row[0])) +
               Cell(r1.m_Unit.empty() ? N : r1.m_Unit) +
               Cell(r1.m_StrMin[v] + "-" + r1.m_StrMax[v]) + ValueCell(r1, false) +
               ValueCell(r2, false) + "</TR>\r\n";
    }
    return out + "</TABLE>\r\n" + "\r\n\r\n" + "<P></P>\r\n" + "\r\n\r\n";
}

std::string PressureTable(const CElemGroup& g, int v) {
    const CElement& p11 = Rec(g, "P1.1");
    std::string out = "<P>\r\n" + ValuesHeader();
    // Unit and range span three rows, so they appear only in the P1 row, and the P2 and P3 rows
    // carry just a name and two value cells.
    out += "<TR align=middle valign=center>\r\n" + Cell("P1") + "\t<TD ROWSPAN=3><B>" +
           (p11.m_Unit.empty() ? N : p11.m_Unit) + "</B></TD>\r\n" + "\t<TD ROWSPAN=3><B>" +
           p11.m_StrMin[v] + "-" + p11.m_StrMax[v] + "</B></TD>\r\n" + ValueCell(p11, false) +
           ValueCell(Rec(g, "P1.2"), false) + "</TR>\r\n";
    out += "<TR align=middle valign=center>\r\n" + Cell("P2") + ValueCell(Rec(g, "P2.1"), false) +
           ValueCell(Rec(g, "P2.2"), false) + "</TR>\r\n";
    // There is one P3 element, shown under input 1. The second cell uses the same record with
    // bBlank set, so it is blank in both cases but has a leading tab only when P3 was tested.
    out += "<TR align=middle valign=center>\r\n" + Cell("P3") + ValueCell(Rec(g, "P3"), false) +
           ValueCell(Rec(g, "P3"), true) + "</TR>\r\n";
    return out + "</TABLE>\r\n</P>\r\n\r\n";
}

// The texts are UTF-8 and are converted when the pieces are assembled, unlike those in
// CReportContext, which are converted beforehand.
struct Expected {
    bool m_bOtk = true;
    bool m_bResult = true;
    std::string m_Model = "3";  // as printed, "4P" included
    std::string m_Number = "512";
    std::string m_Family = "Иванов";
    std::string m_Date = "29-8-2005";
};

// Groups 0 and 1 fill the main tables and groups 2 and 3 the pressure tables, each pair with
// ranges 0 and 1. The conclusion is missing only from a failed acceptance protocol; a failed
// verification still has one, saying "непригодным".
std::string ExpectedDocument(const Expected& e, const CElemGroup groups[4]) {
    std::string doc = Head(e.m_bOtk, e.m_Model, e.m_Number) + Items(e.m_bOtk, e.m_bResult);
    doc += MainTable(groups[0], 0) + MainTable(groups[1], 1);
    doc += PressureTable(groups[2], 0) + PressureTable(groups[3], 1);
    if (!e.m_bOtk || e.m_bResult) {
        doc += Conclusion(e.m_bOtk, e.m_bResult);
    }
    return doc + Signature(e.m_bOtk, e.m_Date, e.m_Family);
}

// ---------------------------------------------------------------------------
// Runs as the procedure leaves them: the tolerance check marks the tested
// elements; here every tested value sits in the middle of its range.

std::string Mid(const CElement& e, int v) {
    // Two decimals, as in the printed ranges: 66.55 and 66.75 give "66.65".
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", (e.m_Min[v] + e.m_Max[v]) / 2);
    return text;
}

// Elements outside the list are left untouched, and it is their unset m_Check that later makes
// their cells blank.
void MarkTested(CElemGroup& g, int v, const char* const* pList, int nCount) {
    for (CElement& e : g.m_Element) {
        if (IsElementInList(e.m_Name, pList, nCount)) {
            e.m_Check = 1;
            e.m_InTolerance = 1;
            e.m_StrValue = Mid(e, v);
        }
    }
}

// The groups of a run of nModel; with nAddInput 2 "DI" is tested, with 1 "P3".
void MarkRun(CElemGroup groups[4], int nModel, int nAddInput) {
    // The comparison counts as 1 when true and so cuts the last name off the list: "DI" unless
    // nAddInput is 2, and "P3" in the pressure list unless it is 1. This works only while those
    // names stay last in their lists.
    for (int k = 0; k < 2; ++k) {
        if (nModel <= 2) {
            MarkTested(groups[k], k, StrTolElementsM12, kTolElementCountM12 - (nAddInput != 2));
        } else {
            MarkTested(groups[k], k, StrTolElementsM34, kTolElementCountM34 - (nAddInput != 2));
        }
    }
    // For the other models groups 2 and 3 stay unmarked, yet their tables are still expected, with
    // ranges but blank values.
    if (nModel == 4) {
        for (int k = 2; k < 4; ++k) {
            MarkTested(groups[k], k - 2, StrTolElementsP, kTolElementCountP - (nAddInput != 1));
        }
    }
}

// Casting const away is allowed here because the group itself is passed as non-const; Rec merely
// returns a const view of it.
CElement& Mut(CElemGroup& g, const char* utf8Name) {
    return const_cast<CElement&>(Rec(g, utf8Name));
}

// Sets the flag by hand and compares nothing with the range. m_Check is left alone, so the element
// must already have been marked by MarkRun, or the value would not be printed at all.
void OutOfRange(CElemGroup& g, const char* utf8Name, const char* pValue) {
    CElement& e = Mut(g, utf8Name);
    e.m_StrValue = pValue;
    e.m_InTolerance = 0;
}

// m_nMode is 0 for acceptance and 1 for verification. m_bResult is handed to CreateReport as it
// stands and is not derived from the elements, so a scenario has to keep it in step with what
// m_pSpoil does.
struct Scenario {
    const char* m_pName;
    int m_nMode;
    int m_nModel;
    int m_nAddInput;
    bool m_bResult;
    const char* m_pNumber;
    const char* m_pFamily;
    ReportDate m_Date;
    // The expected print of the model, not an input: setting 1 adds a "P", so model 4 reads "4P"
    // with setting 1 and "4" with setting 2.
    const char* m_pModelText;
    // Spoils the run: values out of range, absent elements.
    void (*m_pSpoil)(CElemGroup groups[4]);
};

// Names the scenario in test listings instead of dumping its bytes.
void PrintTo(const Scenario& scenario, std::ostream* pOut) {
    *pOut << scenario.m_pName;
}

void SpoilArchive(CElemGroup groups[4]) {
    OutOfRange(groups[0], "t1.2", "66.80");
    OutOfRange(groups[1], "ta", "99.99");
    // Reported absent: never struck through, whatever its flags.
    CElement& v2 = Mut(groups[1], "V2.1");
    // This text alone has to blank the cell. The value "0.00" and the cleared flag are set so that
    // a generator that looked at tolerance first would print a struck-through zero for a tested
    // element.
    v2.m_Status = Utf8ToCp1251("Элемент отсутствует!");
    v2.m_InTolerance = 0;
    v2.m_StrValue = "0.00";
}

void SpoilPressure(CElemGroup groups[4]) {
    OutOfRange(groups[3], "P3", "17.50");
    OutOfRange(groups[2], "P1.2", "1.10");
    // "DI" is not tested with setting 1, but its row still prints a unit, so the changed text has
    // to show up beside blank values.
    Mut(groups[0], "DI").m_Unit = Utf8ToCp1251("м3");
}

void SpoilUnits(CElemGroup groups[4]) {
    // The calculator's own unit texts replace the defaults; an empty one
    // prints as a blank cell.
    Mut(groups[0], "t1.1").m_Unit = Utf8ToCp1251("°С");
    // V1.1 is the record that supplies the unit of the V1 row; clearing the unit of V1.2 would
    // change nothing.
    Mut(groups[1], "V1.1").m_Unit.clear();
}

// The numbers after the name are mode, model and additional input setting, in that order. Names
// also become test names, so they must be unique and made of letters and digits. Numbers such as
// "0042" are text and keep their leading zeros.
const Scenario kScenarios[] = {
    {"OtkPassed", 0, 3, 0, true, "512", "Иванов", {29, 8, 2005}, "3", nullptr},
    {"OtkFailed", 0, 3, 0, false, "512", "Иванов", {29, 8, 2005}, "3", SpoilArchive},
    {"PoverkaPassed", 1, 3, 0, true, "7", "Тест", {7, 3, 2005}, "3", SpoilUnits},
    {"PoverkaFailed", 1, 3, 2, false, "7", "Тест", {7, 3, 2005}, "3", SpoilArchive},
    {"OtkModel1EmptyTexts", 0, 1, 0, true, "", "", {1, 3, 2006}, "1", nullptr},
    {"PoverkaModel2WithDI", 1, 2, 2, true, "0042", "Петров П.П.", {31, 12, 2010}, "2", nullptr},
    {"OtkModel4WithP3", 0, 4, 1, false, "100500", "Сидоров", {1, 1, 2007}, "4P", SpoilPressure},
    {"PoverkaModel4WithDI", 1, 4, 2, true, "9", "Сидоров", {15, 10, 2008}, "4", nullptr},
    {"OtkModel2WithSetting1", 0, 2, 1, true, "3", "Кузнецов", {2, 2, 2002}, "2P", nullptr},
};

class ProtocolTest : public ::testing::TestWithParam<Scenario> {
  protected:
    // Number and family are converted here because the generator is given Windows-1251 text.
    CReportContext Context(const Scenario& s) {
        CReportContext context;
        context.m_PriborNo = Utf8ToCp1251(s.m_pNumber);
        context.m_Family = Utf8ToCp1251(s.m_pFamily);
        context.m_AddInputSetting = static_cast<uint8_t>(s.m_nAddInput);
        context.m_Date = s.m_Date;
        context.m_OutputPath = m_Folder / "TempReport.tmp";
        return context;
    }

    test::CTempFolder m_Folder;
    CMessageRecorder m_Recorder;
    // Has to be declared after m_Recorder, which it refers to: members are built in order and
    // destroyed in reverse, so the recorder outlives it.
    CScopedMessageSink m_Scoped{m_Recorder};
};

TEST_P(ProtocolTest, FileHoldsTheDocumentByteForByte) {
    const Scenario& s = GetParam();
    CElemGroup groups[4];
    MarkRun(groups, s.m_nModel, s.m_nAddInput);
    // Spoiling must follow MarkRun, which would otherwise put the values and tolerance flags back
    // to those of a passed run.
    if (s.m_pSpoil) {
        s.m_pSpoil(groups);
    }
    CReportContext context = Context(s);
    ASSERT_EQ(1, CreateReport(s.m_nMode, groups, s.m_nModel, s.m_bResult, context));
    EXPECT_TRUE(m_Recorder.Messages().empty());

    char date[32];
    // Day and month are not padded with zeros: 7 March 2005 is printed as "7-3-2005".
    std::snprintf(date, sizeof date, "%d-%d-%d", s.m_Date.m_nDay, s.m_Date.m_nMonth,
                  s.m_Date.m_nYear);
    Expected e;
    e.m_bOtk = s.m_nMode == 0;
    e.m_bResult = s.m_bResult;
    e.m_Model = s.m_pModelText;
    e.m_Number = s.m_pNumber;
    e.m_Family = s.m_pFamily;
    e.m_Date = date;
    // Ranges and units are taken from the same records on both sides, so a wrong default in them
    // goes unnoticed here; the literal fragments further down pin those numbers.
    EXPECT_TRUE(SameDocument(ExpectedDocument(e, groups), test::ReadFile(context.m_OutputPath)));
}

INSTANTIATE_TEST_SUITE_P(Runs, ProtocolTest, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.m_pName); });

// ---------------------------------------------------------------------------
// Literal pieces of finished documents, as an operator would look for them.

class ProtocolPiecesTest : public ::testing::Test {
  protected:
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. Each call
    // writes to the same path, so a second call replaces the first document, and the text is
    // returned by value to keep both.
    std::string Build(int nMode, int nModel, int nAddInput, bool bResult,
                      const char* pNumber = "512", const char* pFamily = "Иванов") {
        CReportContext context;
        context.m_PriborNo = Utf8ToCp1251(pNumber);
        context.m_Family = Utf8ToCp1251(pFamily);
        context.m_AddInputSetting = static_cast<uint8_t>(nAddInput);
        context.m_Date = {1, 3, 2006};
        context.m_OutputPath = m_Folder / "TempReport.tmp";
        EXPECT_EQ(1, CreateReport(nMode, m_Groups, nModel, bResult, context));
        return test::ReadFile(context.m_OutputPath);
    }
    // The document stays in its own encoding and the searched text is converted to match it.
    static bool Has(const std::string& doc, const std::string& utf8) {
        return doc.find(Utf8ToCp1251(utf8)) != std::string::npos;
    }

    test::CTempFolder m_Folder;
    // Each test gets a new fixture and so starts with untouched groups; a test that skips MarkRun
    // gets a protocol with blank values.
    CElemGroup m_Groups[4];
};

TEST_F(ProtocolPiecesTest, T1RowOfAModel3Calculator) {
    MarkRun(m_Groups, 3, 0);
    // Differs from the middle of the range, 66.65, to show that the recorded value itself is
    // printed. The 66.80 below lies above the upper limit of 66.75.
    Mut(m_Groups[0], "t1.1").m_StrValue = "66.62";
    OutOfRange(m_Groups[0], "t1.2", "66.80");
    std::string doc = Build(0, 3, 0, false);
    EXPECT_TRUE(Has(doc,
                    "<TR align=middle valign=center>\r\n"
                    "\t<TD><B>t1</B></TD>\r\n"
                    "\t<TD><B>°C</B></TD>\r\n"
                    "\t<TD><B>66.55-66.75</B></TD>\r\n"
                    "\t<TD><B>66.62</B></TD>\r\n"
                    "\t<TD><B> <STRIKE><B><I><U> 66.80 </U></I></B></STRIKE> </B></TD>\r\n"
                    "</TR>\r\n"))
        << test::Visible(doc);
}

TEST_F(ProtocolPiecesTest, EmptySurnameAndNumberAndTheDate) {
    std::string doc = Build(1, 3, 0, true, "", "");
    // 3 blanks, 18 in place of the surname and 11 after it make 32; for the missing number, 5 and
    // 6 make 11.
    EXPECT_TRUE(Has(doc, "Поверитель <U>&nbsp;&nbsp;<U>" + Times(N, 32) + "</U>&nbsp;&nbsp;</U>"));
    EXPECT_TRUE(Has(doc, "зав. № <U>" + Times(N, 11) + "</U><NOBR>"));
    EXPECT_TRUE(
        Has(doc, "Дата <U>&nbsp;&nbsp;<U>&nbsp;&nbsp;1-3-2006&nbsp;&nbsp;</U>&nbsp;&nbsp;</U>"));
}

TEST_F(ProtocolPiecesTest, Model1LeavesInput2EmptyButV12AndDI) {
    MarkRun(m_Groups, 1, 2);
    std::string doc = Build(0, 1, 2, true);
    // "ta" is not tested on model 1, so both of its cells take the form without a tab, while V1
    // and DI, tested for both columns, have one. Their values are range middles, such as 64.00
    // from 63.99-64.01.
    EXPECT_TRUE(Has(doc,
                    "\t<TD><B>ta</B></TD>\r\n\t<TD><B>°C</B></TD>\r\n"
                    "\t<TD><B>65.55-65.75</B></TD>\r\n"
                    "<TD><B>&nbsp;</B></TD>\r\n<TD><B>&nbsp;</B></TD>\r\n"));
    EXPECT_TRUE(Has(doc,
                    "\t<TD><B>V1</B></TD>\r\n\t<TD><B>м3</B></TD>\r\n"
                    "\t<TD><B>63.99-64.01</B></TD>\r\n"
                    "\t<TD><B>64.00</B></TD>\r\n\t<TD><B>64.00</B></TD>\r\n"));
    EXPECT_TRUE(Has(doc,
                    "\t<TD><B>DI</B></TD>\r\n\t<TD><B>м3</B></TD>\r\n"
                    "\t<TD><B>31.99-32.01</B></TD>\r\n"
                    "\t<TD><B>32.00</B></TD>\r\n\t<TD><B>32.00</B></TD>\r\n"));
    EXPECT_TRUE(Has(doc,
                    "\t<TD><B>t1</B></TD>\r\n\t<TD><B>°C</B></TD>\r\n"
                    "\t<TD><B>66.55-66.75</B></TD>\r\n"
                    "\t<TD><B>66.65</B></TD>\r\n<TD><B>&nbsp;</B></TD>\r\n"));
}

TEST_F(ProtocolPiecesTest, PressureTablesOfOperationsNotReached) {
    MarkRun(m_Groups, 3, 0);
    std::string doc = Build(0, 3, 0, true);
    // The two texts are range 0 and range 1 of P1, one for each pressure table, so finding both
    // shows that neither table was dropped for a model without pressure tests.
    for (const char* range : {"0.96-1.04", "15.96-16.04"}) {
        EXPECT_TRUE(Has(doc, std::string("<TR align=middle valign=center>\r\n"
                                         "\t<TD><B>P1</B></TD>\r\n"
                                         "\t<TD ROWSPAN=3><B>кг/см2</B></TD>\r\n"
                                         "\t<TD ROWSPAN=3><B>") +
                                 range +
                                 "</B></TD>\r\n"
                                 "<TD><B>&nbsp;</B></TD>\r\n<TD><B>&nbsp;</B></TD>\r\n</TR>\r\n"
                                 "<TR align=middle valign=center>\r\n\t<TD><B>P2</B></TD>\r\n"
                                 "<TD><B>&nbsp;</B></TD>\r\n<TD><B>&nbsp;</B></TD>\r\n</TR>\r\n"
                                 "<TR align=middle valign=center>\r\n\t<TD><B>P3</B></TD>\r\n"
                                 "<TD><B>&nbsp;</B></TD>\r\n<TD><B>&nbsp;</B></TD>\r\n</TR>\r\n"))
            << range;
    }
}

TEST_F(ProtocolPiecesTest, TestedP3OnlyInTheInput1Column) {
    MarkRun(m_Groups, 4, 1);
    OutOfRange(m_Groups[3], "P3", "17.50");
    std::string doc = Build(0, 4, 1, false);
    EXPECT_TRUE(Has(doc, "модель<U>" + Times(N, 5) + "4P" + Times(N, 6) + "</U>"));
    // The blank cell beside the value has a leading tab, which marks P3 as tested but not shown
    // under input 2. The 1.00 comes from group 2, which stays unspoiled.
    EXPECT_TRUE(Has(doc,
                    "\t<TD><B>P3</B></TD>\r\n\t<TD><B>1.00</B></TD>\r\n"
                    "\t<TD><B>&nbsp;</B></TD>\r\n</TR>\r\n"));
    EXPECT_TRUE(Has(doc,
                    "\t<TD><B>P3</B></TD>\r\n"
                    "\t<TD><B> <STRIKE><B><I><U> 17.50 </U></I></B></STRIKE> </B></TD>\r\n"
                    "\t<TD><B>&nbsp;</B></TD>\r\n</TR>\r\n"));
}

TEST_F(ProtocolPiecesTest, TaAndDiShowTheSameValueInBothColumns) {
    MarkRun(m_Groups, 3, 2);
    OutOfRange(m_Groups[1], "ta", "99.99");
    std::string doc = Build(1, 3, 2, false);
    std::string struck = " <STRIKE><B><I><U> 99.99 </U></I></B></STRIKE> ";
    // Group 1 uses the second range, 105.36-105.56, and 99.99 lies below it. The value is struck
    // in both columns because both read one record; the first table keeps its own 65.65.
    EXPECT_TRUE(Has(doc, "\t<TD><B>105.36-105.56</B></TD>\r\n\t<TD><B>" + struck +
                             "</B></TD>\r\n\t<TD><B>" + struck + "</B></TD>\r\n"));
    EXPECT_TRUE(Has(doc,
                    "\t<TD><B>65.55-65.75</B></TD>\r\n\t<TD><B>65.65</B></TD>\r\n"
                    "\t<TD><B>65.65</B></TD>\r\n"));
}

TEST_F(ProtocolPiecesTest, FailedAcceptanceHasNoConclusion) {
    std::string doc = Build(0, 3, 0, false);
    EXPECT_FALSE(Has(doc, "признан годным"));
    // The date follows the end of the last pressure table directly, which shows that the whole
    // conclusion table is gone and not just its wording.
    EXPECT_TRUE(Has(doc, "</TABLE>\r\n</P>\r\n\r\n<P><B>Дата "));
    EXPECT_TRUE(Has(doc, "<TR><TD align=middle bgcolor=#f0f0f0>\r\n\t\t<NOBR><B>не норма</B>"));
    std::string failed = Build(1, 3, 0, false);
    EXPECT_TRUE(Has(failed, "поверки признан <U>непригодным</U> к применению."));
    // The closing tag is 7 characters long and must be the very end, with no CR LF after it.
    EXPECT_EQ(0, failed.compare(failed.size() - 7, 7, "</HTML>"));
}

// ---------------------------------------------------------------------------
// Writing the file.

TEST(ProtocolFile, OtherReportModeWritesNothing) {
    test::CTempFolder folder;
    CMessageRecorder recorder;
    CScopedMessageSink scoped(recorder);
    CElemGroup groups[4];
    CReportContext context;
    context.m_OutputPath = folder / "TempReport.tmp";
    // An unknown mode is refused silently: the result is 0, but unlike a failed write it shows no
    // message.
    EXPECT_EQ(0, CreateReport(2, groups, 3, 1, context));
    EXPECT_FALSE(std::filesystem::exists(context.m_OutputPath));
    EXPECT_TRUE(recorder.Messages().empty());
}

TEST(ProtocolFile, UncreatableFileShowsTheSystemErrorText) {
    test::CTempFolder folder;
    CMessageRecorder recorder;
    CScopedMessageSink scoped(recorder);
    CElemGroup groups[4];
    CReportContext context;
    // The parent folder does not exist, so creating the file fails with ENOENT, whose system text
    // is then expected in the message.
    context.m_OutputPath = folder / "missing/TempReport.tmp";
    EXPECT_EQ(0, CreateReportOTK(groups, 3, 1, context));
    auto messages = recorder.Messages();
    // Stops the test here if the count is wrong, since messages[0] is read next.
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(Utf8ToCp1251(std::strerror(ENOENT)), messages[0].m_Text);
    EXPECT_EQ(MsgIcon::kInformation, messages[0].m_Icon);
    EXPECT_EQ(kAppCaption, messages[0].m_Caption);
}

// The disk fills up while the new protocol is written: the protocol of the
// previous run stays whole, and no half-written file is left beside it.
TEST(ProtocolFile, FullDiskKeepsThePreviousProtocol) {
    test::CTempFolder folder;
    // Covers the folder's own path, so it has to be in place before the first protocol is written.
    // Declared after the folder, it is also destroyed before it.
    test::CSmallFileSystem disk(folder.Path(), "size=32k");
    if (!disk.Ok()) {
        GTEST_SKIP() << disk.Why();
    }
    CMessageRecorder recorder;
    CScopedMessageSink scoped(recorder);
    CElemGroup groups[4];
    CReportContext context;
    context.m_OutputPath = folder / "TempReport.tmp";
    ASSERT_EQ(1, CreateReportPoverka(groups, 3, 1, context));
    std::string previous = test::ReadFile(context.m_OutputPath);
    // The surname is printed in the signature, so the document grows beyond 40000 bytes while the
    // disk holds 32 * 1024 = 32768.
    context.m_Family = std::string(40000, 'x');  // more than the disk holds
    EXPECT_EQ(0, CreateReportPoverka(groups, 3, 1, context));
    EXPECT_EQ(previous, test::ReadFile(context.m_OutputPath));
    // The first, successful write adds no message, so the single one belongs to the second.
    ASSERT_EQ(1u, recorder.Texts().size());
    EXPECT_EQ(Utf8ToCp1251(std::strerror(ENOSPC)), recorder.Texts()[0]);
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder.Path()),
                               std::filesystem::directory_iterator()));
}

}  // namespace
}  // namespace lumbra
