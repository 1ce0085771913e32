#pragma once

#include <string>
#include <vector>

#include "register/protocol_register.h"
#include "stats/device_history.h"
#include "stats/register_stats.h"
#include "stats/stats_charts.h"

// The statistics report: one HTML document in UTF-8 (declared in its head),
// Russian throughout, that the report view shows, prints and exports to PDF
// as it does a protocol. A contents list links each section and each
// characteristic to its own section (anchors, no script); every section
// begins a new printed page. The charts are inline SVG (stats_charts.h).
//
// The figures come from one stream of the register's values
// (CollectRegisterStatistics), the histograms and the individuals charts
// from a second one binned on those figures: the report holds the running
// figures, the bins and at most kIndividualsShown values per characteristic,
// never every value at once. A device's report holds that device's values
// (it has a few protocols).

namespace lumbra {

// The statistics report of filter's matches as one HTML document (UTF-8).
// With filter.m_Serial set, the per-device report of that serial.
// Returns 0, or nonzero with error set (in Russian for the window).
int MakeStatisticsReport(CProtocolRegister& reg, const RegisterFilter& filter, std::string& html,
                         std::string& error);

// What the report of many devices is drawn from: the figures, and for each
// characteristic (in the figures' order) its bins and its latest values.
struct StatisticsReportData {
    RegisterStatistics m_Figures;
    std::vector<CHistogram> m_Histograms;
    std::vector<CLatestValues> m_Latest;
};

// The two streams over the register. Returns 0 with the register's error
// when it fails.
int CollectStatisticsReport(CProtocolRegister& reg, const RegisterFilter& filter,
                            StatisticsReportData& data, std::string& error);

// The documents themselves, with what the filter chose said at their head.
std::string StatisticsReportHtml(const StatisticsReportData& data, const RegisterFilter& filter);
std::string DeviceReportHtml(const DeviceHistory& history, const RegisterFilter& filter);

// The anchor of the section of the i-th characteristic: "c1", "c2"…
std::string CharacteristicAnchor(size_t nCharacteristic);

}  // namespace lumbra
