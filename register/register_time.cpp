#include "register/register_time.h"

#include <cstdio>

namespace lumbra {

std::string RegisterTimeText(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    long offset = local.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    offset = offset < 0 ? -offset : offset;
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, sign, offset / 60, offset % 60);
    return text;
}

int RegisterDay(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

int ParseRegisterDay(const std::string& text, int& nDay) {
    int a = 0, b = 0, c = 0;
    int nUsed = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d%n", &a, &b, &c, &nUsed) != 3 ||
        size_t(nUsed) != text.size() || text.find_first_not_of("0123456789-") != text.npos) {
        return 0;
    }
    // Year first when the first number has four digits, as in ISO dates.
    bool bIso = text.find('-') == 4;
    int nYear = bIso ? a : c;
    int nMonth = b;
    int nDayOfMonth = bIso ? c : a;
    std::tm probe{};
    probe.tm_year = nYear - 1900;
    probe.tm_mon = nMonth - 1;
    probe.tm_mday = nDayOfMonth;
    probe.tm_hour = 12;
    probe.tm_isdst = -1;
    if (nYear < 1900 || nYear > 9999 || mktime(&probe) == -1 || probe.tm_mday != nDayOfMonth ||
        probe.tm_mon != nMonth - 1) {
        return 0;
    }
    nDay = nYear * 10000 + nMonth * 100 + nDayOfMonth;
    return 1;
}

}  // namespace lumbra
