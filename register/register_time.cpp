/*
 * Converts between the register's time forms: epoch seconds, yyyymmdd day numbers, local time
 * texts with an offset, and what people type or read. The parsers return 1 on success and 0 on
 * failure, and set their result only on success.
 */
#include "register/register_time.h"

#include <cstdio>

namespace lumbra {

// The fields of tm count years from 1900 and months from 0. 1 March 2006 gives 20060000 + 300 + 1
// = 20060301, so day numbers compare in calendar order.
int RegisterDay(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

namespace {

// Reads at most nMax digits from text at i; false when there are none.
bool ReadNumber(const std::string& text, std::size_t& i, std::size_t nMax, int& n,
                std::size_t& nDigits) {
    n = 0;
    nDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // The digit limit also keeps n small: with nMax 4 it cannot pass 9999.
        if (++nDigits > nMax) {
            return false;
        }
        n = n * 10 + (text[i++] - '0');
    }
    return nDigits > 0;
}

}  // namespace

int ParseRegisterDay(const std::string& text, int& nDay) {
    int numbers[3] = {};
    std::size_t digits[3] = {};
    std::size_t i = 0;
    char separator = 0;
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            // The first separator may be any of the three, and the second must repeat it, so
            // "1.3/2006" is refused.
            if (i >= text.size() || (separator != 0 && text[i] != separator) ||
                (text[i] != '-' && text[i] != '.' && text[i] != '/')) {
                return 0;
            }
            separator = text[i++];
        }
        if (!ReadNumber(text, i, 4, numbers[k], digits[k])) {
            return 0;
        }
    }
    if (i != text.size()) {
        return 0;
    }
    // Year first when the first number has four digits, as in ISO dates;
    // otherwise day, month and a year of four digits.
    const bool bIso = digits[0] == 4 && separator == '-';
    // "2006-03-01" has digit counts 4, 2, 2 and passes as ISO; "1.3.2006" has 1, 1, 4 and passes
    // as day first. "2006.03.01" fails, because year first needs dashes.
    if ((bIso ? digits[1] > 2 || digits[2] > 2
              : digits[0] > 2 || digits[1] > 2 || digits[2] != 4)) {
        return 0;
    }
    const int nYear = bIso ? numbers[0] : numbers[2];
    const int nMonth = numbers[1];
    const int nDayOfMonth = bIso ? numbers[2] : numbers[0];
    std::tm probe{};
    probe.tm_year = nYear - 1900;
    probe.tm_mon = nMonth - 1;
    probe.tm_mday = nDayOfMonth;
    // Noon keeps the probe clear of clock changes around midnight, and -1 lets mktime work out
    // summer time itself.
    probe.tm_hour = 12;
    probe.tm_isdst = -1;
    // mktime normalizes impossible dates instead of refusing them: 31.2.2006 becomes 3 March, so
    // the changed day gives it away.
    if (nYear < 1900 || mktime(&probe) == -1 || probe.tm_mday != nDayOfMonth ||
        probe.tm_mon != nMonth - 1) {
        return 0;
    }
    nDay = nYear * 10000 + nMonth * 100 + nDayOfMonth;
    return 1;
}

}  // namespace lumbra

namespace lumbra {

int ParseLocalTimeText(const std::string& text, int64_t& nUtc) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, offsetHour = 0,
        offsetMinute = 0;
    char sign = 0;
    int nRead = 0;
    // %n is not counted among the nine conversions; it stores the length read, so trailing text is
    // caught.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%2d:%2d%n", &year, &month, &day, &hour,
                    &minute, &second, &sign, &offsetHour, &offsetMinute, &nRead) != 9 ||
        size_t(nRead) != text.size() || (sign != '+' && sign != '-')) {
        return 0;
    }
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    // The offset is subtracted: 10:15 at +03:00 is 10:15 minus 10800 seconds, 07:15 UTC.
    int64_t nOffset = (offsetHour * 3600 + offsetMinute * 60) * (sign == '+' ? 1 : -1);
    nUtc = int64_t(timegm(&utc)) - nOffset;
    return 1;
}

std::string LocalTimeShown(const std::string& at) {
    // Sixteen characters reach exactly through the minutes, the last part cut out below.
    if (at.size() < 16) {
        return at;
    }
    return at.substr(8, 2) + "." + at.substr(5, 2) + "." + at.substr(0, 4) + " " + at.substr(11, 5);
}

}  // namespace lumbra
