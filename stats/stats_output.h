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

// A number for the CSV: up to 15 significant digits, a decimal comma.
std::string CsvNumber(double x);

}  // namespace lumbra
