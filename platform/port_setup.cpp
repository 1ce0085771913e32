/*
 * Builds the operator's view of the serial ports and checks a new assignment before it is kept.
 * ScanSerialDevices() turns the port map into device descriptions, SetDevices() hands them to
 * CPortSetup, and Choices() and RowText() look paths up in that last scan. Check() instead asks
 * the file system afresh, so it notices a device that went away after the scan. The helpers at the
 * top turn one description into Windows-1251 text, which the rows and the tool tip share.
 */
#include "platform/port_setup.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/port_map.h"
#include "platform/text.h"

namespace lumbra {

namespace {

std::string ComName(int nPort) {
    return "COM " + std::to_string(nPort);
}

std::string ErrorText(int nError) {
    return Utf8ToCp1251(std::strerror(nError));
}

std::string UserName() {
    passwd* pUser = getpwuid(geteuid());
    // Without a passwd entry the literal $USER goes into the suggested command, where a shell
    // expands it.
    return pUser != nullptr ? Utf8ToCp1251(pUser->pw_name) : "$USER";
}

std::string HolderText(const PortHolder& h) {
    // The scan leaves this process out when it looks for open descriptors, so its own number gets
    // here only through a lock.
    if (h.m_nPid == getpid()) {
        return "эта программа"_w;
    }
    std::string text = std::to_string(h.m_nPid);
    if (!h.m_Command.empty()) {
        text += " (" + Utf8ToCp1251(h.m_Command) + ")";
    }
    return text;
}

std::string HoldersText(const std::vector<PortHolder>& holders, const char* pHow) {
    std::string text;
    for (const PortHolder& h : holders) {
        if (h.m_How == pHow) {
            text += (text.empty() ? "" : ", ") + HolderText(h);
        }
    }
    return text;
}

// Maker and model as the adapter names them, its serial number and its USB
// identity, then the driver.
std::string DescriptionText(const SerialDeviceInfo& info) {
    std::vector<std::string> parts;
    const SerialAdapterInfo& a = info.m_Adapter;
    if (a.IsUsb()) {
        std::string name = a.m_Manufacturer;
        if (!a.m_Product.empty()) {
            name += (name.empty() ? "" : " ") + a.m_Product;
        }
        if (!name.empty()) {
            parts.push_back(Utf8ToCp1251(name));
        }
        if (!a.m_Serial.empty()) {
            parts.push_back("№ "_w + Utf8ToCp1251(a.m_Serial));
        }
        parts.push_back("USB " + a.m_VendorId + ":" + a.m_ProductId);
    }
    // The driver part is added in every case, so the text is never empty. Maker M, product P,
    // serial 42, identity 1a2b:3c4d and driver d give "M P, № 42, USB 1a2b:3c4d, драйвер d".
    parts.push_back(info.m_Driver.empty() ? "драйвер неизвестен"_w
                                          : "драйвер "_w + Utf8ToCp1251(info.m_Driver));
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : ", ") + part;
    }
    return text;
}

std::string AccessText(const SerialDeviceInfo& info) {
    if (info.m_nAccessError == 0) {
        return "открывается"_w;
    }
    std::string text = "нет доступа: "_w + ErrorText(info.m_nAccessError);
    // The scan names a group only when access was denied with EACCES and membership would give
    // both reading and writing.
    if (!info.m_JoinGroup.empty()) {
        const std::string group = Utf8ToCp1251(info.m_JoinGroup);
        // True when the user database already lists the user in the group but this session started
        // without it; adduser would then change nothing.
        text += info.m_bGroupNeedsLogin
                    ? "; вы уже в группе "_w + group + ", войдите в систему заново"_w
                    : "; вступите в группу "_w + group + " (sudo adduser " + UserName() + " " +
                          group + ") и войдите в систему заново"_w;
    }
    return text;
}

std::string StateText(const SerialDeviceInfo& info) {
    // Only a lock makes a port busy; a process that merely has it open is listed after "свободен".
    // The scan keeps one entry per process, with "lock" replacing "open", so no process shows up
    // in both lists.
    std::string text =
        info.Busy() ? "занят: "_w + HoldersText(info.m_Holders, "lock") : std::string("свободен"_w);
    const std::string open = HoldersText(info.m_Holders, "open");
    if (!open.empty()) {
        text += "; открыт в: "_w + open;
    }
    return text;
}

void FillFacts(const SerialDeviceInfo& info, PortRowText& row) {
    row.m_Description = DescriptionText(info);
    row.m_Access = AccessText(info);
    row.m_State = StateText(info);
}

bool CanOpen(const std::string& path) {
    // AT_EACCESS tests the effective user and group, the ones a real open() would use; plain
    // access rules would take the real ones.
    return IsCharDevice(path) && faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

}  // namespace

bool SameDevice(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // stat() follows links, so a by-id link and its node compare equal through st_rdev. A path
    // that cannot be reached makes the result false, even when both strings are the same.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && S_ISCHR(sa.st_mode) &&
           S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

bool IsCharDevice(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

std::vector<std::string> ListedSerialDevices(const std::vector<MappedPort>& map,
                                             const SerialScanRoots& roots) {
    std::vector<std::string> devices = SystemSerialDevices(roots);
    for (const MappedPort& m : map) {
        const bool bListed = std::any_of(devices.begin(), devices.end(), [&](const std::string& d) {
            // The text comparison is needed for a path whose device is missing, which SameDevice()
            // cannot match.
            return d == m.m_Path || SameDevice(d, m.m_Path);
        });
        if (m.m_bFromSettings && !bListed) {
            // Appending to the list being searched also keeps a second entry for the same device
            // from being listed twice.
            devices.push_back(m.m_Path);
        }
    }
    return devices;
}

std::vector<SerialDeviceInfo> ScanSerialDevices(const std::vector<MappedPort>& map,
                                                const SerialScanRoots& roots) {
    std::vector<SerialDeviceInfo> infos;
    for (const std::string& path : ListedSerialDevices(map, roots)) {
        infos.push_back(DescribeSerialDevice(path, roots));
    }
    return infos;
}

const std::string& StableName(const SerialDeviceInfo& info) {
    // The reference points into info, so it must not outlive it.
    return info.m_ByIdPaths.empty() ? info.m_Path : info.m_ByIdPaths.front();
}

// Each row starts with an empty choice, and only entries from the settings fill one; a default
// path leaves its row empty. The loop reads m_Map because the parameter has been moved from. The
// range test matters, since operator[] below does not check the index.
CPortSetup::CPortSetup(std::vector<MappedPort> map) : m_Map(std::move(map)), m_Chosen(kRows) {
    for (const MappedPort& m : m_Map) {
        if (m.m_nPort >= 1 && m.m_nPort <= kRows && m.m_bFromSettings) {
            m_Chosen[Index(m.m_nPort)] = m.m_Path;
        }
    }
}

void CPortSetup::SetDevices(std::vector<SerialDeviceInfo> devices) {
    // Replacing the list invalidates pointers that Find() returned earlier.
    m_Devices = std::move(devices);
    m_bScanned = true;
}

std::string CPortSetup::Entry(int nPort) const {
    for (const MappedPort& m : m_Map) {
        if (m.m_nPort == nPort && m.m_bFromSettings) {
            return m.m_Path;
        }
    }
    return {};
}

const SerialDeviceInfo* CPortSetup::Find(const std::string& path) const {
    for (const SerialDeviceInfo& d : m_Devices) {
        // Compares names only and does not consult the file system, so a link outside the by-id
        // list is not recognised as its device.
        if (d.m_Path == path ||
            std::find(d.m_ByIdPaths.begin(), d.m_ByIdPaths.end(), path) != d.m_ByIdPaths.end()) {
            return &d;
        }
    }
    return nullptr;
}

std::vector<std::string> CPortSetup::Choices(int nPort) const {
    std::vector<std::string> choices = {""};
    const auto add = [&choices](const std::string& path) {
        // Keeps the first occurrence, so a path that several of the steps below offer appears
        // once.
        if (std::find(choices.begin(), choices.end(), path) == choices.end()) {
            choices.push_back(path);
        }
    };
    for (const SerialDeviceInfo& d : m_Devices) {
        if (d.m_bExists) {
            add(StableName(d));
        }
    }
    // The row's own entry and its current choice stay on offer when their
    // device is missing, or where the scan knows it by another name.
    const std::string entry = Entry(nPort);
    if (!entry.empty() && (Find(entry) == nullptr || !Find(entry)->m_bExists)) {
        add(entry);
    }
    // With the entry /dev/ttyUSB0 on a device listed by its by-id link, the step above adds
    // nothing, and this one keeps /dev/ttyUSB0 on offer while it is still chosen. A choice from an
    // earlier scan that the new one lacks is kept here too.
    if (!Chosen(nPort).empty() && (Find(Chosen(nPort)) == nullptr || Chosen(nPort) == entry)) {
        add(Chosen(nPort));
    }
    return choices;
}

std::string CPortSetup::ChoiceText(const std::string& path) {
    return path.empty() ? std::string("не назначен"_w) : Utf8ToCp1251(path);
}

PortRowText CPortSetup::RowText(int nPort) const {
    PortRowText row;
    // Before the first scan an empty device list means nothing is known yet, so no row may be
    // reported as missing.
    if (!m_bScanned) {
        row.m_Device = "поиск устройств..."_w;
        return row;
    }
    const std::string& chosen = Chosen(nPort);
    if (chosen.empty()) {
        // Without an entry COM n opens its default path, when that is there.
        const std::string def = CPortMap::DefaultPath(nPort);
        const SerialDeviceInfo* pDefault = Find(def);
        if (pDefault == nullptr || !pDefault->m_bExists) {
            row.m_Device = "не назначен"_w;
            return row;
        }
        row.m_Device = def + " (по умолчанию)"_w;
        FillFacts(*pDefault, row);
        return row;
    }
    const SerialDeviceInfo* pInfo = Find(chosen);
    if (pInfo == nullptr || !pInfo->m_bExists) {
        // Check() accepts the missing device only in the first case, where the choice is still the
        // entry from the settings.
        row.m_Device = chosen == Entry(nPort) ? std::string("отсутствует (запись сохраняется)"_w)
                                              : std::string("отсутствует"_w);
        return row;
    }
    // Shows the resolved node, as the choice itself may be a by-id link.
    row.m_Device = Utf8ToCp1251(pInfo->m_Device);
    FillFacts(*pInfo, row);
    return row;
}

PortSetupCheck CPortSetup::Check() const {
    for (int n = 1; n <= kRows; ++n) {
        const std::string& chosen = Chosen(n);
        // Only a changed row is refused for a missing device, so an adapter that is unplugged for
        // now does not block changes to other rows.
        if (!chosen.empty() && chosen != Entry(n) && !IsCharDevice(chosen)) {
            return {false, "Устройство "_w + Utf8ToCp1251(chosen) + ", выбранное для "_w +
                               ComName(n) +
                               ", отключено. Подключите его снова или выберите другое."_w};
        }
    }
    for (int i = 1; i <= kRows; ++i) {
        // j starts after i, so each pair is met once and the lower number is named first.
        for (int j = i + 1; j <= kRows; ++j) {
            const std::string &a = Chosen(i), &b = Chosen(j);
            // Equal text catches two rows on the same missing path; SameDevice() catches two names
            // of one device, such as COM 2 on /dev/ttyUSB0 and COM 5 on its by-id link.
            if (!a.empty() && !b.empty() && (a == b || SameDevice(a, b))) {
                return {false, ComName(i) + " и "_w + ComName(j) +
                                   " назначены одному устройству "_w + Utf8ToCp1251(a) +
                                   ". Каждому номеру нужно своё устройство."_w};
            }
        }
    }
    return {true, {}};
}

std::string PortToolTip(const MappedPort& port, const SerialScanRoots& roots) {
    // A default path with nothing behind it counts as unassigned, while a settings entry keeps its
    // path in the tip and is marked absent below.
    if (!port.m_bFromSettings && !IsCharDevice(port.m_Path)) {
        return "не назначен"_w;
    }
    std::string text = Utf8ToCp1251(port.m_Path);
    if (!port.m_bFromSettings) {
        text += " (по умолчанию)"_w;
    }
    if (!IsCharDevice(port.m_Path)) {
        return text + "\r\n" + "устройство отсутствует"_w;
    }
    const SerialDeviceInfo info =
        DescribeSerialDevice(port.m_Path, roots, SerialScanDepth::kIdentity);
    if (info.m_Device != port.m_Path) {
        text += "\r\n" + Utf8ToCp1251(info.m_Device);
    }
    return text + "\r\n" + DescriptionText(info);
}

std::string NoUsablePortNote(const std::vector<MappedPort>& map) {
    // Stops at the first port that can be opened; an empty map yields the note.
    if (std::any_of(map.begin(), map.end(),
                    [](const MappedPort& m) { return CanOpen(m.m_Path); })) {
        return {};
    }
    return "Нет доступного порта: ни один из COM 1…COM 6 не ведёт к устройству, которое можно "
           "открыть. Назначьте порты: «Вид», «Порты...»."_w;
}

}  // namespace lumbra
