#pragma once

#include <string>
#include <vector>

#include "platform/serial_devices.h"

// The port set-up: which device each of COM 1 to COM 6 reaches, what that
// device is (its stable name, the adapter, whether this user may open it,
// who holds it) and the operator's new choice of devices, checked before it
// is kept. lumbra-cli ports and the window's dialog list the devices through
// the same scan here, so the two never tell different stories.
//
// Texts meant for the operator are Windows-1251; paths are UTF-8 file-system
// paths. Nothing here opens a device or writes a setting.

namespace lumbra {

struct MappedPort {
    int m_nPort = 0;               // 1..6
    std::string m_Path;            // what COM n opens
    bool m_bFromSettings = false;  // false: the default /dev/ttyS<n-1>
};

// Two paths name one device when they reach the same character device.
bool SameDevice(const std::string& a, const std::string& b);
// A character device is there now.
bool IsCharDevice(const std::string& path);

// The devices a full listing covers: the system's serial devices, then every
// device the settings name that is not among them.
std::vector<std::string> ListedSerialDevices(const std::vector<MappedPort>& map,
                                             const SerialScanRoots& roots = {});
// Each of them described, in the same order. Walks /proc: not for the window
// thread.
std::vector<SerialDeviceInfo> ScanSerialDevices(const std::vector<MappedPort>& map,
                                                const SerialScanRoots& roots = {});

// The name a device is best chosen by: its first stable link under by-id,
// else the path it was listed by.
const std::string& StableName(const SerialDeviceInfo& info);

// What the dialog shows in a row's columns, Windows-1251.
struct PortRowText {
    std::string m_Device;       // the node behind the choice, or what is wrong
    std::string m_Description;  // adapter: maker, model, serial number, driver
    std::string m_Access;       // may this user open it, which group to join
    std::string m_State;        // free, or busy and held by whom
};

struct PortSetupCheck {
    bool m_bAccepted = false;
    std::string m_Message;  // why not, Windows-1251
};

// The dialog's model: the [Ports] entries as read, the devices as last
// scanned, and the choice of each row (a path; empty: no entry, COM n falls
// back to /dev/ttyS<n-1>).
class CPortSetup {
  public:
    static constexpr int kRows = 6;

    // map: COM 1..6 as the settings and the defaults make them.
    explicit CPortSetup(std::vector<MappedPort> map);

    // A fresh scan; the choices keep what they chose.
    void SetDevices(std::vector<SerialDeviceInfo> devices);
    const std::vector<SerialDeviceInfo>& Devices() const { return m_Devices; }
    bool Scanned() const { return m_bScanned; }

    // What row nPort offers: "" (no entry), the devices present by their
    // stable names, and the row's own entry from the settings when it names
    // no device now (kept until changed).
    std::vector<std::string> Choices(int nPort) const;
    const std::string& Chosen(int nPort) const { return m_Chosen.at(Index(nPort)); }
    void Choose(int nPort, const std::string& path) { m_Chosen.at(Index(nPort)) = path; }
    // The [Ports] entry the settings had (empty: none).
    std::string Entry(int nPort) const;

    // The text of a choice in the list: the path, or "не назначен" for none.
    static std::string ChoiceText(const std::string& path);
    PortRowText RowText(int nPort) const;

    // Whether the choices may be kept: two numbers on one device, or a new
    // choice whose device has gone since the scan, are refused with the
    // reason. An unchanged entry that names no device is kept.
    PortSetupCheck Check() const;

  private:
    static std::size_t Index(int nPort) { return static_cast<std::size_t>(nPort - 1); }
    // The description of path in the last scan, by its path or a stable name.
    const SerialDeviceInfo* Find(const std::string& path) const;

    std::vector<MappedPort> m_Map;
    std::vector<std::string> m_Chosen;
    std::vector<SerialDeviceInfo> m_Devices;
    bool m_bScanned = false;
};

// The tool tip of COM n in the pane's lists, from the path it maps to (no
// holders looked up: cheap enough for the window thread), Windows-1251.
std::string PortToolTip(const MappedPort& port, const SerialScanRoots& roots = {});

// When none of COM 1..6 reaches a device this user may open, the note for the
// status bar that says so and where to set the ports; otherwise empty.
std::string NoUsablePortNote(const std::vector<MappedPort>& map);

}  // namespace lumbra
