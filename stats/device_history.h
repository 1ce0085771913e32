#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "register/protocol_register.h"
#include "stats/register_stats.h"

// One calculator's readings across its protocols: every characteristic's
// values in time order, each against the range it was checked against. A
// device has a few protocols, so its values are kept.

namespace lumbra {

struct DeviceProtocol {
    std::string m_SavedAt;  // local time with offset
    std::string m_Path;     // relative to the archive root
    std::string m_Mode;
    std::string m_Result;
    std::string m_Surname;
    std::optional<int> m_nModel;
};

struct DevicePoint {
    size_t m_nProtocol = 0;  // index into DeviceHistory::m_Protocols
    std::string m_Value;     // as printed
    std::optional<double> m_Number;
    std::optional<double> m_Low;
    std::optional<double> m_High;
    std::string m_Verdict;
};

struct DeviceCharacteristic {
    CharacteristicKey m_Key;
    int m_nHeatInput = 0;
    std::string m_Unit;
    std::vector<DevicePoint> m_Points;  // oldest first
};

struct DeviceHistory {
    std::string m_Serial;
    std::vector<DeviceProtocol> m_Protocols;              // oldest first
    std::vector<DeviceCharacteristic> m_Characteristics;  // by operation, slot, name
};

class CDeviceHistory {
  public:
    explicit CDeviceHistory(std::string serial) { m_History.m_Serial = std::move(serial); }
    void Add(const RegisterProtocol& protocol, const RegisterElement& element);
    DeviceHistory History() const;

  private:
    DeviceHistory m_History;
    std::map<CharacteristicKey, DeviceCharacteristic> m_ByKey;
};

// The history of the device filter names (m_Serial set), within the rest of
// the filter.
int CollectDeviceHistory(CProtocolRegister& reg, const RegisterFilter& filter,
                         DeviceHistory& history, std::string& error);

}  // namespace lumbra
