// lumbra-cli ports and what it stands on: the serial devices over real
// pseudo-terminals, a port held by another process, stable by-id names in the
// port map, the group advice when a port may not be opened, and --version.

#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "comm/com_port.h"
#include "platform/build_info.h"
#include "platform/port_map.h"
#include "platform/serial_devices.h"
#include "platform/serial_line.h"
#include "platform/text.h"
#include "settings/settings_store.h"
#include "tests/cli/cli_folder.h"
#include "tests/sim/sim_process.h"
#include "tests/support/child_process.h"
#include "tests/support/pty_peer.h"
#include "tests/support/temp_dir.h"

namespace lumbra {
namespace {

namespace fs = std::filesystem;
using test::CPtyPeer;
using test::CSimProcess;
using test::ProcessResult;
using test::RunProcess;

constexpr const char* kByIdName = "usb-Lumbra_Bench_Adapter_0001-if00-port0";

class Ports : public test::CCliFolder {
  protected:
    void SetUp() override {
        CCliFolder::SetUp();
        fs::create_directories(m_Dir + "/by-id");
    }

    CSettingsStore Settings() const { return CSettingsStore(m_Dir + "/config/Lumbra/Lumbra.ini"); }
    ProcessResult Cli(const std::vector<std::string>& args) const {
        return RunProcess(LUMBRA_CLI_PATH, args, m_Env, {}, 60);
    }
    // The block lumbra-cli ports writes for one device: from its path line
    // to the next line that does not start with a blank.
    static std::string Block(const std::string& out, const std::string& path) {
        std::size_t at = out.find("\n" + path + "\n");
        if (at == std::string::npos) {
            return {};
        }
        std::size_t end = at + path.size() + 2;
        while (end < out.size() && out[end] == ' ') {
            end = out.find('\n', end);
            end = end == std::string::npos ? out.size() : end + 1;
        }
        return out.substr(at + 1, end - at - 1);
    }
    std::string ByIdLink(const std::string& name, const std::string& target) const {
        std::string link = m_Dir + "/by-id/" + name;
        fs::create_symlink(target, link);
        return link;
    }
};

// Two pseudo-terminals, one mapped in the settings: listed with their driver,
// the COM number, the access and a free state; a device that is not there is
// listed as missing.
TEST_F(Ports, ListsTheMappedPseudoTerminalsWithDriverAccessAndState) {
    CPtyPeer hm21, rg40;
    CSettingsStore settings = Settings();
    settings.WritePortPath(1, hm21.SlavePath());
    settings.WritePortPath(4, rg40.SlavePath());
    ProcessResult r = Cli({"ports"});
    ASSERT_EQ(r.m_nExitCode, 0) << r.m_Err;
    EXPECT_NE(r.m_Out.find("  COM1  " + hm21.SlavePath() + "\n"), std::string::npos) << r.m_Out;
    EXPECT_NE(r.m_Out.find("  COM2  /dev/ttyS1 (default)"), std::string::npos) << r.m_Out;
    EXPECT_NE(r.m_Out.find("  COM4  " + rg40.SlavePath() + "\n"), std::string::npos) << r.m_Out;

    const std::string block = Block(r.m_Out, hm21.SlavePath());
    ASSERT_FALSE(block.empty()) << r.m_Out;
    EXPECT_NE(block.find("  driver:  pty_slave\n"), std::string::npos) << block;
    EXPECT_NE(block.find("  mapped:  COM1\n"), std::string::npos) << block;
    EXPECT_NE(block.find("  access:  yes\n"), std::string::npos) << block;
    EXPECT_NE(block.find("  state:   free\n"), std::string::npos) << block;
    EXPECT_NE(Block(r.m_Out, rg40.SlavePath()).find("  mapped:  COM4\n"), std::string::npos);

    r = Cli({"ports", m_Dir + "/no-such-line"});
    EXPECT_EQ(r.m_nExitCode, 0);
    EXPECT_NE(Block(r.m_Out, m_Dir + "/no-such-line").find("state:   missing"), std::string::npos)
        << r.m_Out;
    EXPECT_EQ(Cli({"ports", "--all"}).m_nExitCode, 64);
}

// A line this test process holds as the program holds its port (exclusive,
// locked) is busy for lumbra-cli, a process of its own, which names the
// holder; once it is let go, the line is free again.
TEST_F(Ports, APortHeldByAnotherProcessIsBusyAndNamesItsHolder) {
    CPtyPeer peer;
    CTermiosLine line;
    ASSERT_EQ(line.OpenDevice(peer.SlavePath()), 0);
    ProcessResult r = Cli({"ports", peer.SlavePath()});
    ASSERT_EQ(r.m_nExitCode, 0) << r.m_Err;
    std::string own;
    std::getline(std::ifstream("/proc/self/comm"), own);
    const std::string block = Block(r.m_Out, peer.SlavePath());
    EXPECT_NE(block.find("  state:   busy, held by " + std::to_string(getpid()) + " (" + own + ")"),
              std::string::npos)
        << block;

    ASSERT_EQ(line.Close(), 0);
    r = Cli({"ports", peer.SlavePath()});
    EXPECT_NE(Block(r.m_Out, peer.SlavePath()).find("  state:   free\n"), std::string::npos)
        << r.m_Out;
}

// The simulator keeps its lines open without a lock: they are free, and the
// listing says which process has them open.
TEST_F(Ports, TheSimulatorsLinesAreFreeAndOpenInTheSimulator) {
    CSimProcess sim({});
    ASSERT_TRUE(sim.Ready());
    ProcessResult r = Cli({"ports", sim.Hm21Path(), sim.Rg40Path()});
    ASSERT_EQ(r.m_nExitCode, 0) << r.m_Err;
    for (const std::string& path : {sim.Hm21Path(), sim.Rg40Path()}) {
        const std::string block = Block(r.m_Out, path);
        EXPECT_NE(block.find("  state:   free\n"), std::string::npos) << block;
        EXPECT_NE(block.find("  open in: "), std::string::npos) << block;
        EXPECT_NE(block.find("(lumbra-sim)"), std::string::npos) << block;
    }
}

// A UUCP lock file of a live process makes the device busy; one left by a
// process that has ended does not.
TEST_F(Ports, LockFilesOfLiveProcessesOnlyMakeAPortBusy) {
    CPtyPeer peer;
    pid_t gone = fork();
    if (gone == 0) {
        _exit(0);
    }
    waitpid(gone, nullptr, 0);
    const std::string lockDir = m_Dir + "/lock";
    fs::create_directories(lockDir);
    const std::string lockFile =
        lockDir + "/LCK.." + fs::path(peer.SlavePath()).filename().string();
    SerialScanRoots roots;
    roots.m_LockDirs = {lockDir};
    const struct {
        pid_t m_nPid;
        bool m_bBusy;
    } cases[] = {{getpid(), true}, {gone, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_nPid);
        char text[16];
        std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(c.m_nPid));
        std::ofstream(lockFile) << text;
        SerialDeviceInfo info = DescribeSerialDevice(peer.SlavePath(), roots);
        EXPECT_EQ(info.Busy(), c.m_bBusy);
        if (c.m_bBusy) {
            ASSERT_FALSE(info.m_Holders.empty());
            EXPECT_EQ(info.m_Holders[0].m_nPid, getpid());
            EXPECT_EQ(info.m_Holders[0].m_How, "lock");
        }
    }
}

// The scan and the description over a sys tree and a proc folder of the
// test's own: an 8250 port without a UART (type 0) and a tty without a device
// are left out; the driver is the first one above the serial core's own
// devices, or the one the kernel's driver table gives for the major number
// when sysfs names another device; a flock holder makes a port busy, a waiter
// in the lock table does not, and a process with the port open is named.
TEST_F(Ports, TheScanAndTheDescriptionReadTheSysTreeAndTheProcFolder) {
    CPtyPeer uart, usb, renamed;
    const std::string sys = m_Dir + "/sys", proc = m_Dir + "/proc";
    const std::string classTty = sys + "/class/tty";
    const std::string base8250 = sys + "/devices/platform/serial8250";
    const std::string port8250 = base8250 + "/serial8250:0/serial8250:0.1";
    const std::string usbTty = sys + "/devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0";
    fs::create_directories(port8250);
    fs::create_directories(base8250 + "/serial8250:0/serial8250:0.0");
    fs::create_directories(usbTty);
    fs::create_symlink("../../../../../bus/serial-base/drivers/port", port8250 + "/driver");
    fs::create_symlink("../../../../bus/serial-base/drivers/ctrl",
                       base8250 + "/serial8250:0/driver");
    fs::create_symlink("../../../bus/platform/drivers/serial8250", base8250 + "/driver");
    fs::create_symlink("../../../../../../bus/usb-serial/drivers/ftdi_sio", usbTty + "/driver");

    struct stat uartNode {};
    ASSERT_EQ(stat(uart.SlavePath().c_str(), &uartNode), 0);
    const auto devText = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
        return std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    };
    const auto name = [](const CPtyPeer& pty) {
        return fs::canonical(pty.SlavePath()).filename().string();
    };
    // name, device folder ("" none), type ("" no file), dev
    const struct {
        std::string m_Name, m_Device, m_Type, m_Dev;
    } ttys[] = {
        {"ttyS0", base8250 + "/serial8250:0/serial8250:0.0", "0", "4:64"},
        {"ttyS1", port8250, "4", "4:65"},
        {"ttyUSB0", usbTty, "", "188:0"},
        {"tty1", "", "", "4:1"},
        {name(uart), port8250, "4", devText(uart.SlavePath())},
        {name(usb), usbTty, "", devText(usb.SlavePath())},
        {name(renamed), usbTty, "", "188:1"},  // sysfs names another device
    };
    for (const auto& t : ttys) {
        const std::string dir = classTty + "/" + t.m_Name;
        fs::create_directories(dir);
        std::ofstream(dir + "/dev") << t.m_Dev << "\n";
        if (!t.m_Device.empty()) {
            fs::create_symlink(t.m_Device, dir + "/device");
        }
        if (!t.m_Type.empty()) {
            std::ofstream(dir + "/type") << t.m_Type << "\n";
        }
    }

    char where[64];
    std::snprintf(where, sizeof where, "%02x:%02x:%lu", major(uartNode.st_dev),
                  minor(uartNode.st_dev), static_cast<unsigned long>(uartNode.st_ino));
    fs::create_directories(proc + "/tty");
    std::ofstream(proc + "/locks") << "1: FLOCK  ADVISORY  WRITE 4242 " << where << " 0 EOF\n"
                                   << "1: -> FLOCK  ADVISORY  WRITE 4343 " << where << " 0 EOF\n"
                                   << "2: POSIX  ADVISORY  WRITE 4444 " << where << "9 0 EOF\n";
    const std::string renamedDev = devText(renamed.SlavePath());
    const std::string renamedMajor = renamedDev.substr(0, renamedDev.find(':'));
    std::ofstream(proc + "/tty/drivers")
        << "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
        << "lumbra_pts           /dev/pts      " << renamedMajor << " 0-1048575 pty:slave\n";
    for (const auto& [pid, comm] : {std::pair{"4242", "benchtool"}, {"4343", "waiter"}}) {
        fs::create_directories(proc + "/" + pid + "/fd");
        std::ofstream(proc + "/" + pid + "/comm") << comm << "\n";
    }
    fs::create_symlink(uart.SlavePath(), proc + "/4343/fd/3");

    SerialScanRoots roots;
    roots.m_SysClassTty = classTty;
    roots.m_ProcDir = proc;
    roots.m_ByIdDir = m_Dir + "/by-id";
    roots.m_LockDirs = {m_Dir + "/lock"};
    std::vector<std::string> listed = {"/dev/ttyS1", "/dev/ttyUSB0", "/dev/" + name(uart),
                                       "/dev/" + name(usb), "/dev/" + name(renamed)};
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(SystemSerialDevices(roots), listed);

    const struct {
        const CPtyPeer& m_Pty;
        std::string m_Driver;
        bool m_bBusy;
        std::vector<std::string> m_Holders;  // "pid comm how"
    } described[] = {
        {uart, "serial8250", true, {"4242 benchtool lock", "4343 waiter open"}},
        {usb, "ftdi_sio", false, {}},
        {renamed, "lumbra_pts", false, {}},
    };
    for (const auto& d : described) {
        SCOPED_TRACE(d.m_Pty.SlavePath());
        const SerialDeviceInfo info = DescribeSerialDevice(d.m_Pty.SlavePath(), roots);
        EXPECT_EQ(info.m_Driver, d.m_Driver);
        EXPECT_EQ(info.Busy(), d.m_bBusy);
        std::vector<std::string> holders;
        for (const PortHolder& h : info.m_Holders) {
            holders.push_back(std::to_string(h.m_nPid) + " " + h.m_Command + " " + h.m_How);
        }
        EXPECT_EQ(holders, d.m_Holders);
    }
}

// A stable name under by-id is found for the device it names and for no
// other; given itself, it leads to the device node behind it.
TEST_F(Ports, StableNamesAreFoundForTheirDeviceOnly) {
    CPtyPeer named, other;
    const std::string link = ByIdLink(kByIdName, named.SlavePath());
    SerialScanRoots roots;
    roots.m_ByIdDir = m_Dir + "/by-id";
    SerialDeviceInfo info = DescribeSerialDevice(named.SlavePath(), roots);
    EXPECT_EQ(info.m_ByIdPaths, std::vector<std::string>{link});
    EXPECT_TRUE(DescribeSerialDevice(other.SlavePath(), roots).m_ByIdPaths.empty());

    SerialDeviceInfo byName = DescribeSerialDevice(link, roots);
    EXPECT_TRUE(byName.m_bExists);
    EXPECT_EQ(byName.m_Device, fs::canonical(named.SlavePath()).string());
    EXPECT_EQ(byName.m_ByIdPaths, std::vector<std::string>{link});
}

// The port map takes stable names: COM 1 and COM 2 mapped to links of the
// by-id kind in front of the simulator's lines make a whole run, and the
// listing puts the COM number on the device behind the link.
TEST_F(Ports, AWholeRunOnPortsMappedByStableNames) {
    CSimProcess sim({});
    ASSERT_TRUE(sim.Ready());
    const std::string hm21 = ByIdLink("usb-Lumbra_HM21_0001-if00-port0", sim.Hm21Path());
    const std::string rg40 = ByIdLink("usb-Lumbra_RG40_0002-if00-port0", sim.Rg40Path());
    CSettingsStore settings = Settings();
    settings.WritePortPath(1, hm21);
    settings.WritePortPath(2, rg40);
    const std::string report = m_Dir + "/protocol.htm";
    ProcessResult r = Cli({"run", "--countdown-seconds", "0", "--report", report});
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_Err;
    EXPECT_TRUE(fs::is_regular_file(report));

    r = Cli({"ports"});
    ASSERT_EQ(r.m_nExitCode, 0) << r.m_Err;
    EXPECT_NE(r.m_Out.find("  COM1  " + hm21 + "\n"), std::string::npos) << r.m_Out;
    const std::string block = Block(r.m_Out, hm21);
    EXPECT_NE(block.find("  device:  " + fs::canonical(sim.Hm21Path()).string()), std::string::npos)
        << r.m_Out;
    EXPECT_NE(block.find("  mapped:  COM1\n"), std::string::npos) << block;
}

// A port whose group the user is not in: the listing and the port's open
// failure say which group to join; the message itself stays as it is. Run
// as a user without groups (needs root to become one).
class PortsWithoutTheGroup : public Ports {
  protected:
    void SetUp() override {
        Ports::SetUp();
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root to drop to a user outside the device's group";
        }
        ::group* pGroup = getgrnam("dialout");
        if (pGroup == nullptr) {
            GTEST_SKIP() << "no group dialout";
        }
        m_Gid = pGroup->gr_gid;
    }
    gid_t m_Gid = 0;
};

TEST_F(PortsWithoutTheGroup, TheListingSaysWhichGroupToJoin) {
    CPtyPeer peer;
    ASSERT_EQ(chown(peer.SlavePath().c_str(), 0, m_Gid), 0);
    ASSERT_EQ(chmod(peer.SlavePath().c_str(), 0660), 0);
    ProcessResult r = RunProcess("/usr/bin/setpriv",
                                 {"--reuid=65534", "--regid=65534", "--clear-groups",
                                  LUMBRA_CLI_PATH, "ports", peer.SlavePath()},
                                 m_Env, {}, 60);
    ASSERT_EQ(r.m_nExitCode, 0) << r.m_Err;
    const std::string block = Block(r.m_Out, peer.SlavePath());
    EXPECT_NE(block.find("  access:  no: Permission denied; join the group dialout"),
              std::string::npos)
        << r.m_Out;
}

TEST_F(PortsWithoutTheGroup, TheOpenFailureAddsTheGroupToTheSpecifiedMessage) {
    CPtyPeer peer;
    ASSERT_EQ(chown(peer.SlavePath().c_str(), 0, m_Gid), 0);
    ASSERT_EQ(chmod(peer.SlavePath().c_str(), 0660), 0);
    const std::string message =
        "Ошибка инициализации порта!Возможно он занят другим приложением или устройством!"_w;
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(3);
        }
        PortMap().SetDevicePath(201, peer.SlavePath());
        CComPort port;
        port.SetPortNumber(201);
        port.SetBaudRate(9600);
        const bool bOpened = port.Open() != kInvalidHandle;
        const std::string text = port.WithAccessHint(message);
        ssize_t n = write(pipeFds[1], text.data(), text.size());
        _exit(bOpened ? 4 : n == static_cast<ssize_t>(text.size()) ? 0 : 5);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string utf8 = Cp1251ToUtf8(text);
    EXPECT_EQ(text.rfind(message + "\n\n", 0), 0u) << utf8;
    EXPECT_NE(utf8.find("группу dialout"), std::string::npos) << utf8;
    EXPECT_NE(utf8.find(peer.SlavePath()), std::string::npos) << utf8;

    // Where the group is not the cause (the device is missing), the message
    // is the specified one alone.
    PortMap().SetDevicePath(202, m_Dir + "/no-such-line");
    CComPort missing;
    missing.SetPortNumber(202);
    EXPECT_EQ(missing.Open(), kInvalidHandle);
    EXPECT_EQ(missing.WithAccessHint(message), message);
}

// --version: the version, the source revision and the date of this build,
// the same in both programs; the revision is the checkout's commit.
TEST(Version, BothProgramsPrintTheVersionAndTheRevision) {
    const std::string expected = std::string(" ") + BuildVersion() + "\nsource revision " +
                                 BuildRevision() + ", built " + BuildIsoDate() + "\n";
    for (const char* program : {LUMBRA_CLI_PATH, LUMBRA_SIM_PROGRAM}) {
        SCOPED_TRACE(program);
        ProcessResult r = RunProcess(program, {"--version"}, {}, {}, 30);
        EXPECT_EQ(r.m_nExitCode, 0);
        EXPECT_EQ(r.m_Out, fs::path(program).filename().string() + expected);
    }
    EXPECT_EQ(std::string(BuildVersion()), LUMBRA_PROJECT_VERSION);
    ProcessResult head =
        RunProcess("/usr/bin/git", {"-C", LUMBRA_SOURCE_DIR, "rev-parse", "--short=12", "HEAD"});
    if (head.m_nExitCode == 0 && head.m_Out.size() > 12) {
        EXPECT_NE(std::string(BuildRevision()).find(head.m_Out.substr(0, 12)), std::string::npos)
            << BuildRevision();
    }
}

// A tree without git history says so; a revision given wins over git.
TEST(Version, TheRevisionFallsBackOutsideAGitCheckout) {
    const std::string dir = test::MakeTempDir("lumbra-version");
    ASSERT_FALSE(dir.empty());
    const struct {
        std::string m_Define;
        std::string m_Expected;
    } cases[] = {{"", "\"unknown (not a git checkout)\""},
                 {"-DREVISION=v0.1-tarball", "\"v0.1-tarball\""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_Define);
        std::vector<std::string> args = {"-DSOURCE_DIR=" + dir, "-DOUTPUT=" + dir + "/info.cpp",
                                         "-DVERSION=9.9"};
        if (!c.m_Define.empty()) {
            args.push_back(c.m_Define);
        }
        args.insert(args.end(), {"-P", LUMBRA_BUILD_INFO_SCRIPT});
        ProcessResult r = RunProcess(LUMBRA_CMAKE_COMMAND, args, {"GIT_CEILING_DIRECTORIES=/tmp"});
        ASSERT_EQ(r.m_nExitCode, 0) << r.m_Err;
        std::ifstream in(dir + "/info.cpp");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("BuildRevision() { return " + c.m_Expected), std::string::npos) << text;
        EXPECT_NE(text.find("BuildVersion() { return \"9.9\""), std::string::npos) << text;
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace lumbra
