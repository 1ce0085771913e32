#include "platform/serial_devices.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/real_path.h"
#include "platform/text.h"

namespace lumbra {

namespace {

std::vector<std::string> FolderEntries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* pDir = opendir(dir.c_str());
    if (pDir == nullptr) {
        return names;
    }
    while (dirent* pEntry = readdir(pDir)) {
        std::string name = pEntry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(pDir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string LinkTarget(const std::string& path) {
    char buffer[PATH_MAX];
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string BaseName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The driver of a tty's device. The serial core puts port and controller
// devices of its own ("serial-base" bus) between a UART and its driver; the
// driver named is the first one above them.
std::string SysfsDriver(const std::string& deviceLink) {
    std::string dir = RealPath(deviceLink);
    for (int level = 0; level < 4 && dir.size() > 1; ++level) {
        const std::string driver = LinkTarget(dir + "/driver");
        if (!driver.empty() && driver.find("/serial-base/") == std::string::npos) {
            return BaseName(driver);
        }
        dir = dir.substr(0, dir.rfind('/'));
    }
    return {};
}

// The USB device above a tty's device: the first folder upwards with an
// idVendor file (the interface and the usb-serial port lie between them).
SerialAdapterInfo SysfsAdapter(const std::string& deviceLink) {
    SerialAdapterInfo adapter;
    std::string dir = RealPath(deviceLink);
    for (int level = 0; level < 4 && dir.size() > 1; ++level) {
        adapter.m_VendorId = FirstLine(dir + "/idVendor");
        if (!adapter.m_VendorId.empty()) {
            adapter.m_ProductId = FirstLine(dir + "/idProduct");
            adapter.m_Manufacturer = FirstLine(dir + "/manufacturer");
            adapter.m_Product = FirstLine(dir + "/product");
            adapter.m_Serial = FirstLine(dir + "/serial");
            return adapter;
        }
        dir = dir.substr(0, dir.rfind('/'));
    }
    return {};
}

// The driver of a character device by its major number, from the table the
// kernel keeps of its tty drivers (name, node prefix, major, minor range).
std::string DriverByMajor(const std::string& procDir, unsigned nMajor, unsigned nMinor) {
    std::ifstream in(procDir + "/tty/drivers");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, node, minors;
        unsigned major = 0;
        if (!(fields >> name >> node >> major >> minors) || major != nMajor) {
            continue;
        }
        unsigned first = 0, last = 0;
        int n = std::sscanf(minors.c_str(), "%u-%u", &first, &last);
        if (n == 1) {
            last = first;
        }
        if (n >= 1 && nMinor >= first && nMinor <= last) {
            return name;
        }
    }
    return {};
}

std::string CommandOf(const std::string& procDir, pid_t nPid) {
    return FirstLine(procDir + "/" + std::to_string(nPid) + "/comm");
}

bool Alive(pid_t nPid) {
    return nPid > 0 && (kill(nPid, 0) == 0 || errno == EPERM);
}

void AddHolder(std::vector<PortHolder>& holders, const std::string& procDir, pid_t nPid,
               const char* pHow) {
    for (PortHolder& h : holders) {
        if (h.m_nPid == nPid) {
            if (std::string(pHow) == "lock") {
                h.m_How = pHow;
            }
            return;
        }
    }
    holders.push_back(PortHolder{nPid, CommandOf(procDir, nPid), pHow});
}

// flock() locks, as the kernel lists them: "1: FLOCK ADVISORY WRITE 1234
// 00:05:87 0 EOF", the last numbers being the file system's device and the
// inode. Waiters ("1: -> FLOCK ...") hold nothing.
void FlockHolders(const struct stat& node, const std::string& procDir,
                  std::vector<PortHolder>& holders) {
    std::ifstream in(procDir + "/locks");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, where;
        long pid = 0;
        if (!(fields >> number >> kind) || kind == "->" ||
            !(fields >> mode >> access >> pid >> where)) {
            continue;
        }
        unsigned devMajor = 0, devMinor = 0;
        unsigned long inode = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%lu", &devMajor, &devMinor, &inode) != 3) {
            continue;
        }
        if (makedev(devMajor, devMinor) == node.st_dev && inode == node.st_ino && pid > 0) {
            AddHolder(holders, procDir, static_cast<pid_t>(pid), "lock");
        }
    }
}

// UUCP lock files (LCK..ttyUSB0) hold the owner's process number, as text
// or, from old programs, as a binary integer.
void LockFileHolders(const std::string& device, const SerialScanRoots& roots,
                     std::vector<PortHolder>& holders) {
    const std::string name = "LCK.." + BaseName(device);
    for (const std::string& dir : roots.m_LockDirs) {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.empty()) {
            continue;
        }
        long pid = std::strtol(text.c_str(), nullptr, 10);
        if (pid <= 0 && text.size() == sizeof(int)) {
            int binary = 0;
            std::copy(text.begin(), text.end(), reinterpret_cast<char*>(&binary));
            pid = binary;
        }
        if (Alive(static_cast<pid_t>(pid))) {
            AddHolder(holders, roots.m_ProcDir, static_cast<pid_t>(pid), "lock");
        }
    }
}

// Processes with the device open; only those this user may look into.
void OpenHolders(const struct stat& node, const std::string& procDir,
                 std::vector<PortHolder>& holders) {
    const pid_t self = getpid();
    for (const std::string& entry : FolderEntries(procDir)) {
        if (entry.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::atol(entry.c_str()));
        if (pid == self) {
            continue;
        }
        const std::string fdDir = procDir + "/" + entry + "/fd";
        for (const std::string& fd : FolderEntries(fdDir)) {
            struct stat st {};
            if (stat((fdDir + "/" + fd).c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
                st.st_rdev == node.st_rdev) {
                AddHolder(holders, procDir, pid, "open");
                break;
            }
        }
    }
}

bool InGroupNow(gid_t gid) {
    if (getegid() == gid) {
        return true;
    }
    int n = getgroups(0, nullptr);
    std::vector<gid_t> groups(n > 0 ? static_cast<std::size_t>(n) : 0);
    n = getgroups(n, groups.data());
    return n > 0 && std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

bool InGroupByDatabase(gid_t gid) {
    passwd* pUser = getpwuid(geteuid());
    if (pUser == nullptr) {
        return false;
    }
    int n = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    if (getgrouplist(pUser->pw_name, pUser->pw_gid, groups.data(), &n) < 0) {
        groups.resize(static_cast<std::size_t>(n));
        if (getgrouplist(pUser->pw_name, pUser->pw_gid, groups.data(), &n) < 0) {
            return false;
        }
    }
    return std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

// Whether the device's group would give this user reading and writing that
// the user lacks: the group has both rights, the user is neither the owner
// nor in the group in this session.
bool GroupWouldGrant(const struct stat& st, std::string& group, bool& bNeedsLogin) {
    const mode_t groupRw = S_IRGRP | S_IWGRP;
    if ((st.st_mode & groupRw) != groupRw || geteuid() == 0 || geteuid() == st.st_uid ||
        InGroupNow(st.st_gid)) {
        return false;
    }
    ::group* pGroup = getgrgid(st.st_gid);
    group = pGroup != nullptr ? std::string(pGroup->gr_name) : std::to_string(st.st_gid);
    bNeedsLogin = InGroupByDatabase(st.st_gid);
    return true;
}

}  // namespace

bool SerialDeviceInfo::Busy() const {
    return std::any_of(m_Holders.begin(), m_Holders.end(),
                       [](const PortHolder& h) { return h.m_How == "lock"; });
}

std::vector<std::string> SystemSerialDevices(const SerialScanRoots& roots) {
    std::vector<std::string> devices;
    for (const std::string& name : FolderEntries(roots.m_SysClassTty)) {
        const std::string dir = roots.m_SysClassTty + "/" + name;
        struct stat st {};
        if (lstat((dir + "/device").c_str(), &st) != 0) {
            continue;  // no hardware behind it: consoles, virtual terminals, ptys
        }
        // The 8250 driver makes its ports whether a UART answers or not; an
        // empty one has the port type 0.
        const std::string type = FirstLine(dir + "/type");
        if (!type.empty() && std::atoi(type.c_str()) == 0) {
            continue;
        }
        devices.push_back(roots.m_DevDir + "/" + name);
    }
    return devices;
}

SerialDeviceInfo DescribeSerialDevice(const std::string& path, const SerialScanRoots& roots,
                                      SerialScanDepth depth) {
    SerialDeviceInfo info;
    info.m_Path = path;
    std::string real = RealPath(path);
    info.m_Device = real.empty() ? path : real;
    struct stat node {};
    if (stat(path.c_str(), &node) != 0) {
        info.m_nAccessError = errno;
        return info;
    }
    if (!S_ISCHR(node.st_mode)) {
        info.m_nAccessError = ENODEV;
        return info;
    }
    info.m_bExists = true;

    // sysfs names a tty by its last path component: that of the node, of the
    // name it was given by, or of the node a stable link names; its "dev"
    // file must name the same device (pts/3 has no entry of its own, and "3"
    // is another).
    const std::string dev =
        std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev));
    for (const std::string& name :
         {BaseName(info.m_Device), BaseName(path), BaseName(LinkTarget(path))}) {
        const std::string sysDir = roots.m_SysClassTty + "/" + name;
        if (FirstLine(sysDir + "/dev") == dev) {
            info.m_Driver = SysfsDriver(sysDir + "/device");
            info.m_Adapter = SysfsAdapter(sysDir + "/device");
            break;
        }
    }
    if (info.m_Driver.empty()) {
        info.m_Driver = DriverByMajor(roots.m_ProcDir, major(node.st_rdev), minor(node.st_rdev));
    }

    for (const std::string& link : FolderEntries(roots.m_ByIdDir)) {
        const std::string linkPath = roots.m_ByIdDir + "/" + link;
        struct stat st {};
        if (stat(linkPath.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == node.st_rdev) {
            info.m_ByIdPaths.push_back(linkPath);
        }
    }

    if (depth == SerialScanDepth::kIdentity) {
        return info;
    }
    if (faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
        info.m_nAccessError = errno;
        if (info.m_nAccessError == EACCES) {
            GroupWouldGrant(node, info.m_JoinGroup, info.m_bGroupNeedsLogin);
        }
    }

    FlockHolders(node, roots.m_ProcDir, info.m_Holders);
    LockFileHolders(info.m_Device, roots, info.m_Holders);
    OpenHolders(node, roots.m_ProcDir, info.m_Holders);
    std::stable_sort(info.m_Holders.begin(), info.m_Holders.end(),
                     [](const PortHolder& a, const PortHolder& b) {
                         return a.m_How == "lock" && b.m_How != "lock";
                     });
    return info;
}

std::string AccessGroupHint(const std::string& path, int nError) {
    if (nError != EACCES && nError != EPERM) {
        return {};
    }
    struct stat st {};
    std::string group;
    bool bNeedsLogin = false;
    if (stat(path.c_str(), &st) != 0 || !GroupWouldGrant(st, group, bNeedsLogin)) {
        return {};
    }
    const std::string device = Utf8ToCp1251(path);
    const std::string name = Utf8ToCp1251(group);
    if (bNeedsLogin) {
        return std::string("Нет доступа к "_w) + device + ": пользователь уже в группе "_w + name +
               ", но этот сеанс начат раньше. Войдите в систему заново."_w;
    }
    passwd* pUser = getpwuid(geteuid());
    const std::string user = pUser != nullptr ? Utf8ToCp1251(pUser->pw_name) : "$USER";
    return std::string("Нет доступа к "_w) + device + ": пользователь не входит в группу "_w +
           name + ". Добавьте его (sudo adduser "_w + user + " " + name +
           ") и войдите в систему заново."_w;
}

}  // namespace lumbra
