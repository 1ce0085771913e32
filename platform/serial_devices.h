#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// What the system has in serial devices, for mapping COM 1 and COM 2 to real
// lines: the devices, their drivers, their stable names under
// /dev/serial/by-id, whether this user may open them and who holds them.
// Nothing here opens a device (opening a real port raises its modem lines).

namespace lumbra {

// Where the facts come from; tests point them at folders of their own.
struct SerialScanRoots {
    std::string m_SysClassTty = "/sys/class/tty";
    std::string m_DevDir = "/dev";  // where the scan's device nodes are
    std::string m_ByIdDir = "/dev/serial/by-id";
    std::string m_ProcDir = "/proc";
    std::vector<std::string> m_LockDirs = {"/run/lock", "/var/lock"};
};

struct PortHolder {
    pid_t m_nPid = 0;
    std::string m_Command;  // the process's name, empty when unknown
    // "lock": it holds a lock on the device (flock, as this program and
    // others that share ports take it, or a LCK.. lock file); "open": it has
    // the device open without a lock.
    std::string m_How;

    bool operator==(const PortHolder&) const = default;
};

// What the USB device above an adapter's tty says of itself (sysfs files
// idVendor, idProduct, manufacturer, product, serial); all empty for a port
// that is not on USB. The texts are the device's own, UTF-8 as sysfs gives
// them.
struct SerialAdapterInfo {
    std::string m_VendorId;  // four hex digits: 0403
    std::string m_ProductId;
    std::string m_Manufacturer;
    std::string m_Product;
    std::string m_Serial;

    bool IsUsb() const { return !m_VendorId.empty(); }
    bool operator==(const SerialAdapterInfo&) const = default;
};

struct SerialDeviceInfo {
    std::string m_Path;                    // as given or found
    std::string m_Device;                  // the device node behind it: /dev/ttyUSB0
    bool m_bExists = false;                // a character device is there
    std::string m_Driver;                  // ftdi_sio, cdc_acm, serial8250, pty_slave...
    SerialAdapterInfo m_Adapter;           // the USB adapter, when it is one
    std::vector<std::string> m_ByIdPaths;  // stable links naming it
    int m_nAccessError = 0;                // 0: this user may open it for reading and writing
    std::string m_JoinGroup;            // the group that would give access, when that is the cause
    bool m_bGroupNeedsLogin = false;    // the user is in m_JoinGroup, this session not yet
    std::vector<PortHolder> m_Holders;  // other processes, locks first

    bool Busy() const;  // some process holds a lock on it
    bool operator==(const SerialDeviceInfo&) const = default;
};

// The device nodes of the system's serial ports (under roots.m_DevDir):
// every tty with a device behind it (an 8250 port only when a UART was found
// there), sorted.
std::vector<std::string> SystemSerialDevices(const SerialScanRoots& roots = {});

// How far a description goes: kIdentity leaves out the access check and the
// holders (no walk through /proc), for a quick look from the window thread.
enum class SerialScanDepth { kFull, kIdentity };

SerialDeviceInfo DescribeSerialDevice(const std::string& path, const SerialScanRoots& roots = {},
                                      SerialScanDepth depth = SerialScanDepth::kFull);

// When nError (from opening path) comes from the device's group, the advice
// to join that group, in Windows-1251, for a message box; otherwise empty.
std::string AccessGroupHint(const std::string& path, int nError);

}  // namespace lumbra
