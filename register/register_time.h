#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// Times as the register keeps them: the local time with its offset from UTC
// for people (LocalTimeText: 2006-03-01T10:15:00+03:00), seconds since the
// epoch for order, and the local day as yyyymmdd for the date filters.

namespace lumbra {

int RegisterDay(std::time_t t);

// A day typed by a person: "2006-03-01" or the archive's "1-3-2006". Returns
// 0 when the text is neither or no real day.
int ParseRegisterDay(const std::string& text, int& nDay);

}  // namespace lumbra
