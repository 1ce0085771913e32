/*
 * Turns the collected figures of a register, or the history of one device, into finished strings
 * or JSON values in three forms: aligned plain text, JSON and CSV. Nothing is computed here beyond
 * formatting, and no state is kept between calls: each export builds its result from the structure
 * passed in. Small formatters for numbers, days, ranges and capability feed rows of strings, which
 * Table lays out for text and CsvLine joins for CSV, while the JSON exports pass raw numbers on
 * instead. Pareto rows and device points refer to other entries by index, so the vectors inside
 * one structure must stay in step.
 */
#include "stats/stats_output.h"

#include <cstdio>
#include <functional>
#include <string_view>

namespace lumbra {

namespace {

using Json = nlohmann::ordered_json;

// A column's width in characters of UTF-8 text.
size_t Width(const std::string& text) {
    // Counts the bytes that don't have the form 10xxxxxx, which is how UTF-8 marks continuation
    // bytes. "Вход" is 8 bytes but gives 4, so Cyrillic cells line up with ASCII ones. A combining
    // mark would still count as a character.
    size_t n = 0;
    for (unsigned char c : text) {
        n += (c & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

// A table of text, its columns as wide as their widest cell: the columns
// that pLeft marks with 'l' to the left, the rest (figures) to the right.
std::string Table(const std::vector<std::vector<std::string>>& rows, std::string_view left) {
    // Two passes: the first finds every column's width, the second pads. Rows may differ in
    // length, since widths only grows to the longest row. The width must come from all rows first,
    // or the unsigned subtraction below could wrap around.
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], Width(row[i]));
        }
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            const std::string pad(widths[i] - Width(row[i]), ' ');
            line += i == 0 ? "" : "  ";
            // Columns past the end of left count as right-aligned, so callers need only spell out
            // the string as far as the last 'l'. In a column 5 wide, "12" becomes three spaces and
            // "12" on the right, or "12" and three spaces on the left.
            line += i < left.size() && left[i] == 'l' ? row[i] + pad : pad + row[i];
        }
        // A left-aligned last column would otherwise leave padding at the line's end.
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        out += line + "\n";
    }
    return out;
}

// Both branches are spelled as Json because the conditional needs a common type; a missing figure
// becomes null and stays distinct from 0.
Json Optional(const std::optional<double>& x) {
    return x ? Json(*x) : Json(nullptr);
}

}  // namespace

// pFormat must consume exactly one double. The result holds at most 63 characters; snprintf cuts
// off the rest and still terminates the text.
std::string FixedText(double x, const char* pFormat) {
    char text[64];
    std::snprintf(text, sizeof text, pFormat, x);
    return text;
}

// Six significant digits, with trailing zeros dropped: 0.123456789 gives "0.123457" and 2.50 gives
// "2.5". A missing figure is a dash.
std::string FigureText(const std::optional<double>& x) {
    return x ? FixedText(*x, "%.6g") : "-";
}

// Takes a fraction, not a percentage: 0.975 becomes "97.5 %".
std::string PercentText(double share) {
    return FixedText(100.0 * share, "%.1f") + " %";
}

// Splits a yyyymmdd number by division: 20240307 / 10000 is 2024, 20240307 / 100 % 100 is 3 and
// 20240307 % 100 is 7, giving "2024-03-07".
std::string DayText(int nDay) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", nDay / 10000, nDay / 100 % 100, nDay % 100);
    return text;
}

// Input 0 is shown by a word instead of a number; the JSON exports keep the plain 0.
std::string InputText(int nHeatInput) {
    return nHeatInput == 0 ? "общий" : std::to_string(nHeatInput);
}

std::string ModelText(const std::optional<int>& nModel) {
    return nModel ? "M" + std::to_string(*nModel) : "-";
}

// Whether a bound exists is decided by low and high alone; the texts only replace how an existing
// bound is printed. With low 1.5, lowText "1,50" and no high, the result is "≥ 1,50"; with an
// empty lowText it is "≥ 1.5". No bound at all gives a dash.
std::string RangeText(const std::optional<double>& low, const std::optional<double>& high,
                      const std::string& lowText, const std::string& highText) {
    auto text = [](const std::optional<double>& x, const std::string& printed) {
        return printed.empty() ? FigureText(x) : printed;
    };
    if (low && high) {
        return text(low, lowText) + "…" + text(high, highText);
    }
    if (low) {
        return "≥ " + text(low, lowText);
    }
    return high ? "≤ " + text(high, highText) : "-";
}

// What the reader is told of a characteristic's capability.
std::string CapabilityText(const CharacteristicFigures& c) {
    // The band is dereferenced only for kComputed, so figures with that state must carry a band.
    // The other states name the reason why there is no rating. A value outside the enumerators
    // falls through to the empty string.
    switch (c.m_Capability) {
        case Capability::kComputed:
            switch (*c.m_Band) {
                case CapabilityBand::kGreen:
                    return "зелёная";
                case CapabilityBand::kYellow:
                    return "жёлтая";
                case CapabilityBand::kRed:
                    return "красная";
            }
            break;
        case Capability::kNoRange:
            return "нет допуска";
        case Capability::kFewValues:
            return "менее " + std::to_string(kCapabilityMinValues) + " значений";
        case Capability::kNoSpread:
            return "нет разброса";
    }
    return "";
}

namespace {

// The identifying fields that start each characteristic's object. Callers add their own with
// update, and ordered_json keeps insertion order, so these stay in front.
Json KeyJson(const CharacteristicKey& key, int nHeatInput) {
    return {{"operation", key.m_nOperation},
            {"slot", key.m_nSlot},
            {"element", key.m_Name},
            {"heatInput", nHeatInput}};
}

// Callers name Key explicitly because a lambda can't be deduced as a std::function argument. Rows
// follow the map's key order, and an empty map leaves only the heading row.
template <typename Key>
std::string YieldTable(const char* pTitle, const char* pColumn,
                       const std::map<Key, YieldFigures>& yields,
                       const std::function<std::string(const Key&)>& text) {
    std::vector<std::vector<std::string>> rows = {{pColumn, "Протоколов", "Годных", "Выход"}};
    for (const auto& [key, yield] : yields) {
        rows.push_back({text(key), std::to_string(yield.m_nProtocols),
                        std::to_string(yield.m_nPassed), PercentText(yield.Share())});
    }
    return std::string("\n") + pTitle + "\n" + Table(rows, "l");
}

// The converter returns Json rather than a string so that a key can also be a number or null.
template <typename Key>
Json YieldJson(const char* pKey, const std::map<Key, YieldFigures>& yields,
               const std::function<Json(const Key&)>& value) {
    // Starting from an explicit array makes an empty map come out as [] and not as null.
    Json list = Json::array();
    for (const auto& [key, yield] : yields) {
        list.push_back({{pKey, value(key)},
                        {"protocols", yield.m_nProtocols},
                        {"passed", yield.m_nPassed},
                        {"yield", yield.Share()}});
    }
    return list;
}

// One CSV field: in quotes when it holds the separator, a quote or a line
// break.
std::string CsvField(const std::string& text) {
    // A comma isn't a reason to quote, since fields are separated by semicolons; a number such as
    // "12,5" goes out bare.
    if (text.find_first_of(";\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside the field is doubled: a"b;c becomes "a""b;c" with the outer quotes.
        quoted += c == '"' ? "\"\"" : std::string(1, c);
    }
    return quoted + "\"";
}

// A missing figure leaves the field empty, whereas a real zero is written as 0.
std::string CsvOptional(const std::optional<double>& x) {
    return x ? CsvNumber(*x) : "";
}

// Appends one record to out, with the separator before every field but the first, and ends it with
// CR LF, the usual CSV line ending.
void CsvLine(std::string& out, const std::vector<std::string>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        out += (i ? ";" : "") + CsvField(fields[i]);
    }
    out += "\r\n";
}

// The UTF-8 byte order mark. It has to be the very first bytes of the output, where spreadsheet
// programs look for it to read the Cyrillic text as UTF-8.
constexpr const char* kBom = "\xEF\xBB\xBF";

}  // namespace

// Fifteen significant digits keep a decimal entry as it was typed: 0.1 gives "0,1", where 17
// digits would give 0,10000000000000001. The decimal point becomes a comma, which can't clash with
// the semicolon separator.
std::string CsvNumber(double x) {
    std::string text = FixedText(x, "%.15g");
    for (char& c : text) {
        c = c == '.' ? ',' : c;
    }
    return text;
}

std::string StatisticsText(const RegisterStatistics& f) {
    std::string out = "Протоколов " + std::to_string(f.m_Total.m_nProtocols) + ", годных " +
                      std::to_string(f.m_Total.m_nPassed) + " (" + PercentText(f.m_Total.Share()) +
                      "), значений " + std::to_string(f.m_nValues) + "\n";
    out += "Первое предъявление: приборов " + std::to_string(f.m_FirstPass.m_nUnits) +
           ", годны с первого раза " + std::to_string(f.m_FirstPass.m_nPassedFirst) + " (" +
           PercentText(f.m_FirstPass.Share()) + "), проверялись повторно " +
           std::to_string(f.m_FirstPass.m_nRetested) + "\n";

    // The heading, each row below and the alignment string passed to Table have 16 columns in the
    // same order; a new column must be added to all three.
    std::vector<std::vector<std::string>> rows = {
        {"Оп.", "Вход", "Элемент", "Ед.", "Значений", "Без числа", "Вне допуска", "Среднее", "СКО",
         "Мин.", "Макс.", "Допуск", "Cp", "Cpk", "Доля допуска", "Пригодность"}};
    for (const CharacteristicFigures& c : f.m_Characteristics) {
        rows.push_back(
            {std::to_string(c.m_Key.m_nOperation), InputText(c.m_nHeatInput), c.m_Key.m_Name,
             c.m_Unit.empty() ? "-" : c.m_Unit, std::to_string(c.m_nValues),
             std::to_string(c.m_nWithoutNumber), std::to_string(c.m_nOutOfRange),
             FigureText(c.m_Mean), FigureText(c.m_StdDev), FigureText(c.m_Min), FigureText(c.m_Max),
             RangeText(c.m_Low, c.m_High, c.m_LowText, c.m_HighText) +
                 (c.m_bRangesDiffer ? " *" : ""),
             c.m_Cp ? FixedText(*c.m_Cp, "%.2f") : "-", c.m_Cpk ? FixedText(*c.m_Cpk, "%.2f") : "-",
             c.m_WorstShare ? PercentText(*c.m_WorstShare) : "-", CapabilityText(c)});
    }
    out += "\nХарактеристики\n" + Table(rows, "llllrrrrrrrlrrrl");
    // The footnote explains the star set on ranges above. It is printed once, however many rows
    // carry the star.
    for (const CharacteristicFigures& c : f.m_Characteristics) {
        if (c.m_bRangesDiffer) {
            out += "* часть значений проверена по другому допуску; показан последний\n";
            break;
        }
    }

    out += YieldTable<int>("Выход годных по дням", "День", f.m_ByDay, DayText);
    out += YieldTable<std::string>("Выход годных по операторам", "Оператор", f.m_ByOperator,
                                   [](const std::string& s) { return s.empty() ? "-" : s; });
    // An empty optional sorts before any number, so protocols without a model form the first row,
    // shown as a dash.
    out +=
        YieldTable<std::optional<int>>("Выход годных по моделям", "Модель", f.m_ByModel, ModelText);
    out += YieldTable<std::string>("Выход годных по режимам", "Режим", f.m_ByMode,
                                   [](const std::string& s) { return s.empty() ? "-" : s; });

    out += "\nПарето несоответствий\n";
    // With nothing out of range the report ends with a sentence instead of a table holding only
    // its heading.
    if (f.m_Pareto.empty()) {
        return out + "значений вне допуска нет\n";
    }
    rows = {{"Оп.", "Вход", "Элемент", "Вне допуска", "Доля", "Накоплено"}};
    for (const ParetoRow& row : f.m_Pareto) {
        // The Pareto row holds an index into m_Characteristics, so that vector mustn't be sorted
        // or filtered separately from m_Pareto.
        const CharacteristicFigures& c = f.m_Characteristics[row.m_nCharacteristic];
        rows.push_back({std::to_string(c.m_Key.m_nOperation), InputText(c.m_nHeatInput),
                        c.m_Key.m_Name, std::to_string(row.m_nOutOfRange), PercentText(row.m_Share),
                        PercentText(row.m_Cumulative)});
    }
    return out + Table(rows, "lll");
}

// Unlike the text report, this keeps figures unrounded, shares as fractions (0.975, not "97.5 %")
// and missing figures as null.
Json StatisticsJson(const RegisterStatistics& f) {
    Json characteristics = Json::array();
    for (const CharacteristicFigures& c : f.m_Characteristics) {
        Json item = KeyJson(c.m_Key, c.m_nHeatInput);
        item.update(Json{{"unit", c.m_Unit},
                         {"count", c.m_nValues},
                         {"withoutNumber", c.m_nWithoutNumber},
                         {"outOfRange", c.m_nOutOfRange},
                         {"mean", Optional(c.m_Mean)},
                         {"stdDev", Optional(c.m_StdDev)},
                         {"min", Optional(c.m_Min)},
                         {"max", Optional(c.m_Max)},
                         {"low", Optional(c.m_Low)},
                         {"high", Optional(c.m_High)},
                         {"lowText", c.m_LowText},
                         {"highText", c.m_HighText},
                         {"rangesDiffer", c.m_bRangesDiffer},
                         {"capability", CapabilityWord(c.m_Capability)},
                         {"cp", Optional(c.m_Cp)},
                         {"cpk", Optional(c.m_Cpk)},
                         {"band", c.m_Band ? Json(CapabilityBandWord(*c.m_Band)) : Json(nullptr)},
                         {"worstShare", Optional(c.m_WorstShare)}});
        characteristics.push_back(std::move(item));
    }
    Json pareto = Json::array();
    for (const ParetoRow& row : f.m_Pareto) {
        const CharacteristicFigures& c = f.m_Characteristics[row.m_nCharacteristic];
        Json item = KeyJson(c.m_Key, c.m_nHeatInput);
        item.update(Json{{"outOfRange", row.m_nOutOfRange},
                         {"share", row.m_Share},
                         {"cumulative", row.m_Cumulative}});
        pareto.push_back(std::move(item));
    }
    auto text = [](const std::string& s) { return Json(s); };
    // In nlohmann::json, a braced list whose elements are all pairs starting with a string becomes
    // an object; anything else becomes an array. An element added here must keep that shape.
    return {
        {"protocols", f.m_Total.m_nProtocols},
        {"passed", f.m_Total.m_nPassed},
        {"yield", f.m_Total.Share()},
        {"values", f.m_nValues},
        {"firstPass",
         {{"units", f.m_FirstPass.m_nUnits},
          {"passedFirst", f.m_FirstPass.m_nPassedFirst},
          {"yield", f.m_FirstPass.Share()},
          {"retested", f.m_FirstPass.m_nRetested}}},
        {"characteristics", characteristics},
        {"yieldByDay", YieldJson<int>("day", f.m_ByDay, [](int n) { return Json(DayText(n)); })},
        {"yieldByOperator", YieldJson<std::string>("surname", f.m_ByOperator, text)},
        {"yieldByModel", YieldJson<std::optional<int>>("model", f.m_ByModel,
                                                       [](const std::optional<int>& n) {
                                                           return n ? Json(*n) : Json(nullptr);
                                                       })},
        {"yieldByMode", YieldJson<std::string>("mode", f.m_ByMode, text)},
        {"pareto", pareto}};
}

// One record per characteristic, its 17 fields in the order of the headings. The bounds are
// written as numbers in two columns of their own, and the share of tolerance as a fraction, so a
// spreadsheet can calculate with them.
std::string CharacteristicsCsv(const RegisterStatistics& f) {
    std::string out = kBom;
    CsvLine(out, {"Операция", "Вход", "Элемент", "Единица", "Значений", "Без числа", "Вне допуска",
                  "Среднее", "СКО", "Минимум", "Максимум", "Нижняя граница", "Верхняя граница",
                  "Cp", "Cpk", "Доля допуска", "Пригодность"});
    for (const CharacteristicFigures& c : f.m_Characteristics) {
        CsvLine(out,
                {std::to_string(c.m_Key.m_nOperation), InputText(c.m_nHeatInput), c.m_Key.m_Name,
                 c.m_Unit, std::to_string(c.m_nValues), std::to_string(c.m_nWithoutNumber),
                 std::to_string(c.m_nOutOfRange), CsvOptional(c.m_Mean), CsvOptional(c.m_StdDev),
                 CsvOptional(c.m_Min), CsvOptional(c.m_Max), CsvOptional(c.m_Low),
                 CsvOptional(c.m_High), CsvOptional(c.m_Cp), CsvOptional(c.m_Cpk),
                 CsvOptional(c.m_WorstShare), CapabilityText(c)});
    }
    return out;
}

// First a table of the device's protocols, then one small table per characteristic, with its
// points in stored order.
std::string DeviceText(const DeviceHistory& h) {
    std::string out = "Прибор зав. № " + h.m_Serial + ": протоколов " +
                      std::to_string(h.m_Protocols.size()) + "\n";
    std::vector<std::vector<std::string>> rows = {
        {"Время", "Модель", "Режим", "Результат", "Оператор", "Файл"}};
    for (const DeviceProtocol& p : h.m_Protocols) {
        rows.push_back({p.m_SavedAt, ModelText(p.m_nModel), p.m_Mode, p.m_Result,
                        p.m_Surname.empty() ? "-" : p.m_Surname, p.m_Path});
    }
    out += Table(rows, "llllll");
    for (const DeviceCharacteristic& c : h.m_Characteristics) {
        out += "\nОперация " + std::to_string(c.m_Key.m_nOperation) + ", вход " +
               InputText(c.m_nHeatInput) + ", " + c.m_Key.m_Name +
               (c.m_Unit.empty() ? "" : ", " + c.m_Unit) + "\n";
        rows = {{"Время", "Значение", "Допуск", "Оценка"}};
        for (const DevicePoint& point : c.m_Points) {
            // The point holds its protocol's position in m_Protocols, from which the time is
            // taken. The value is shown as its stored text, while the empty texts given to
            // RangeText make it print the bounds from their numbers.
            rows.push_back({h.m_Protocols[point.m_nProtocol].m_SavedAt,
                            point.m_Value.empty() ? "-" : point.m_Value,
                            RangeText(point.m_Low, point.m_High, {}, {}),
                            VerdictShown(point.m_Verdict)});
        }
        out += Table(rows, "lrll");
    }
    return out;
}

// Each point's "protocol" is a zero-based index into the "protocols" array. It holds because that
// array is filled in the order of m_Protocols with no entry skipped. The verdict is passed on as
// stored, where the text and CSV exports put it through VerdictShown.
Json DeviceJson(const DeviceHistory& h) {
    Json protocols = Json::array();
    for (const DeviceProtocol& p : h.m_Protocols) {
        protocols.push_back({{"saved", p.m_SavedAt},
                             {"path", p.m_Path},
                             {"model", p.m_nModel ? Json(*p.m_nModel) : Json(nullptr)},
                             {"mode", p.m_Mode},
                             {"result", p.m_Result},
                             {"surname", p.m_Surname}});
    }
    Json characteristics = Json::array();
    for (const DeviceCharacteristic& c : h.m_Characteristics) {
        Json points = Json::array();
        for (const DevicePoint& point : c.m_Points) {
            points.push_back({{"protocol", point.m_nProtocol},
                              {"saved", h.m_Protocols[point.m_nProtocol].m_SavedAt},
                              {"value", point.m_Value},
                              {"number", Optional(point.m_Number)},
                              {"low", Optional(point.m_Low)},
                              {"high", Optional(point.m_High)},
                              {"verdict", point.m_Verdict}});
        }
        Json item = KeyJson(c.m_Key, c.m_nHeatInput);
        item.update(Json{{"unit", c.m_Unit}, {"points", points}});
        characteristics.push_back(std::move(item));
    }
    return {{"serialNumber", h.m_Serial},
            {"protocols", protocols},
            {"characteristics", characteristics}};
}

// One record per point, repeating the characteristic's key and the protocol's time and path so
// that each line can be filtered or sorted on its own. A protocol that no point refers to gets no
// record. The value appears twice: as its stored text and, if there is one, as a number.
std::string DeviceCsv(const DeviceHistory& h) {
    std::string out = kBom;
    CsvLine(out, {"Операция", "Вход", "Элемент", "Единица", "Время", "Файл", "Значение", "Число",
                  "Нижняя граница", "Верхняя граница", "Оценка"});
    for (const DeviceCharacteristic& c : h.m_Characteristics) {
        for (const DevicePoint& point : c.m_Points) {
            const DeviceProtocol& p = h.m_Protocols[point.m_nProtocol];
            CsvLine(out, {std::to_string(c.m_Key.m_nOperation), InputText(c.m_nHeatInput),
                          c.m_Key.m_Name, c.m_Unit, p.m_SavedAt, p.m_Path, point.m_Value,
                          CsvOptional(point.m_Number), CsvOptional(point.m_Low),
                          CsvOptional(point.m_High), VerdictShown(point.m_Verdict)});
        }
    }
    return out;
}

}  // namespace lumbra
