/*
 * Gathers a stream of protocol and value pairs into one device's history: StreamValues feeds Add,
 * which lists protocols as they change and files each value under its characteristic, and History
 * assembles the result.
 */
#include "stats/device_history.h"

namespace lumbra {

void CDeviceHistory::Add(const RegisterProtocol& protocol, const RegisterElement& element) {
    std::vector<DeviceProtocol>& protocols = m_History.m_Protocols;
    // Just the last protocol is compared, so the values of one protocol must arrive together:
    // paths A, A, B give two entries, while A, B, A would give three.
    if (protocols.empty() || protocols.back().m_Path != protocol.m_Path) {
        protocols.push_back({protocol.m_SavedAt, protocol.m_Path, protocol.m_Mode,
                             protocol.m_Result, protocol.m_Surname, protocol.m_nModel});
    }
    const CharacteristicKey key{element.m_nOperation, element.m_nSlot, element.m_Name};
    DeviceCharacteristic& c = m_ByKey[key];
    c.m_Key = key;
    c.m_nHeatInput = HeatInputOfSlot(element.m_nSlot);
    if (!element.m_Unit.empty()) {
        c.m_Unit = element.m_Unit;
    }
    c.m_Points.push_back({protocols.size() - 1, element.m_Value, element.m_Number, element.m_Low,
                          element.m_High, element.m_Verdict});
}

DeviceHistory CDeviceHistory::History() const {
    DeviceHistory history = m_History;
    for (const auto& [key, characteristic] : m_ByKey) {
        history.m_Characteristics.push_back(characteristic);
    }
    return history;
}

int CollectDeviceHistory(CProtocolRegister& reg, const RegisterFilter& filter,
                         DeviceHistory& history, std::string& error) {
    CDeviceHistory device(filter.m_Serial.value_or(""));
    if (!StreamValues(reg, filter, device, error)) {
        return 0;
    }
    // Assigned after the whole stream has succeeded, so a failure leaves the caller's history
    // unchanged.
    history = device.History();
    return 1;
}

}  // namespace lumbra
