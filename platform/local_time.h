#pragma once

#include <ctime>
#include <string>

namespace lumbra {

// A local time as ISO 8601 with its offset from UTC: 2006-03-01T10:15:00+03:00.
std::string LocalTimeText(std::time_t t);

// Without TZ, the C library looks at /etc/localtime again at every mktime
// and strftime (a stat each, twice a file in a rebuild); with TZ naming the
// same zone file it reads the zone once. Call at the start of a program,
// before any thread: sets TZ to ":/etc/localtime" when it is not set, which
// means the zone it means unset, and leaves a TZ that is set as it is. A
// change of the system's zone is then seen at the program's next start.
void ReadLocalZoneOnce();

}  // namespace lumbra
