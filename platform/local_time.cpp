/*
 * Formats times in the process's local zone and fixes where that zone is read from.
 */
#include "platform/local_time.h"

#include <cstdio>
#include <cstdlib>

namespace lumbra {

std::string LocalTimeText(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // Offsets lie within a day.
    const int offset = static_cast<int>(local.tm_gmtoff / 60 % (24 * 60));
    // The sign is split off so that division and remainder work on a positive number: -12600
    // seconds give 210 minutes, printed as "-03:30".
    const int minutes = offset < 0 ? -offset : offset;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return std::string(text) + zone;
}

void ReadLocalZoneOnce() {
    setenv("TZ", ":/etc/localtime", 0);
    tzset();
}

}  // namespace lumbra
