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
};

struct SerialDeviceInfo {
    std::string m_Path;                    // as given or found
    std::string m_Device;                  // the device node behind it: /dev/ttyUSB0
    bool m_bExists = false;                // a character device is there
    std::string m_Driver;                  // ftdi_sio, cdc_acm, serial8250, pty_slave...
    std::vector<std::string> m_ByIdPaths;  // stable links naming it
    int m_nAccessError = 0;                // 0: this user may open it for reading and writing
    std::string m_JoinGroup;            // the group that would give access, when that is the cause
    bool m_bGroupNeedsLogin = false;    // the user is in m_JoinGroup, this session not yet
    std::vector<PortHolder> m_Holders;  // other processes, locks first

    bool Busy() const;  // some process holds a lock on it
};

// The device nodes of the system's serial ports: every tty with a device
// behind it (an 8250 port only when a UART was found there), sorted.
std::vector<std::string> SystemSerialDevices(const SerialScanRoots& roots = {});

SerialDeviceInfo DescribeSerialDevice(const std::string& path, const SerialScanRoots& roots = {});

// When nError (from opening path) comes from the device's group, the advice
// to join that group, in Windows-1251, for a message box; otherwise empty.
std::string AccessGroupHint(const std::string& path, int nError);

}  // namespace lumbra
