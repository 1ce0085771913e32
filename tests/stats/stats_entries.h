#pragma once

#include <ctime>
#include <string>

#include "register/protocol_rows.h"

// Register entries for the statistics' tests, saved at 10:nMinute on a day
// of March 2006 in another bench's archive (the walk of the test's archive
// leaves them alone).

namespace lumbra::test {

inline RegisterProtocol StatsEntry(const std::string& path, const std::string& serial, int nModel,
                                   const std::string& mode, const std::string& surname,
                                   const std::string& result, int nDay, int nMinute) {
    RegisterProtocol entry;
    entry.m_Archive = "bench2:/HM21Arch";
    entry.m_Path = path;
    entry.m_Serial = serial;
    entry.m_nModel = nModel;
    entry.m_Mode = mode;
    entry.m_Surname = surname;
    entry.m_Result = result;
    entry.m_Source = "record";
    std::tm local{};
    local.tm_year = 106;
    local.tm_mon = 2;
    local.tm_mday = nDay;
    local.tm_hour = 10;
    local.tm_min = nMinute;
    local.tm_isdst = -1;
    SetSavedTime(entry, mktime(&local));
    return entry;
}

}  // namespace lumbra::test
