#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "stats/device_history.h"
#include "stats/register_stats.h"

// The figures as a reader, a script and a spreadsheet take them: a text of
// tables with Russian headings (UTF-8), a JSON document carrying every
// figure (the keys are listed in lumbra-cli(1)), and CSV of the
// characteristics for a Russian spreadsheet: UTF-8 with a byte-order mark,
// ";" between the fields, a decimal comma, lines ending in CR LF, a field
// holding ";", a quote or a line break in double quotes (a quote doubled).
// Python reads it with csv.reader(open(path, encoding="utf-8-sig",
// newline=""), delimiter=";") and float(field.replace(",", ".")).

namespace lumbra {

std::string StatisticsText(const RegisterStatistics& figures);
nlohmann::ordered_json StatisticsJson(const RegisterStatistics& figures);
std::string CharacteristicsCsv(const RegisterStatistics& figures);

std::string DeviceText(const DeviceHistory& history);
nlohmann::ordered_json DeviceJson(const DeviceHistory& history);
// One line for every value of every characteristic, in time order.
std::string DeviceCsv(const DeviceHistory& history);

// A figure as the tables print it: x by a printf format; a figure to six
// significant digits ("-" when there is none); a share as a percentage with
// one decimal ("53.3 %").
std::string FixedText(double x, const char* pFormat);
std::string FigureText(const std::optional<double>& x);
std::string PercentText(double share);

// The words of the tables, for the report too: a day yyyymmdd as
// 2006-03-01; a heat input ("общий" for 0); a model ("M3", "-" unknown); an
// allowed range ("66.55…66.75", "≥ 1", "≤ 2", "-"), its printed bounds where
// they are given; what is told of a characteristic's capability (its band's
// colour, "менее 25 значений", "нет допуска", "нет разброса").
std::string DayText(int nDay);
std::string InputText(int nHeatInput);
std::string ModelText(const std::optional<int>& nModel);
std::string RangeText(const std::optional<double>& low, const std::optional<double>& high,
                      const std::string& lowText, const std::string& highText);
std::string CapabilityText(const CharacteristicFigures& c);

// A number for the CSV: up to 15 significant digits, a decimal comma.
std::string CsvNumber(double x);

}  // namespace lumbra
