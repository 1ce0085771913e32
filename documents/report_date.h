#pragma once

// A calendar date as the protocols and the archive print it: day, month and
// year in decimal without leading zeros ("1-3-2006").

namespace lumbra {

struct ReportDate {
    int m_nDay = 1;
    int m_nMonth = 1;
    int m_nYear = 1970;
};

// The local date now.
ReportDate LocalDateNow();

}  // namespace lumbra
