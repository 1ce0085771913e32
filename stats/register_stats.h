#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "register/protocol_register.h"
#include "stats/running_figures.h"

// The figures of the register over a filter of `archive find`: each checked
// characteristic's spread and capability against its allowed range, the
// yields, the first-pass yield and the Pareto of the failing
// characteristics. CRegisterStats takes values one at a time and keeps only
// running figures: its memory grows with the characteristics, the days, the
// operators and the serial numbers, never with the values. It adds up the
// register's stream of values (CProtocolRegister::ForEachValue), and
// CollectRegisterStatistics's pass over SQLite's rows; over PostgreSQL,
// CollectRegisterStatistics has the server add them up (aggregates by
// characteristic and by group of protocols), so that only their answers
// come back.
//
// A characteristic is an element at an operation (its slot and name as the
// protocol's tables have them), which names its heat input. Its figures
// count the values that have a number; a value whose text is no number is
// counted apart. A value is out of range when its protocol said so (the
// verdict "outOfRange"), with or without a number. The yields count the
// protocols that hold a value (the stream has no other): a protocol without
// any, an empty file, is no tested unit.

namespace lumbra {

// Below this many values a characteristic's capability is not estimated.
inline constexpr int kCapabilityMinValues = 25;
// The colour bands of Cpk.
inline constexpr double kCpkGreen = 1.33;
inline constexpr double kCpkYellow = 1.00;

// The heat input of an element slot (StrActElements): 1 or 2, or 0 for an
// element of the calculator as a whole (tх, ta, DI, P3).
int HeatInputOfSlot(int nSlot);

// Why a characteristic has, or has not, its Cp and Cpk.
enum class Capability {
    kComputed,   // Cpk (and Cp with both ends of the range)
    kNoRange,    // no allowed range came with its values
    kFewValues,  // fewer than kCapabilityMinValues values with a number
    kNoSpread,   // every value the same: sigma is 0
};
// "computed", "noRange", "fewValues", "noSpread".
const char* CapabilityWord(Capability capability);

enum class CapabilityBand { kGreen, kYellow, kRed };
// "green", "yellow", "red".
const char* CapabilityBandWord(CapabilityBand band);
// Cpk >= 1.33 green, 1.00 to 1.33 yellow, below 1.00 red.
CapabilityBand CapabilityBandOf(double cpk);

struct CharacteristicKey {
    int m_nOperation = 0;  // 1..4
    int m_nSlot = 0;       // 0..49
    std::string m_Name;    // UTF-8
    auto operator<=>(const CharacteristicKey&) const = default;
};

struct CharacteristicFigures {
    CharacteristicKey m_Key;
    int m_nHeatInput = 0;  // HeatInputOfSlot
    std::string m_Unit;
    int64_t m_nValues = 0;  // with a number: the figures' count
    int64_t m_nWithoutNumber = 0;
    int64_t m_nOutOfRange = 0;
    std::optional<double> m_Mean;
    std::optional<double> m_StdDev;  // sample; nullopt below two values
    std::optional<double> m_Min;
    std::optional<double> m_Max;
    // The allowed range of its latest value that had one; either end may be
    // missing (a one-sided range).
    std::optional<double> m_Low;
    std::optional<double> m_High;
    std::string m_LowText;
    std::string m_HighText;
    // Some of its values were checked against another range than this one.
    bool m_bRangesDiffer = false;
    Capability m_Capability = Capability::kNoRange;
    std::optional<double> m_Cp;   // (high - low) / 6 sigma: both ends only
    std::optional<double> m_Cpk;  // min(high - mean, mean - low) / 3 sigma, of the ends there are
    std::optional<CapabilityBand> m_Band;
    // The share of the tolerance used by the worst value: the greatest
    // |value - centre| / half-width over the values against their own
    // two-sided ranges (1 is on a limit, above 1 out of range).
    std::optional<double> m_WorstShare;
};

struct YieldFigures {
    int64_t m_nProtocols = 0;
    int64_t m_nPassed = 0;
    double Share() const { return m_nProtocols ? double(m_nPassed) / double(m_nProtocols) : 0.0; }
};

// First-pass yield: of the serial numbers in the range, those whose first
// protocol there passed.
struct FirstPassFigures {
    int64_t m_nUnits = 0;
    int64_t m_nPassedFirst = 0;
    int64_t m_nRetested = 0;  // units with more than one protocol in the range
    double Share() const { return m_nUnits ? double(m_nPassedFirst) / double(m_nUnits) : 0.0; }
};

struct ParetoRow {
    size_t m_nCharacteristic = 0;  // index into RegisterStatistics::m_Characteristics
    int64_t m_nOutOfRange = 0;
    double m_Share = 0.0;       // of every out-of-range value
    double m_Cumulative = 0.0;  // this row and those above it
};

struct RegisterStatistics {
    YieldFigures m_Total;
    int64_t m_nValues = 0;  // every value streamed, with a number or not
    FirstPassFigures m_FirstPass;
    std::vector<CharacteristicFigures> m_Characteristics;  // by operation, slot, name
    std::map<int, YieldFigures> m_ByDay;                   // yyyymmdd
    std::map<std::string, YieldFigures> m_ByOperator;      // the surname as saved
    std::map<std::optional<int>, YieldFigures> m_ByModel;  // nullopt: model unknown
    std::map<std::string, YieldFigures> m_ByMode;          // ReportModeWord
    // The characteristics with a value out of range, most such values
    // first (ties by operation and slot).
    std::vector<ParetoRow> m_Pareto;
};

class CRegisterStats {
  public:
    // One value of the stream; the values of a protocol come together.
    void Add(const RegisterProtocol& protocol, const RegisterElement& element);
    // The same in two streams of their own, each in the order of the
    // values' stream: every protocol that holds a value, and every value.
    void AddProtocol(const RegisterProtocol& protocol);
    void AddValue(const RegisterElement& element);
    RegisterStatistics Figures() const;

  private:
    struct Running {
        CRunningFigures m_Figures;
        std::string m_Unit;
        int64_t m_nWithoutNumber = 0;
        int64_t m_nOutOfRange = 0;
        std::optional<double> m_Low;
        std::optional<double> m_High;
        std::string m_LowText;
        std::string m_HighText;
        bool m_bHasRange = false;
        bool m_bRangesDiffer = false;
        std::optional<double> m_WorstShare;
    };
    struct Unit {
        bool m_bFirstPassed = false;
        int64_t m_nProtocols = 0;
    };

    std::map<CharacteristicKey, Running> m_Running;
    std::map<std::string, Unit> m_Units;
    RegisterStatistics m_Counts;  // the yields; the rest is made by Figures()
    std::string m_LastArchive;
    std::string m_LastPath;
};

// Streams the values of filter's matches into collector.Add(protocol,
// element).
template <typename Collector>
int StreamValues(CProtocolRegister& reg, const RegisterFilter& filter, Collector& collector,
                 std::string& error) {
    return reg.ForEachValue(
        filter,
        [&collector](const RegisterProtocol& protocol, const RegisterElement& element) {
            collector.Add(protocol, element);
            return true;
        },
        error);
}

// The figures of filter's matches, as the stream through CRegisterStats
// gives them (the mean and the deviation to the last digits of the sums),
// with the catch-up of Find first: in SQLite from one pass over the rows of
// the matches' protocols and one over their values, as stored, without the
// stream's decoding; in PostgreSQL from aggregates.
int CollectRegisterStatistics(CProtocolRegister& reg, const RegisterFilter& filter,
                              RegisterStatistics& figures, std::string& error);

// The capability of figures from its count, sigma and range (filled in
// already): m_Capability, m_Cp, m_Cpk and m_Band.
void SetCapability(CharacteristicFigures& figures);

}  // namespace lumbra
