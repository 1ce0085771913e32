#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "stats/device_history.h"
#include "stats/register_stats.h"

// The charts of the statistics report as static SVG (no script): each a
// document of its own that parses as XML, drawn in a box of kChartWidth by
// kChartHeight units so that, laid across an A4 page (190 mm), a unit is
// about a point and the texts (12 to 14 units) read as 9 to 11 pt print.
// The labels are Russian; the value axes carry the element's name and unit.
//
// The marks a reader (and a test) finds by their class: "x-tick" and
// "y-tick" lines with the value they stand for in data-value, "limit" lines
// at the allowed range's ends (data-end "low" or "high"), the "band" of the
// allowed range, the "mean" line, the "control" lines at ±3σ (data-end
// "lcl" or "ucl"), "bar"s, "value" points ("value out" out of range).
//
// The histogram and the individuals chart take a characteristic's values
// in a second stream over the register, after its figures: CHistogram bins
// them over the least and greatest value the figures found, and
// CLatestValues keeps the latest kIndividualsShown of them in time order.
// Neither holds more than that, whatever the number of values.

namespace lumbra {

inline constexpr int kChartWidth = 700;
inline constexpr int kChartHeight = 300;
// The individuals chart shows at most this many values, the latest.
inline constexpr size_t kIndividualsShown = 300;
// The histogram has about √n bins, from kHistogramMinBins to kHistogramMaxBins.
inline constexpr int kHistogramMinBins = 5;
inline constexpr int kHistogramMaxBins = 40;

class CHistogram {
  public:
    // Bins over figures' m_Min..m_Max (a single bin around a lone value).
    explicit CHistogram(const CharacteristicFigures& figures);
    // A value outside the bins (one entered after the figures were made)
    // goes to the nearest end bin.
    void Add(double x);

    double From() const { return m_From; }
    double BinWidth() const { return m_Width; }
    const std::vector<int64_t>& Counts() const { return m_Counts; }

  private:
    double m_From = 0.0;
    double m_Width = 1.0;
    std::vector<int64_t> m_Counts;
};

struct ShownValue {
    double m_Value = 0.0;
    bool m_bOut = false;  // its verdict was out of range
};

class CLatestValues {
  public:
    void Add(double x, bool bOut);
    // Oldest first.
    const std::deque<ShownValue>& Values() const { return m_Values; }
    // Every value added, shown or not.
    int64_t Seen() const { return m_nSeen; }

  private:
    std::deque<ShownValue> m_Values;
    int64_t m_nSeen = 0;
};

// The title of a characteristic: "Операция 1, вход 1, t1.1".
std::string CharacteristicTitle(const CharacteristicKey& key, int nHeatInput);

// The histogram of a characteristic's values with its limit lines and mean.
std::string HistogramSvg(const CharacteristicFigures& figures, const CHistogram& histogram);
// Its latest values in time order with the mean of all of them, the ±3σ
// control lines and the allowed range as a band; the axis says how many of
// how many values it shows.
std::string IndividualsSvg(const CharacteristicFigures& figures, const CLatestValues& latest);
// The share of passed protocols on each day (yyyymmdd), as bars.
std::string DailyYieldSvg(const std::map<int, YieldFigures>& byDay);
// One characteristic of one device across its protocols in time order, each
// value against the range it was checked against.
std::string DriftSvg(const DeviceHistory& history, const DeviceCharacteristic& characteristic);

// Text for XML and HTML: &, <, > and " as entities.
std::string XmlEscaped(const std::string& text);

}  // namespace lumbra
