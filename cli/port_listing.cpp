/*
 * Formats a plain-text report on pOut of COM numbers and the state of serial devices. ListPorts
 * prints the map, gathers the SerialDeviceInfo records into one vector, and hands them one at a
 * time to WriteDevice together with the map. WriteDevice looks up the COM numbers that lead to the
 * device and gets its access and holder texts from AccessText and HoldersText. Nothing here opens
 * or changes a port itself.
 */
#include "cli/port_listing.h"

#include <cstring>

#include "platform/serial_devices.h"

namespace lumbra {

namespace {

// Joins the holders whose m_How equals pHow. Pid 812 with the command "minicom" and pid 90 with no
// command give "812 (minicom), 90". The result is empty when no holder matches, which WriteDevice
// uses to leave out a line.
std::string HoldersText(const std::vector<PortHolder>& holders, const char* pHow) {
    std::string text;
    for (const PortHolder& h : holders) {
        if (h.m_How != pHow) {
            continue;
        }
        if (!text.empty()) {
            text += ", ";
        }
        text += std::to_string(h.m_nPid);
        if (!h.m_Command.empty()) {
            text += " (" + h.m_Command + ")";
        }
    }
    return text;
}

std::string AccessText(const SerialDeviceInfo& info) {
    if (info.m_nAccessError == 0) {
        return "yes";
    }
    std::string text = std::string("no: ") + std::strerror(info.m_nAccessError);
    if (!info.m_JoinGroup.empty()) {
        // A user who is already in the group only needs a new login; otherwise joining comes
        // first. Without a group name the text ends after the system's reason.
        text += info.m_bGroupNeedsLogin
                    ? "; you are in the group " + info.m_JoinGroup + ", log in again to use it"
                    : "; join the group " + info.m_JoinGroup + " (sudo adduser $USER " +
                          info.m_JoinGroup + "), then log in again";
    }
    return text;
}

void WriteDevice(const SerialDeviceInfo& info, const std::vector<MappedPort>& map,
                 std::FILE* pOut) {
    std::fprintf(pOut, "%s\n", info.m_Path.c_str());
    // For a missing device m_nAccessError supplies the reason, and the remaining fields are not
    // printed.
    if (!info.m_bExists) {
        std::fprintf(pOut, "  state:   missing (%s)\n", std::strerror(info.m_nAccessError));
        return;
    }
    if (info.m_Device != info.m_Path) {
        std::fprintf(pOut, "  device:  %s\n", info.m_Device.c_str());
    }
    std::fprintf(pOut, "  driver:  %s\n",
                 info.m_Driver.empty() ? "unknown" : info.m_Driver.c_str());
    for (const std::string& link : info.m_ByIdPaths) {
        std::fprintf(pOut, "  by-id:   %s\n", link.c_str());
    }
    if (info.m_ByIdPaths.empty()) {
        std::fprintf(pOut, "  by-id:   none\n");
    }
    std::string ports;
    for (const MappedPort& m : map) {
        // Paths are compared through SameDevice, not as strings. Two entries for one device, say 1
        // and 2, give "COM1, COM2".
        if (SameDevice(m.m_Path, info.m_Path)) {
            ports += (ports.empty() ? "COM" : ", COM") + std::to_string(m.m_nPort);
        }
    }
    std::fprintf(pOut, "  mapped:  %s\n", ports.empty() ? "no COM number" : ports.c_str());
    std::fprintf(pOut, "  access:  %s\n", AccessText(info).c_str());
    const std::string state =
        info.Busy() ? "busy, held by " + HoldersText(info.m_Holders, "lock") : "free";
    std::fprintf(pOut, "  state:   %s\n", state.c_str());
    const std::string open = HoldersText(info.m_Holders, "open");
    if (!open.empty()) {
        std::fprintf(pOut, "  open in: %s\n", open.c_str());
    }
}

}  // namespace

void ListPorts(const std::string& settingsPath, const std::vector<MappedPort>& map,
               const std::vector<std::string>& paths, std::FILE* pOut) {
    std::fprintf(pOut, "Port map (section Ports of %s):\n", settingsPath.c_str());
    for (const MappedPort& m : map) {
        std::fprintf(pOut, "  COM%d  %s%s%s\n", m.m_nPort, m.m_Path.c_str(),
                     m.m_bFromSettings ? "" : " (default)",
                     IsCharDevice(m.m_Path) ? "" : " (missing)");
    }

    std::vector<SerialDeviceInfo> devices;
    for (const std::string& path : paths) {
        devices.push_back(DescribeSerialDevice(path));
    }
    if (paths.empty()) {
        devices = ScanSerialDevices(map);
    }
    std::fprintf(pOut, "\n%s\n", paths.empty() ? "Serial devices:" : "Devices:");
    // Reached only after a scan: given paths add one record each, even for a missing device.
    if (devices.empty()) {
        std::fprintf(pOut, "  none found\n");
    }
    for (const SerialDeviceInfo& info : devices) {
        WriteDevice(info, map, pOut);
    }
    std::fprintf(pOut,
                 "\nTo map a port, set COM<n>=<device> in the section [Ports] of the settings.\n"
                 "A stable name under /dev/serial/by-id keeps its port when adapters move.\n");
}

}  // namespace lumbra
