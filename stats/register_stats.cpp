#include "stats/register_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>

// g++ 12 takes a std::string moved into a std::variant for uninitialised
// (a known false alarm of its optimiser with the statements' parameters).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace lumbra {

int HeatInputOfSlot(int nSlot) {
    // StrActElements: input 1 at 0..21 with the common tх and ta at 15 and
    // 16, input 2 at 22..43, then НС.1, НС.2, НСв2.1, НСв2.2, DI and P3.
    if (nSlot == 15 || nSlot == 16 || nSlot >= 48 || nSlot < 0) {
        return 0;
    }
    if (nSlot < 22) {
        return 1;
    }
    if (nSlot < 44) {
        return 2;
    }
    return nSlot % 2 == 0 ? 1 : 2;
}

const char* CapabilityWord(Capability capability) {
    switch (capability) {
        case Capability::kComputed:
            return "computed";
        case Capability::kNoRange:
            return "noRange";
        case Capability::kFewValues:
            return "fewValues";
        case Capability::kNoSpread:
            return "noSpread";
    }
    return "";
}

const char* CapabilityBandWord(CapabilityBand band) {
    switch (band) {
        case CapabilityBand::kGreen:
            return "green";
        case CapabilityBand::kYellow:
            return "yellow";
        case CapabilityBand::kRed:
            return "red";
    }
    return "";
}

CapabilityBand CapabilityBandOf(double cpk) {
    if (cpk >= kCpkGreen) {
        return CapabilityBand::kGreen;
    }
    return cpk >= kCpkYellow ? CapabilityBand::kYellow : CapabilityBand::kRed;
}

void SetCapability(CharacteristicFigures& figures) {
    figures.m_Cp.reset();
    figures.m_Cpk.reset();
    figures.m_Band.reset();
    if (!figures.m_Low && !figures.m_High) {
        figures.m_Capability = Capability::kNoRange;
        return;
    }
    if (figures.m_nValues < kCapabilityMinValues) {
        figures.m_Capability = Capability::kFewValues;
        return;
    }
    const double sigma = figures.m_StdDev.value_or(0.0);
    if (!(sigma > 0.0)) {
        figures.m_Capability = Capability::kNoSpread;
        return;
    }
    figures.m_Capability = Capability::kComputed;
    const double mean = *figures.m_Mean;
    if (figures.m_Low && figures.m_High) {
        figures.m_Cp = (*figures.m_High - *figures.m_Low) / (6.0 * sigma);
    }
    // A one-sided range has the index of its one end.
    double cpk = figures.m_High ? (*figures.m_High - mean) / (3.0 * sigma) : INFINITY;
    if (figures.m_Low) {
        cpk = std::min(cpk, (mean - *figures.m_Low) / (3.0 * sigma));
    }
    figures.m_Cpk = cpk;
    figures.m_Band = CapabilityBandOf(cpk);
}

void CRegisterStats::AddProtocol(const RegisterProtocol& protocol) {
    const bool bPassed = protocol.m_Result == ProtocolResultWord(ProtocolResult::kPassed);
    for (YieldFigures* pYield :
         {&m_Counts.m_Total, &m_Counts.m_ByDay[protocol.m_nSavedDay],
          &m_Counts.m_ByOperator[protocol.m_Surname], &m_Counts.m_ByModel[protocol.m_nModel],
          &m_Counts.m_ByMode[protocol.m_Mode]}) {
        ++pYield->m_nProtocols;
        pYield->m_nPassed += bPassed ? 1 : 0;
    }
    // The stream is oldest first: a serial number's first protocol is the
    // first one met.
    Unit& unit = m_Units[protocol.m_Serial];
    if (unit.m_nProtocols++ == 0) {
        unit.m_bFirstPassed = bPassed;
    }
}

void CRegisterStats::Add(const RegisterProtocol& protocol, const RegisterElement& element) {
    if (protocol.m_Path != m_LastPath || protocol.m_Archive != m_LastArchive) {
        m_LastPath = protocol.m_Path;
        m_LastArchive = protocol.m_Archive;
        AddProtocol(protocol);
    }
    AddValue(element);
}

void CRegisterStats::AddValue(const RegisterElement& element) {
    ++m_Counts.m_nValues;
    Running& running = m_Running[{element.m_nOperation, element.m_nSlot, element.m_Name}];
    if (!element.m_Unit.empty()) {
        running.m_Unit = element.m_Unit;
    }
    if (element.m_Verdict == "outOfRange") {
        ++running.m_nOutOfRange;
    }
    if (element.m_Low || element.m_High) {
        if (running.m_bHasRange &&
            (running.m_Low != element.m_Low || running.m_High != element.m_High)) {
            running.m_bRangesDiffer = true;
        }
        running.m_bHasRange = true;
        running.m_Low = element.m_Low;
        running.m_High = element.m_High;
        running.m_LowText = element.m_LowText;
        running.m_HighText = element.m_HighText;
    }
    if (!element.m_Number) {
        ++running.m_nWithoutNumber;
        return;
    }
    const double x = *element.m_Number;
    running.m_Figures.Add(x);
    if (element.m_Low && element.m_High && *element.m_High > *element.m_Low) {
        const double centre = (*element.m_Low + *element.m_High) / 2.0;
        const double halfWidth = (*element.m_High - *element.m_Low) / 2.0;
        const double share = std::fabs(x - centre) / halfWidth;
        running.m_WorstShare = std::max(running.m_WorstShare.value_or(share), share);
    }
}

namespace {

// The Pareto of figures' characteristics from their out-of-range counts.
void SetPareto(RegisterStatistics& figures) {
    figures.m_Pareto.clear();
    int64_t nOutOfRange = 0;
    for (size_t i = 0; i < figures.m_Characteristics.size(); ++i) {
        if (int64_t n = figures.m_Characteristics[i].m_nOutOfRange) {
            figures.m_Pareto.push_back({i, n});
            nOutOfRange += n;
        }
    }
    std::stable_sort(
        figures.m_Pareto.begin(), figures.m_Pareto.end(),
        [](const ParetoRow& a, const ParetoRow& b) { return a.m_nOutOfRange > b.m_nOutOfRange; });
    int64_t nSoFar = 0;
    for (ParetoRow& row : figures.m_Pareto) {
        nSoFar += row.m_nOutOfRange;
        row.m_Share = double(row.m_nOutOfRange) / double(nOutOfRange);
        row.m_Cumulative = double(nSoFar) / double(nOutOfRange);
    }
}

}  // namespace

RegisterStatistics CRegisterStats::Figures() const {
    RegisterStatistics figures = m_Counts;
    for (const auto& [key, running] : m_Running) {
        CharacteristicFigures& c = figures.m_Characteristics.emplace_back();
        c.m_Key = key;
        c.m_nHeatInput = HeatInputOfSlot(key.m_nSlot);
        c.m_Unit = running.m_Unit;
        c.m_nValues = running.m_Figures.Count();
        c.m_nWithoutNumber = running.m_nWithoutNumber;
        c.m_nOutOfRange = running.m_nOutOfRange;
        c.m_Mean = running.m_Figures.Mean();
        c.m_StdDev = running.m_Figures.SampleStdDev();
        c.m_Min = running.m_Figures.Min();
        c.m_Max = running.m_Figures.Max();
        c.m_Low = running.m_Low;
        c.m_High = running.m_High;
        c.m_LowText = running.m_LowText;
        c.m_HighText = running.m_HighText;
        c.m_bRangesDiffer = running.m_bRangesDiffer;
        c.m_WorstShare = running.m_WorstShare;
        SetCapability(c);
    }
    SetPareto(figures);
    for (const auto& [serial, unit] : m_Units) {
        ++figures.m_FirstPass.m_nUnits;
        figures.m_FirstPass.m_nPassedFirst += unit.m_bFirstPassed ? 1 : 0;
        figures.m_FirstPass.m_nRetested += unit.m_nProtocols > 1 ? 1 : 0;
    }
    return figures;
}

namespace {

// The statements of CollectRegisterStatistics, each over the matches of a
// filter (MatchCondition after "FROM protocols"); ForEachRow hands over
// those with a row per value one row at a time.

// The protocols that hold a value: an empty file is no tested unit.
constexpr std::string_view kHoldsValues =
    " AND EXISTS (SELECT 1 FROM protocol_elements WHERE protocol_elements.protocol_id = "
    "protocols.id)";

// clang-format off
// Each characteristic's figures. The worst share is that of CRegisterStats,
// written in the same operations; the range's ends are counted so that
// ranges that differ show (a missing end differs from any end).
constexpr std::string_view kCharacteristicColumns =
    "operation, slot, name, COUNT(*), COUNT(number), AVG(number), stddev_samp(number), "
    "MIN(number), MAX(number), SUM(CASE WHEN verdict = 'outOfRange' THEN 1 ELSE 0 END), "
    "MAX(CASE WHEN low < high THEN ABS(number - (low + high) / 2.0) / ((high - low) / 2.0) END), "
    "SUM(CASE WHEN low IS NOT NULL OR high IS NOT NULL THEN 1 ELSE 0 END), "
    "SUM(CASE WHEN low IS NULL AND high IS NOT NULL THEN 1 ELSE 0 END), "
    "SUM(CASE WHEN high IS NULL AND low IS NOT NULL THEN 1 ELSE 0 END), "
    "MIN(low), MAX(low), MIN(high), MAX(high), "
    "MAX(CASE WHEN low IS NOT NULL OR high IS NOT NULL THEN saved_utc END), "
    "MAX(CASE WHEN unit <> '' THEN saved_utc END)";
enum class CharacteristicColumn : size_t {
    kOperation, kSlot, kName, kAll, kValues, kMean, kStdDev,
    kMin, kMax, kOutOfRange,
    kWorstShare,
    kRanged,
    kNoLow,
    kNoHigh,
    kMinLow, kMaxLow, kMinHigh, kMaxHigh,
    kLatestRanged,
    kLatestWithUnit, kCount};
static_assert(ColumnCount(kCharacteristicColumns) == size_t(CharacteristicColumn::kCount));

// The latest range and unit of a characteristic.
constexpr std::string_view kLatestColumns =
    "protocol_elements.unit, protocol_elements.low, protocol_elements.high, "
    "protocol_elements.low_text, protocol_elements.high_text";
enum class LatestColumn : size_t {kUnit, kLow, kHigh, kLowText, kHighText, kCount};
static_assert(ColumnCount(kLatestColumns) == size_t(LatestColumn::kCount));

// The columns of AggregateYields: which part, a group's key, its counts.
enum class YieldColumn : size_t {
    kPart, kDay, kSurname, kModel, kMode, kProtocols, kPassed, kRetested, kCount};
// clang-format on

// What the pass over the values found of a characteristic beyond its figures.
struct Aggregated {
    // The protocols of its latest element with a range and with a unit; 0
    // when none has one.
    int64_t m_nRangeProtocol = 0;
    int64_t m_nUnitProtocol = 0;
};

// The range (bRanged) or the unit of figures' latest element among the
// matches with one, saved at nSavedUtc, the latest time of such an element
// that the aggregate found: of those saved in that second, the one with the
// greatest id, as the stream orders them. Left as they are when none is
// there now (written again since the aggregate).
int ReadLatestAt(ISqlConnection& connection, const std::string& condition,
                 const std::vector<SqlValue>& params, int64_t nSavedUtc, bool bRanged,
                 CharacteristicFigures& figures, std::string& error) {
    using C = LatestColumn;
    std::vector<SqlValue> latestParams = params;
    latestParams.insert(latestParams.end(), {nSavedUtc, int64_t(figures.m_Key.m_nOperation),
                                             int64_t(figures.m_Key.m_nSlot), figures.m_Key.m_Name});
    SqlRows rows;
    if (!connection.Run("SELECT " + std::string(kLatestColumns) +
                            " FROM protocol_elements JOIN protocols ON protocols.id = "
                            "protocol_elements.protocol_id " +
                            condition +
                            " AND saved_utc = ? AND operation = ? AND slot = ? AND name = ? AND " +
                            (bRanged ? "(low IS NOT NULL OR high IS NOT NULL)" : "unit <> ''") +
                            " ORDER BY protocols.id DESC LIMIT 1",
                        latestParams, &rows, error)) {
        return 0;
    }
    if (rows.empty()) {
        return 1;
    }
    if (!bRanged) {
        figures.m_Unit = ColumnText(rows[0], C::kUnit);
        return 1;
    }
    figures.m_Low = ColumnDouble(rows[0], C::kLow);
    figures.m_High = ColumnDouble(rows[0], C::kHigh);
    figures.m_LowText = ColumnText(rows[0], C::kLowText);
    figures.m_HighText = ColumnText(rows[0], C::kHighText);
    return 1;
}

// Each characteristic of the matches with its figures, its latest range and
// unit and its capability.
int AggregateCharacteristics(ISqlConnection& connection, const std::string& condition,
                             const std::vector<SqlValue>& params, RegisterStatistics& figures,
                             std::string& error) {
    using C = CharacteristicColumn;
    SqlRows rows;
    // The columns of the two tables have names of their own.
    if (!connection.Run("SELECT " + std::string(kCharacteristicColumns) +
                            " FROM protocol_elements JOIN protocols ON protocols.id = "
                            "protocol_elements.protocol_id " +
                            condition + " GROUP BY operation, slot, name",
                        params, &rows, error)) {
        return 0;
    }
    auto keyOf = [](const SqlRow& row) {
        return CharacteristicKey{int(ColumnNumber(row, C::kOperation)),
                                 int(ColumnNumber(row, C::kSlot)), ColumnText(row, C::kName)};
    };
    // By the key, as the stream's map orders them: the engines' collations
    // may order the names otherwise.
    std::sort(rows.begin(), rows.end(),
              [&keyOf](const SqlRow& a, const SqlRow& b) { return keyOf(a) < keyOf(b); });
    for (const SqlRow& row : rows) {
        CharacteristicFigures& c = figures.m_Characteristics.emplace_back();
        c.m_Key = keyOf(row);
        c.m_nHeatInput = HeatInputOfSlot(c.m_Key.m_nSlot);
        c.m_nValues = ColumnNumber(row, C::kValues);
        c.m_nWithoutNumber = ColumnNumber(row, C::kAll) - c.m_nValues;
        c.m_nOutOfRange = ColumnNumber(row, C::kOutOfRange);
        c.m_Mean = ColumnDouble(row, C::kMean);
        c.m_StdDev = ColumnDouble(row, C::kStdDev);
        c.m_Min = ColumnDouble(row, C::kMin);
        c.m_Max = ColumnDouble(row, C::kMax);
        // Equal values have no spread and are their own mean, which a sum
        // of them need not give exactly.
        if (c.m_Min && c.m_Min == c.m_Max) {
            c.m_Mean = c.m_Min;
            c.m_StdDev = c.m_nValues > 1 ? std::optional<double>(0.0) : std::nullopt;
        }
        c.m_WorstShare = ColumnDouble(row, C::kWorstShare);
        const int64_t nRanged = ColumnNumber(row, C::kRanged);
        const int64_t nNoLow = ColumnNumber(row, C::kNoLow);
        const int64_t nNoHigh = ColumnNumber(row, C::kNoHigh);
        c.m_bRangesDiffer = (nNoLow > 0 && nNoLow < nRanged) ||
                            (nNoHigh > 0 && nNoHigh < nRanged) ||
                            ColumnDouble(row, C::kMinLow) != ColumnDouble(row, C::kMaxLow) ||
                            ColumnDouble(row, C::kMinHigh) != ColumnDouble(row, C::kMaxHigh);
        figures.m_nValues += ColumnNumber(row, C::kAll);
        if ((!ColumnIsNull(row, C::kLatestRanged) &&
             !ReadLatestAt(connection, condition, params, ColumnNumber(row, C::kLatestRanged), true,
                           c, error)) ||
            (!ColumnIsNull(row, C::kLatestWithUnit) &&
             !ReadLatestAt(connection, condition, params, ColumnNumber(row, C::kLatestWithUnit),
                           false, c, error))) {
            return 0;
        }
        SetCapability(c);
    }
    return 1;
}

// The latest range and unit of each characteristic from the elements the
// pass named by their protocols.
int ReadLatestRangesAndUnits(ISqlConnection& connection, RegisterStatistics& figures,
                             const std::vector<Aggregated>& aggregated, std::string& error) {
    using C = LatestColumn;
    for (size_t i = 0; i < figures.m_Characteristics.size(); ++i) {
        CharacteristicFigures& c = figures.m_Characteristics[i];
        const Aggregated& a = aggregated[i];
        std::vector<int64_t> protocols;
        for (int64_t nProtocol : {a.m_nRangeProtocol, a.m_nUnitProtocol}) {
            if (nProtocol != 0 &&
                std::find(protocols.begin(), protocols.end(), nProtocol) == protocols.end()) {
                protocols.push_back(nProtocol);
            }
        }
        for (int64_t nProtocol : protocols) {
            SqlRows rows;
            if (!connection.Run(
                    "SELECT " + std::string(kLatestColumns) +
                        " FROM protocol_elements WHERE protocol_id = ? AND operation = "
                        "? AND slot = ?",
                    {nProtocol, int64_t(c.m_Key.m_nOperation), int64_t(c.m_Key.m_nSlot)}, &rows,
                    error)) {
                return 0;
            }
            if (rows.empty()) {
                continue;  // written again since the aggregate
            }
            if (nProtocol == a.m_nUnitProtocol) {
                c.m_Unit = ColumnText(rows[0], C::kUnit);
            }
            if (nProtocol == a.m_nRangeProtocol) {
                c.m_Low = ColumnDouble(rows[0], C::kLow);
                c.m_High = ColumnDouble(rows[0], C::kHigh);
                c.m_LowText = ColumnText(rows[0], C::kLowText);
                c.m_HighText = ColumnText(rows[0], C::kHighText);
            }
        }
        SetCapability(c);
    }
    return 1;
}

// The yields by day, operator, model and mode, and the first-pass yield, in
// one statement over the protocols that hold a value: the first part's rows
// are the groups of the four together, the second's one row of the serial
// numbers, each one's first protocol (in the order of the stream: the time
// of saving, then the id) being the least of [time, id, passed].
int AggregateYields(ISqlConnection& connection, const std::string& condition,
                    const std::vector<SqlValue>& params, RegisterStatistics& figures,
                    std::string& error) {
    using C = YieldColumn;
    std::vector<SqlValue> yieldParams = params;
    yieldParams.push_back(std::string(ProtocolResultWord(ProtocolResult::kPassed)));
    SqlRows rows;
    if (!connection.Run(
            "WITH held AS (SELECT saved_day, surname, model, mode, serial, saved_utc, id, result "
            "FROM protocols " +
                condition + std::string(kHoldsValues) +
                "), passed AS (SELECT held.*, CASE WHEN result = ? THEN 1 ELSE 0 END AS passed "
                "FROM held) SELECT 0, saved_day, surname, model, mode, COUNT(*), SUM(passed), 0 "
                "FROM passed GROUP BY saved_day, surname, model, mode UNION ALL SELECT 1, 0, '', "
                "NULL, '', COUNT(*), SUM(first_protocol[3]), SUM(CASE WHEN protocols_of_unit > 1 "
                "THEN 1 ELSE 0 END) FROM (SELECT COUNT(*) AS protocols_of_unit, "
                "MIN(ARRAY[saved_utc, id, passed]) AS first_protocol FROM passed GROUP BY serial) "
                "AS units",
            yieldParams, &rows, error)) {
        return 0;
    }
    for (const SqlRow& row : rows) {
        if (ColumnNumber(row, C::kPart) == 1) {
            figures.m_FirstPass.m_nUnits = ColumnNumber(row, C::kProtocols);
            figures.m_FirstPass.m_nPassedFirst = ColumnNumber(row, C::kPassed);
            figures.m_FirstPass.m_nRetested = ColumnNumber(row, C::kRetested);
            continue;
        }
        std::optional<int> nModel;
        if (!ColumnIsNull(row, C::kModel)) {
            nModel = int(ColumnNumber(row, C::kModel));
        }
        for (YieldFigures* pYield :
             {&figures.m_Total, &figures.m_ByDay[int(ColumnNumber(row, C::kDay))],
              &figures.m_ByOperator[ColumnText(row, C::kSurname)], &figures.m_ByModel[nModel],
              &figures.m_ByMode[ColumnText(row, C::kMode)]}) {
            pYield->m_nProtocols += ColumnNumber(row, C::kProtocols);
            pYield->m_nPassed += ColumnNumber(row, C::kPassed);
        }
    }
    return 1;
}

// clang-format off
// The two statements of a pass over the matches: the protocols in the order
// of the values' stream, their values as stored.
constexpr std::string_view kPassProtocolColumns =
    "serial, model, mode, saved_day, surname, result, saved_utc, id";
enum class PassProtocolColumn : size_t {
    kSerial, kModel, kMode, kDay, kSurname, kResult, kSavedUtc, kId, kCount};
static_assert(ColumnCount(kPassProtocolColumns) == size_t(PassProtocolColumn::kCount));

// The verdict and the unit of a value come as whether it is out of range and
// whether it has a unit: the unit that stands beside the figures is read
// apart from the latest element that had one.
constexpr std::string_view kPassValueColumns =
    "operation, slot, name, CASE WHEN verdict = 'outOfRange' THEN 1 ELSE 0 END, "
    "CASE WHEN unit <> '' THEN 1 ELSE 0 END, number, low, high, protocol_id";
enum class PassValueColumn : size_t {
    kOperation, kSlot, kName, kOutOfRange, kWithUnit, kNumber, kLow, kHigh, kProtocol, kCount};
static_assert(ColumnCount(kPassValueColumns) == size_t(PassValueColumn::kCount));
// clang-format on

// The figures from one pass over the matches' protocols, in the order of
// the values' stream, and one over their values in the order they are
// stored, through CRegisterStats, each row read in place: for SQLite, whose
// aggregates would sort every value by its characteristic first, and which
// hands the rows over one at a time. The ranges (with the bounds' texts,
// which the pass leaves out) and units that stand beside the figures are
// then read from the latest elements that had them, as the stream has them.
// The latest element of each characteristic with a range and with a unit,
// by the time of saving and the id of its protocol, over values that come
// in any order.
class CLatestElements {
  public:
    using Stamp = std::pair<int64_t, int64_t>;  // saved_utc, id

    void Add(const RegisterElement& element, bool bWithUnit, const Stamp& stamp) {
        const bool bRanged = element.m_Low || element.m_High;
        if (!bRanged && !bWithUnit) {
            return;
        }
        Latest& latest = Of(element.m_nOperation, element.m_nSlot, element.m_Name);
        if (bRanged && stamp > latest.m_Range) {
            latest.m_Range = stamp;
        }
        if (bWithUnit && stamp > latest.m_Unit) {
            latest.m_Unit = stamp;
        }
    }
    // The protocols of the latest elements of key's characteristic.
    Aggregated Protocols(const CharacteristicKey& key) {
        const Latest& latest = Of(key.m_nOperation, key.m_nSlot, key.m_Name);
        return {latest.m_Range.second, latest.m_Unit.second};
    }

  private:
    struct Latest {
        std::string m_Name;
        Stamp m_Range{INT64_MIN, 0};  // id 0: none
        Stamp m_Unit{INT64_MIN, 0};
    };
    // By operation and slot, then by name (as a rule one): no text is
    // compared but the name, and none is copied but once a characteristic.
    Latest& Of(int nOperation, int nSlot, const std::string& name) {
        std::vector<Latest>& named = m_BySlot[(int64_t(nOperation) << 32) | uint32_t(nSlot)];
        for (Latest& latest : named) {
            if (latest.m_Name == name) {
                return latest;
            }
        }
        return named.emplace_back(Latest{name});
    }

    std::unordered_map<int64_t, std::vector<Latest>> m_BySlot;
};

// Whether most of the register's protocols match. Then their values are
// best read as stored, each probing its protocol by the id; else through
// the matches, each probed for its values by the key.
int MostMatch(ISqlConnection& connection, const std::string& condition,
              const std::vector<SqlValue>& params, bool& bMost, std::string& error) {
    SqlRows matches;
    SqlRows all;
    if (!connection.Run("SELECT COUNT(*) FROM protocols " + condition, params, &matches, error) ||
        !connection.Run("SELECT COUNT(*) FROM protocols", {}, &all, error)) {
        return 0;
    }
    bMost = 2 * ColumnNumber(matches[0], 0) > ColumnNumber(all[0], 0);
    return 1;
}

// The statement of the matches' protocols that hold a value, in the order of
// the values' stream. When most protocols match, the protocols are those of
// the values, each held one read once from the values' key; else each match
// is probed for a value by the key.
std::string HeldProtocolsStatement(const std::string& condition, bool bMostMatch) {
    const std::string columns = "SELECT " + std::string(kPassProtocolColumns);
    return (bMostMatch ? columns +
                             " FROM (SELECT DISTINCT protocol_id FROM protocol_elements) AS held "
                             "CROSS JOIN protocols " +
                             condition + " AND protocols.id = held.protocol_id"
                       : columns + " FROM protocols " + condition + std::string(kHoldsValues)) +
           " ORDER BY saved_utc, id";
}

// The statement of the matches' values. Every value belongs to a protocol:
// without a filter they are all read as stored, none probing its protocol.
std::string MatchedValuesStatement(const std::string& condition,
                                   const std::vector<SqlValue>& params, bool bMostMatch) {
    const std::string columns = "SELECT " + std::string(kPassValueColumns);
    if (params.empty()) {
        return columns + " FROM protocol_elements";
    }
    return bMostMatch ? columns + " FROM protocol_elements CROSS JOIN protocols " + condition +
                            " AND protocols.id = protocol_elements.protocol_id"
                      : columns +
                            " FROM protocol_elements WHERE protocol_id IN (SELECT id FROM "
                            "protocols " +
                            condition + ")";
}

int PassThroughValues(ISqlConnection& connection, const std::string& condition,
                      const std::vector<SqlValue>& params, RegisterStatistics& figures,
                      std::string& error) {
    CRegisterStats stats;
    CLatestElements latest;
    // The time of saving of each protocol that holds a value.
    std::unordered_map<int64_t, int64_t> savedUtc;
    bool bMostMatch = false;
    const bool bPassed =
        MostMatch(connection, condition, params, bMostMatch, error) &&
        connection.ForEachRow(
            HeldProtocolsStatement(condition, bMostMatch), params,
            [&stats, &savedUtc](const ISqlRowView& row) {
                using C = PassProtocolColumn;
                savedUtc[row.Number(size_t(C::kId))] = row.Number(size_t(C::kSavedUtc));
                RegisterProtocol protocol;
                protocol.m_Serial = row.Text(size_t(C::kSerial));
                if (!row.IsNull(size_t(C::kModel))) {
                    protocol.m_nModel = int(row.Number(size_t(C::kModel)));
                }
                protocol.m_Mode = row.Text(size_t(C::kMode));
                protocol.m_nSavedDay = int(row.Number(size_t(C::kDay)));
                protocol.m_Surname = row.Text(size_t(C::kSurname));
                protocol.m_Result = row.Text(size_t(C::kResult));
                stats.AddProtocol(protocol);
                return true;
            },
            error) &&
        connection.ForEachRow(
            MatchedValuesStatement(condition, params, bMostMatch), params,
            [&stats, &latest, &savedUtc,
             element = RegisterElement()](const ISqlRowView& row) mutable {
                using C = PassValueColumn;
                // One element for every row, whose texts keep their room.
                element.m_nOperation = int(row.Number(size_t(C::kOperation)));
                element.m_nSlot = int(row.Number(size_t(C::kSlot)));
                element.m_Name = row.Text(size_t(C::kName));
                element.m_Verdict = row.Number(size_t(C::kOutOfRange)) != 0 ? "outOfRange" : "";
                element.m_Number = row.Double(size_t(C::kNumber));
                element.m_Low = row.Double(size_t(C::kLow));
                element.m_High = row.Double(size_t(C::kHigh));
                stats.AddValue(element);
                // A protocol entered between the two statements has no time
                // here: its values stand in the figures, not as the latest.
                const int64_t nProtocol = row.Number(size_t(C::kProtocol));
                auto found = savedUtc.find(nProtocol);
                if (found != savedUtc.end()) {
                    latest.Add(element, row.Number(size_t(C::kWithUnit)) != 0,
                               {found->second, nProtocol});
                }
                return true;
            },
            error);
    if (!bPassed) {
        return 0;
    }
    RegisterStatistics collected = stats.Figures();
    std::vector<Aggregated> aggregated;
    for (const CharacteristicFigures& c : collected.m_Characteristics) {
        aggregated.push_back(latest.Protocols(c.m_Key));
    }
    if (!ReadLatestRangesAndUnits(connection, collected, aggregated, error)) {
        return 0;
    }
    figures = std::move(collected);
    return 1;
}

// The figures from aggregates in the database, whose answers have a row a
// characteristic or a group of protocols: for PostgreSQL, which groups by
// hashing and whose client would take in a whole answer of values at once.
int AggregateInDatabase(ISqlConnection& connection, const std::string& condition,
                        const std::vector<SqlValue>& params, RegisterStatistics& figures,
                        std::string& error) {
    RegisterStatistics collected;
    if (!AggregateCharacteristics(connection, condition, params, collected, error) ||
        !AggregateYields(connection, condition, params, collected, error)) {
        return 0;
    }
    SetPareto(collected);
    figures = std::move(collected);
    return 1;
}

}  // namespace

int CollectRegisterStatistics(CProtocolRegister& reg, const RegisterFilter& filter,
                              RegisterStatistics& figures, std::string& error) {
    std::vector<SqlValue> params;
    const std::string condition = MatchCondition(filter, params);
    ISqlConnection& connection = reg.Connection();
    if (!reg.TakeInNew(error)) {
        return 0;
    }
    return connection.Engine() == SqlEngine::kSqlite
               ? PassThroughValues(connection, condition, params, figures, error)
               : AggregateInDatabase(connection, condition, params, figures, error);
}

}  // namespace lumbra
