#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/serial_devices.h"

// A system's serial devices as folders of a test's own: a sys tree with USB
// adapters in it (the tty, the usb-serial port with its driver, the USB
// device with its maker, model and serial number), the device nodes (links
// to real pseudo-terminals, so that they open and stat as character
// devices), their stable names under by-id, and a proc folder whose lock
// table can name a holder. Adapters come and go while a scan watches.

namespace lumbra::test {

struct FakeUsbAdapter {
    std::string m_Name;  // ttyUSB0
    std::string m_Manufacturer, m_Product, m_Serial;
    std::string m_VendorId = "0403", m_ProductId = "6001";
    std::string m_Driver = "ftdi_sio";
};

class CFakeSerialTree {
  public:
    explicit CFakeSerialTree(std::string dir) : m_Dir(std::move(dir)) {
        for (const char* sub : {"/sys/class/tty", "/dev", "/by-id", "/proc", "/lock"}) {
            std::filesystem::create_directories(m_Dir + sub);
        }
        std::ofstream(m_Dir + "/proc/locks");
    }

    SerialScanRoots Roots() const {
        SerialScanRoots roots;
        roots.m_SysClassTty = m_Dir + "/sys/class/tty";
        roots.m_DevDir = m_Dir + "/dev";
        roots.m_ByIdDir = m_Dir + "/by-id";
        roots.m_ProcDir = m_Dir + "/proc";
        roots.m_LockDirs = {m_Dir + "/lock"};
        return roots;
    }

    // Plugs the adapter in over the pseudo-terminal at ptyPath; returns its
    // stable name.
    std::string Plug(const FakeUsbAdapter& a, const std::string& ptyPath) {
        namespace fs = std::filesystem;
        const std::string usb = m_Dir + "/sys/devices/pci0000:00/usb1/1-" + a.m_Serial;
        const std::string port = usb + "/1-" + a.m_Serial + ":1.0/" + a.m_Name;
        fs::create_directories(port);
        for (const auto& [file, text] : {std::pair{"idVendor", a.m_VendorId},
                                         {"idProduct", a.m_ProductId},
                                         {"manufacturer", a.m_Manufacturer},
                                         {"product", a.m_Product},
                                         {"serial", a.m_Serial}}) {
            std::ofstream(usb + "/" + file) << text << "\n";
        }
        fs::create_symlink("../../../../../../bus/usb-serial/drivers/" + a.m_Driver,
                           port + "/driver");
        const std::string cls = m_Dir + "/sys/class/tty/" + a.m_Name;
        fs::create_directories(cls);
        struct stat st {};
        stat(ptyPath.c_str(), &st);
        std::ofstream(cls + "/dev") << major(st.st_rdev) << ":" << minor(st.st_rdev) << "\n";
        fs::create_symlink(port, cls + "/device");
        fs::create_symlink(ptyPath, Node(a.m_Name));
        const std::string byId = ById(a);
        fs::create_symlink(Node(a.m_Name), byId);
        return byId;
    }

    void Unplug(const FakeUsbAdapter& a) {
        namespace fs = std::filesystem;
        fs::remove(ById(a));
        fs::remove(Node(a.m_Name));
        fs::remove_all(m_Dir + "/sys/class/tty/" + a.m_Name);
        fs::remove_all(m_Dir + "/sys/devices/pci0000:00/usb1/1-" + a.m_Serial);
    }

    // A process of the fake proc folder that holds a flock on the device at
    // path, as a terminal program holds its port.
    void HoldWithLock(const std::string& path, int nPid, const std::string& command) {
        struct stat st {};
        stat(path.c_str(), &st);
        const std::string pid = std::to_string(nPid);
        std::filesystem::create_directories(m_Dir + "/proc/" + pid + "/fd");
        std::ofstream(m_Dir + "/proc/" + pid + "/comm") << command << "\n";
        char where[64];
        std::snprintf(where, sizeof where, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                      static_cast<unsigned long>(st.st_ino));
        std::ofstream(m_Dir + "/proc/locks", std::ios::app)
            << "1: FLOCK  ADVISORY  WRITE " << pid << " " << where << " 0 EOF\n";
    }

    std::string Node(const std::string& name) const { return m_Dir + "/dev/" + name; }
    // As udev names them: spaces become underscores.
    std::string ById(const FakeUsbAdapter& a) const {
        std::string name = "usb-" + a.m_Manufacturer + "_" + a.m_Product + "_" + a.m_Serial;
        for (char& c : name) {
            c = c == ' ' ? '_' : c;
        }
        return m_Dir + "/by-id/" + name + "-if00-port0";
    }

  private:
    std::string m_Dir;
};

}  // namespace lumbra::test
