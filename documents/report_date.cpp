/*
 * Takes the system clock's current time and breaks it down into a local date.
 */
#include "documents/report_date.h"

#include <ctime>

namespace lumbra {

ReportDate LocalDateNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_mon counts from 0 and tm_year from 1900: 2 and 106 become 3 and 2006.
    return {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

}  // namespace lumbra
