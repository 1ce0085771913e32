#include "register/register_time.h"

#include <cstdio>

namespace lumbra {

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
