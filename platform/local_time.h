#pragma once

#include <ctime>
#include <string>

namespace lumbra {

// A local time as ISO 8601 with its offset from UTC: 2006-03-01T10:15:00+03:00.
std::string LocalTimeText(std::time_t t);

}  // namespace lumbra
