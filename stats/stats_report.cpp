/*
 * Turns the register's protocols into one HTML document: statistics over the protocols a filter
 * matches, or the history of a single device when the filter names a serial. MakeStatisticsReport
 * chooses between the two, collects all the data first and only then draws it. The drawing
 * functions append strings in page order, framing sections with SectionStart and kSectionEnd and
 * building tables with CTable. A characteristic's position in the figures ties the parts together:
 * its anchor, bins, latest values and Pareto row all go by that index, so the vectors must keep
 * one order.
 */
#include "stats/stats_report.h"

#include <cstdio>
#include <functional>
#include <map>

#include "documents/protocol_markers.h"
#include "stats/stats_output.h"

namespace lumbra {

namespace {

// Paper: A4 with the margins of a protocol's print; each section a page of
// its own; the bands of Cpk in their colours, printed with the page.
constexpr const char* kStyle = R"(<style>
@page { size: A4; margin: 10mm; }
html { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 10pt; color: #000; margin: 0; }
h1 { font-size: 16pt; margin: 0 0 4mm 0; }
h2 { font-size: 13pt; margin: 0 0 3mm 0; }
h3 { font-size: 11pt; margin: 4mm 0 2mm 0; }
section { break-before: page; page-break-before: always; }
table { border-collapse: collapse; margin: 0 0 3mm 0; }
th, td { border: 1px solid #808080; padding: 1px 4px; font-size: 9pt; vertical-align: top; }
th { background: #eeeeee; font-weight: bold; text-align: center; }
td.n { text-align: right; white-space: nowrap; }
td.green { background: #c6efce; }
td.yellow { background: #ffeb9c; }
td.red { background: #ffc7ce; }
figure { margin: 2mm 0 4mm 0; break-inside: avoid; page-break-inside: avoid; }
figure svg { width: 100%; height: auto; max-width: 190mm; }
nav ol { margin: 0; padding-left: 6mm; }
nav li { margin: 0.5mm 0; }
p.note { font-size: 9pt; }
a.back { font-size: 9pt; }
</style>
)";

using Row = std::vector<std::string>;

// Splits the decimal digits of yyyymmdd: 20060301 % 100 is 1, 20060301 / 100 % 100 is 3 and
// 20060301 / 10000 is 2006, which gives "01.03.2006".
std::string DateShown(int nDay) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", nDay % 100, nDay / 100 % 100, nDay / 10000);
    return text;
}

// A mode that is not one of the two translated words is shown as it is stored, so it stays visible
// in the report; only an empty one becomes "-".
std::string ModeShown(const std::string& mode) {
    if (mode == "otk") {
        return "ОТК";
    }
    return mode == "poverka" ? "Поверитель" : mode.empty() ? "-" : mode;
}

// Compares with the words of ProtocolResultWord instead of literals, so the translation follows
// them if they change. Any other word, an empty one included, comes back as it is.
std::string ResultShown(const std::string& result) {
    if (result == ProtocolResultWord(ProtocolResult::kPassed)) {
        return "годен";
    }
    return result == ProtocolResultWord(ProtocolResult::kFailed) ? "не годен" : result;
}

// The saved time as a person reads it: 01.03.2006 10:15.
std::string SavedShown(const std::string& at) {
    // Sixteen characters reach to the end of the minutes. Shorter text is returned whole, because
    // substr throws when its start lies beyond the end of the string. Whatever follows the minutes
    // is dropped.
    if (at.size() < 16) {
        return at;
    }
    return at.substr(8, 2) + "." + at.substr(5, 2) + "." + at.substr(0, 4) + " " + at.substr(11, 5);
}

// Names only the conditions that are set, in a fixed order, joined with commas. The text is plain,
// with the user's serial and surname in it, so a caller must escape it before it goes into the
// page.
std::string FilterText(const RegisterFilter& f) {
    std::vector<std::string> parts;
    if (f.m_Serial) {
        parts.push_back("зав. № " + *f.m_Serial);
    }
    if (f.m_nFromDay) {
        parts.push_back("с " + DateShown(*f.m_nFromDay));
    }
    if (f.m_nToDay) {
        parts.push_back("по " + DateShown(*f.m_nToDay));
    }
    if (f.m_Surname) {
        parts.push_back("оператор «" + *f.m_Surname + "»");
    }
    if (f.m_Mode) {
        parts.push_back("режим " + ModeShown(*f.m_Mode));
    }
    if (f.m_Result) {
        parts.push_back("результат: " + ResultShown(*f.m_Result));
    }
    if (parts.empty()) {
        return "все протоколы реестра";
    }
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : ", ") + part;
    }
    return text;
}

// A table: the head row, then rows whose cells are HTML already; classes
// gives each column's class ("n" for figures), cellClass one cell's own.
class CTable {
  public:
    // The classes string is read by position, one letter for each column. Only 'n' has an effect;
    // any other letter, such as 'l', merely holds the place so that the later letters stay in step
    // with their columns.
    CTable(const Row& head, std::string classes) : m_Classes(std::move(classes)) {
        m_Out = "<table>\n<tr>";
        for (const std::string& cell : head) {
            m_Out += "<th>" + XmlEscaped(cell) + "</th>";
        }
        m_Out += "</tr>\n";
    }
    // Cells of text, escaped here.
    void Add(const Row& cells, const std::map<size_t, std::string>& cellClass = {}) {
        Row html;
        for (const std::string& cell : cells) {
            html.push_back(XmlEscaped(cell));
        }
        AddHtml(html, cellClass);
    }
    // Puts the cells into the page as they are, so the caller must have escaped every text among
    // them. Add does that and then comes here.
    void AddHtml(const Row& cells, const std::map<size_t, std::string>& cellClass = {}) {
        m_Out += "<tr>";
        for (size_t i = 0; i < cells.size(); ++i) {
            // The column's class and the cell's own are joined: a figure column with "green"
            // becomes "n green", so the cell is both right-aligned and coloured. An empty own
            // class leaves at most a trailing space, which HTML ignores. A column beyond the end
            // of the classes string has no class.
            std::string cls = i < m_Classes.size() && m_Classes[i] == 'n' ? "n" : "";
            if (auto it = cellClass.find(i); it != cellClass.end()) {
                cls += (cls.empty() ? "" : " ") + it->second;
            }
            m_Out += (cls.empty() ? "<td>" : "<td class=\"" + cls + "\">") + cells[i] + "</td>";
        }
        m_Out += "</tr>\n";
    }
    // The closing tag goes into the returned copy only, so m_Out stays open and rows can still be
    // added afterwards.
    std::string Html() const { return m_Out + "</table>\n"; }

  private:
    std::string m_Classes;
    std::string m_Out;
};

// Marked as no protocol: shown in the report view, it is never filed.
std::string Head(const std::string& title) {
    // Leaves the body element open: each path of a report function has to end with the closing
    // tags of body and html.
    return "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n" +
           std::string(kNotProtocolMark) + "\n<title>" + XmlEscaped(title) + "</title>\n" + kStyle +
           "</head>\n<body>\n";
}

// Escapes the text but not the anchor. Callers pass the text unescaped, or it would be escaped
// twice, and use only anchors made in the code.
std::string Link(const std::string& anchor, const std::string& text) {
    return "<a href=\"#" + anchor + "\">" + XmlEscaped(text) + "</a>";
}

// The contents' items of the characteristics, each a link to its section.
template <typename Characteristic>
std::string CharacteristicItems(const std::vector<Characteristic>& characteristics) {
    // Works for both reports, since it needs no more of an item than its key and heat input. The
    // links are right only if the sections are later numbered from the same vector in the same
    // order.
    std::string out;
    for (size_t i = 0; i < characteristics.size(); ++i) {
        const Characteristic& c = characteristics[i];
        out += "<li>" +
               Link(CharacteristicAnchor(i), CharacteristicTitle(c.m_Key, c.m_nHeatInput)) +
               "</li>\n";
    }
    return out;
}

// The id is what Link points at. The section stays open until kSectionEnd is appended, and the
// style starts a new printed page at every section, so sections follow one another and are not
// nested.
std::string SectionStart(const std::string& anchor, const std::string& title) {
    return "<section id=\"" + anchor + "\">\n<h2>" + XmlEscaped(title) + "</h2>\n";
}

// The link back needs an element with the id "contents". Both reports write that list before their
// first section, and write neither when no protocol matched.
constexpr const char* kSectionEnd =
    "<p><a class=\"back\" href=\"#contents\">↑ к содержанию</a></p>\n</section>\n";

// The SVG is inserted as markup, without escaping. The figure element around it carries the style
// that keeps a chart from being split between two printed pages.
std::string ChartFigure(const std::string& svg) {
    return "<figure>\n" + svg + "</figure>\n";
}

// Rows come in the key order of the map: days ascending, and an unknown model, an empty optional,
// before the known ones. Callers name Key explicitly, because it cannot be deduced from a plain
// function or a lambda passed as std::function.
template <typename Key>
std::string YieldSection(const char* pTitle, const char* pColumn,
                         const std::map<Key, YieldFigures>& yields,
                         const std::function<std::string(const Key&)>& text) {
    CTable table({pColumn, "Протоколов", "Годных", "Выход годных"}, "lnnn");
    for (const auto& [key, yield] : yields) {
        table.Add({text(key), std::to_string(yield.m_nProtocols), std::to_string(yield.m_nPassed),
                   PercentText(yield.Share())});
    }
    return std::string("<h3>") + pTitle + "</h3>\n" + table.Html();
}

// The Cpk cell: its figure in the colour of its band, or why there is none.
std::pair<std::string, std::string> CpkCell(const CharacteristicFigures& c) {
    // The optional Cpk and band are read only in the computed state; in any other state they must
    // not be dereferenced. The second string of the pair is a cell class for CTable and is empty
    // when there is no band to colour.
    if (c.m_Capability == Capability::kComputed) {
        return {FixedText(*c.m_Cpk, "%.2f"), CapabilityBandWord(*c.m_Band)};
    }
    return {CapabilityText(c), ""};
}

std::string CharacteristicName(const CharacteristicFigures& c) {
    return c.m_Unit.empty() ? c.m_Key.m_Name : c.m_Key.m_Name + ", " + c.m_Unit;
}

// The star refers to the footnote that RangesDifferNote writes below the summary table. The result
// is plain text, to be escaped by the caller or by CTable::Add.
std::string RangeOf(const CharacteristicFigures& c) {
    return RangeText(c.m_Low, c.m_High, c.m_LowText, c.m_HighText) +
           (c.m_bRangesDiffer ? " *" : "");
}

// The summary of every characteristic, each name linking to its section.
std::string CharacteristicsTable(const RegisterStatistics& f) {
    CTable table({"Оп.", "Вход", "Элемент", "Значений", "Вне допуска", "Среднее", "СКО", "Мин.",
                  "Макс.", "Допуск", "Cp", "Cpk", "Доля допуска"},
                 "nllnnnnnnlnnn");
    for (size_t i = 0; i < f.m_Characteristics.size(); ++i) {
        const CharacteristicFigures& c = f.m_Characteristics[i];
        const auto [cpk, band] = CpkCell(c);
        // AddHtml is needed here because the name cell holds a link. The texts beside it are
        // therefore escaped one by one, while the formatted numbers need no escaping. The band
        // goes to cell 11, counted from zero, which is the Cpk column; adding a column before it
        // means moving this index and the letter in the classes string.
        table.AddHtml(
            {std::to_string(c.m_Key.m_nOperation), XmlEscaped(InputText(c.m_nHeatInput)),
             Link(CharacteristicAnchor(i), CharacteristicName(c)), std::to_string(c.m_nValues),
             std::to_string(c.m_nOutOfRange), FigureText(c.m_Mean), FigureText(c.m_StdDev),
             FigureText(c.m_Min), FigureText(c.m_Max), XmlEscaped(RangeOf(c)),
             c.m_Cp ? FixedText(*c.m_Cp, "%.2f") : "-", XmlEscaped(cpk),
             c.m_WorstShare ? PercentText(*c.m_WorstShare) : "-"},
            {{11, band}});
    }
    return table.Html();
}

// The limits 1,33 and 1,00 and the 25 values are prose here. The band and the capability state
// arrive ready-made in the figures, so a change of the limits there must be repeated in this text.
// By the definition given, a value of 66.70 in a range of 66.55 to 66.75 lies 0.05 from the
// middle, half of the half-width 0.10, and so has a share of 50 %.
constexpr const char* kBandsNote =
    "<p class=\"note\">Cpk: зелёный — не менее 1,33; жёлтый — от 1,00 до 1,33; красный — менее "
    "1,00. Cp и Cpk оцениваются от 25 значений. Доля допуска — наибольшее отклонение значения от "
    "середины допуска в долях его половины (100 % — на границе).</p>\n";

// One footnote serves the whole table, so the first characteristic with differing ranges settles
// it. With none the result is empty and adds nothing to the page.
std::string RangesDifferNote(const RegisterStatistics& f) {
    for (const CharacteristicFigures& c : f.m_Characteristics) {
        if (c.m_bRangesDiffer) {
            return "<p class=\"note\">* часть значений проверена по другому допуску; показан "
                   "последний</p>\n";
        }
    }
    return {};
}

// The section of one characteristic: its figures and its two charts.
std::string CharacteristicSection(const StatisticsReportData& data, size_t i) {
    // The index must be valid in the figures, the histograms and the latest values alike;
    // CollectStatisticsReport makes all three the same length.
    const CharacteristicFigures& c = data.m_Figures.m_Characteristics[i];
    std::string out =
        SectionStart(CharacteristicAnchor(i), CharacteristicTitle(c.m_Key, c.m_nHeatInput));
    const auto [cpk, band] = CpkCell(c);
    CTable table({"Единица", "Значений", "Без числа", "Вне допуска", "Среднее", "СКО", "Мин.",
                  "Макс.", "Допуск", "Cp", "Cpk", "Доля допуска"},
                 "lnnnnnnnlnnn");
    // This row has no link, so Add is used and escapes every cell; escaping the range or the Cpk
    // text beforehand would do it twice. Without the three leading columns of the summary, and
    // with a unit and a count of values without a number, Cpk is cell 10 here.
    table.Add({c.m_Unit.empty() ? "-" : c.m_Unit, std::to_string(c.m_nValues),
               std::to_string(c.m_nWithoutNumber), std::to_string(c.m_nOutOfRange),
               FigureText(c.m_Mean), FigureText(c.m_StdDev), FigureText(c.m_Min),
               FigureText(c.m_Max), RangeOf(c), c.m_Cp ? FixedText(*c.m_Cp, "%.2f") : "-", cpk,
               c.m_WorstShare ? PercentText(*c.m_WorstShare) : "-"},
              {{10, band}});
    out += table.Html();
    // Without a single numeric value there is nothing to plot. The table above stays, since it
    // still tells how many values came without a number.
    if (c.m_nValues == 0) {
        return out + "<p>Значений с числом нет: графиков нет.</p>\n" + kSectionEnd;
    }
    out += ChartFigure(HistogramSvg(c, data.m_Histograms[i]));
    out += ChartFigure(IndividualsSvg(c, data.m_Latest[i]));
    return out + kSectionEnd;
}

}  // namespace

// The number is one-based, so index 0 gives "c1". A "c" followed by digits cannot clash with the
// fixed ids "contents" and "characteristics".
std::string CharacteristicAnchor(size_t nCharacteristic) {
    return "c" + std::to_string(nCharacteristic + 1);
}

// Returns 0 as soon as the first pass fails, otherwise the result of the second pass. After a
// failure data may be filled in part, so it must not be drawn.
int CollectStatisticsReport(CProtocolRegister& reg, const RegisterFilter& filter,
                            StatisticsReportData& data, std::string& error) {
    if (!CollectRegisterStatistics(reg, filter, data.m_Figures, error)) {
        return 0;
    }
    const std::vector<CharacteristicFigures>& characteristics = data.m_Figures.m_Characteristics;
    // The bins and latest values of an earlier call are dropped, so the same data can be filled
    // again. Each histogram is then constructed from its finished figures, which is why the
    // figures must be complete before the second pass begins.
    data.m_Histograms.clear();
    data.m_Latest.assign(characteristics.size(), {});
    std::map<CharacteristicKey, size_t> index;
    for (size_t i = 0; i < characteristics.size(); ++i) {
        data.m_Histograms.emplace_back(characteristics[i]);
        index.emplace(characteristics[i].m_Key, i);
    }
    // The elements of each protocol come in the same order: the one after
    // the last one met is tried before the index is looked up.
    size_t nNext = 0;
    // Declared outside the callback so that the string in it can reuse its storage from one lookup
    // to the next.
    CharacteristicKey key;
    const int nDone = reg.ForEachValue(
        filter,
        [&](const RegisterProtocol&, const RegisterElement& element) {
            // Returning true lets the stream go on. The expected position is not advanced, so the
            // next numeric element may miss its guess; it is then found through the index, with
            // the same result.
            if (!element.m_Number) {
                return true;
            }
            size_t i = nNext;
            // The bounds test comes first because nNext equals the size after the last
            // characteristic, as it does when a new protocol begins, and at once when there are
            // none. The numbers are compared before the name, which is the dearer comparison.
            if (i >= characteristics.size() ||
                characteristics[i].m_Key.m_nOperation != element.m_nOperation ||
                characteristics[i].m_Key.m_nSlot != element.m_nSlot ||
                characteristics[i].m_Key.m_Name != element.m_Name) {
                key.m_nOperation = element.m_nOperation;
                key.m_nSlot = element.m_nSlot;
                key.m_Name = element.m_Name;
                auto it = index.find(key);
                if (it == index.end()) {
                    return true;  // entered after the figures were made
                }
                i = it->second;
            }
            nNext = i + 1;
            data.m_Histograms[i].Add(*element.m_Number);
            // The mark for an out-of-range value comes from the verdict stored with it, not from a
            // comparison with the range shown in the report, which may differ from the one it was
            // checked against.
            data.m_Latest[i].Add(*element.m_Number, element.m_Verdict == "outOfRange");
            return true;
        },
        error);
    return nDone;
}

std::string StatisticsReportHtml(const StatisticsReportData& data, const RegisterFilter& filter) {
    const RegisterStatistics& f = data.m_Figures;
    std::string out = Head("Статистика протоколов");
    out += "<h1>Статистика протоколов</h1>\n<p>Отбор: " + XmlEscaped(FilterText(filter)) +
           ". Протоколов " + std::to_string(f.m_Total.m_nProtocols) + ", годных " +
           std::to_string(f.m_Total.m_nPassed) + " (" + PercentText(f.m_Total.Share()) +
           "), значений " + std::to_string(f.m_nValues) + ".</p>\n";
    // Ends before the contents list, so an empty selection leaves no links without a target.
    if (f.m_Total.m_nProtocols == 0) {
        return out + "<p>Протоколов, отвечающих отбору, в реестре нет.</p>\n</body>\n</html>\n";
    }

    // The three anchors written here must match those given to SectionStart below. The
    // characteristics form a nested list inside the third item, which is closed only after they
    // are added.
    out += "<nav id=\"contents\">\n<h2>Содержание</h2>\n<ol>\n<li>" +
           Link("yield", "Выход годных") + "</li>\n<li>" + Link("pareto", "Парето несоответствий") +
           "</li>\n<li>" + Link("characteristics", "Характеристики") + "\n<ol>\n";
    out += CharacteristicItems(f.m_Characteristics) + "</ol>\n</li>\n</ol>\n</nav>\n";

    out += SectionStart("yield", "Выход годных");
    out += "<p>Первое предъявление: приборов " + std::to_string(f.m_FirstPass.m_nUnits) +
           ", годны с первого раза " + std::to_string(f.m_FirstPass.m_nPassedFirst) + " (" +
           PercentText(f.m_FirstPass.Share()) + "), проверялись повторно " +
           std::to_string(f.m_FirstPass.m_nRetested) + ".</p>\n";
    out += ChartFigure(DailyYieldSvg(f.m_ByDay));
    out += YieldSection<int>("По дням", "День", f.m_ByDay, DateShown);
    out += YieldSection<std::string>("По операторам", "Оператор", f.m_ByOperator,
                                     [](const std::string& s) { return s.empty() ? "-" : s; });
    out += YieldSection<std::optional<int>>("По моделям", "Модель", f.m_ByModel, ModelText);
    out += YieldSection<std::string>("По режимам", "Режим", f.m_ByMode, ModeShown);
    out += kSectionEnd;

    out += SectionStart("pareto", "Парето несоответствий");
    if (f.m_Pareto.empty()) {
        out += "<p>Значений вне допуска нет.</p>\n";
    } else {
        CTable pareto({"Оп.", "Вход", "Элемент", "Вне допуска", "Доля", "Накоплено"}, "nllnnn");
        for (const ParetoRow& row : f.m_Pareto) {
            // A Pareto row refers to its characteristic by index in the figures, so the name links
            // to the right section whatever the order of the rows.
            const CharacteristicFigures& c = f.m_Characteristics[row.m_nCharacteristic];
            pareto.AddHtml({std::to_string(c.m_Key.m_nOperation),
                            XmlEscaped(InputText(c.m_nHeatInput)),
                            Link(CharacteristicAnchor(row.m_nCharacteristic), c.m_Key.m_Name),
                            std::to_string(row.m_nOutOfRange), PercentText(row.m_Share),
                            PercentText(row.m_Cumulative)});
        }
        out += pareto.Html();
    }
    out += kSectionEnd;

    out += SectionStart("characteristics", "Характеристики");
    out += CharacteristicsTable(f) + RangesDifferNote(f) + kBandsNote + kSectionEnd;
    // The section of the summary is already closed, so each characteristic follows it as a section
    // with a page of its own.
    for (size_t i = 0; i < f.m_Characteristics.size(); ++i) {
        out += CharacteristicSection(data, i);
    }
    return out + "</body>\n</html>\n";
}

std::string DeviceReportHtml(const DeviceHistory& h, const RegisterFilter& filter) {
    // Kept unescaped, as Head and the heading each escape it for themselves.
    const std::string title = "Прибор зав. № " + h.m_Serial;
    std::string out = Head(title);
    out += "<h1>" + XmlEscaped(title) + "</h1>\n<p>Отбор: " + XmlEscaped(FilterText(filter)) +
           ". Протоколов " + std::to_string(h.m_Protocols.size()) + ".</p>\n";
    if (h.m_Protocols.empty()) {
        return out +
               "<p>Протоколов этого прибора, отвечающих отбору, в реестре "
               "нет.</p>\n</body>\n</html>\n";
    }
    CTable protocols({"Время", "Модель", "Режим", "Результат", "Оператор", "Файл"}, "llllll");
    for (const DeviceProtocol& p : h.m_Protocols) {
        protocols.Add({SavedShown(p.m_SavedAt), ModelText(p.m_nModel), ModeShown(p.m_Mode),
                       ResultShown(p.m_Result), p.m_Surname.empty() ? "-" : p.m_Surname, p.m_Path});
    }
    out += protocols.Html();
    out += "<nav id=\"contents\">\n<h2>Содержание</h2>\n<ol>\n" +
           CharacteristicItems(h.m_Characteristics) + "</ol>\n</nav>\n";
    for (size_t i = 0; i < h.m_Characteristics.size(); ++i) {
        const DeviceCharacteristic& c = h.m_Characteristics[i];
        out += SectionStart(CharacteristicAnchor(i), CharacteristicTitle(c.m_Key, c.m_nHeatInput));
        // The chart stands above the table but is wanted only if some point has a number, which is
        // known after the loop. The rows are therefore gathered in points and appended after the
        // chart.
        bool bNumbers = false;
        CTable points({"Время", "Значение", "Допуск", "Оценка"}, "lnll");
        for (const DevicePoint& point : c.m_Points) {
            bNumbers = bNumbers || point.m_Number.has_value();
            // An out-of-range point has its verdict cell, index 3, in red; the others get an empty
            // map and no class of their own. The time is taken from the protocol the point refers
            // to by index.
            const bool bOut = point.m_Verdict == "outOfRange";
            points.Add(
                {SavedShown(h.m_Protocols[point.m_nProtocol].m_SavedAt),
                 point.m_Value.empty() ? "-" : point.m_Value,
                 RangeText(point.m_Low, point.m_High, {}, {}), VerdictShown(point.m_Verdict)},
                bOut ? std::map<size_t, std::string>{{3, "red"}} : std::map<size_t, std::string>{});
        }
        if (bNumbers) {
            out += ChartFigure(DriftSvg(h, c));
        }
        out += "<p>Единица: " + XmlEscaped(c.m_Unit.empty() ? "-" : c.m_Unit) + "</p>\n" +
               points.Html() + kSectionEnd;
    }
    return out + "</body>\n</html>\n";
}

// Returns 1 with html set, or 0 with error set and html left as it was. Only the data of the
// chosen report is collected; the other object stays empty.
int MakeStatisticsReport(CProtocolRegister& reg, const RegisterFilter& filter, std::string& html,
                         std::string& error) {
    // The collector's message goes into a local string first, so that it can be set in brackets
    // inside the Russian sentence for the window.
    std::string why;
    DeviceHistory history;
    StatisticsReportData data;
    if (filter.m_Serial ? !CollectDeviceHistory(reg, filter, history, why)
                        : !CollectStatisticsReport(reg, filter, data, why)) {
        error = "Не удалось составить отчёт: реестр протоколов не дал значений (" + why + ")";
        return 0;
    }
    html = filter.m_Serial ? DeviceReportHtml(history, filter) : StatisticsReportHtml(data, filter);
    return 1;
}

}  // namespace lumbra
