#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// Times as the register keeps them: the local time with its offset from UTC
// for people (LocalTimeText: 2006-03-01T10:15:00+03:00), seconds since the
// epoch for order, and the local day as yyyymmdd for the date filters.

namespace lumbra {

int RegisterDay(std::time_t t);

// A day typed by a person: "2006-03-01", the archive's "1-3-2006", or
// "1.3.2006" and "1/3/2006" as dates are written here (day, month, a year of
// four digits). Returns 0 when the text is none of these or no real day.
int ParseRegisterDay(const std::string& text, int& nDay);

// The moment a LocalTimeText names, in seconds since the epoch; 0 when the
// text is not of that form.
int ParseLocalTimeText(const std::string& text, int64_t& nUtc);

// A LocalTimeText as a person reads it: "2006-03-01T10:15:00+03:00" gives
// "01.03.2006 10:15". A text too short for that is given as it is.
std::string LocalTimeShown(const std::string& at);

}  // namespace lumbra
