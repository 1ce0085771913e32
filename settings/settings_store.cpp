#include "settings/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>

#include "documents/report_file.h"
#include "platform/port_map.h"
#include "platform/text.h"
#include "settings/ini_file.h"

namespace lumbra {

namespace {

// A path with "." and ".." taken out lexically and no doubled or trailing
// '/' (the root stays "/"), as the toolkit cleaned the home folder's path.
std::string CleanPath(const std::string& path) {
    std::string clean = std::filesystem::path(path).lexically_normal().string();
    while (clean.size() > 1 && clean.back() == '/') {
        clean.pop_back();
    }
    return clean;
}

// $HOME, or "/" where it is empty or not set.
std::string HomePath() {
    const char* pHome = std::getenv("HOME");
    return CleanPath(pHome != nullptr && *pHome != '\0' ? pHome : "/");
}

// $XDG_CONFIG_HOME as it is set, else ~/.config.
std::string PerUserFile() {
    const char* pConfig = std::getenv("XDG_CONFIG_HOME");
    std::string dir =
        pConfig != nullptr && *pConfig != '\0' ? std::string(pConfig) : HomePath() + "/.config";
    return dir + "/Lumbra/Lumbra.ini";
}

std::string PortKey(int nPort) {
    return "COM" + std::to_string(nPort);
}

// The files read last, by path, with the size and time of change they had:
// a read parses a file again only when its size or time has changed, as the
// toolkit's settings did, or when it is another file (a writer replaced it), so that a program
// reading many values opens the file once, and a passing failure to open it after that changes
// nothing.
class CReadCache {
  public:
    // The file as it is now; empty when it is absent or cannot be read.
    CIniFile Current(const std::string& path) {
        struct stat st {};
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (stat(path.c_str(), &st) != 0) {
            m_Files.erase(path);
            return {};
        }
        auto found = m_Files.find(path);
        if (found != m_Files.end() && found->second.m_nInode == st.st_ino &&
            found->second.m_nDevice == st.st_dev && found->second.m_nSize == st.st_size &&
            found->second.m_nMtimeNs == MtimeNs(st)) {
            return found->second.m_File;
        }
        Entry entry{st.st_ino, st.st_dev, st.st_size, MtimeNs(st), {}};
        if (entry.m_File.Load(path) != 1) {
            m_Files.erase(path);
            return {};
        }
        m_Files[path] = entry;
        return entry.m_File;
    }
    void Forget(const std::string& path) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Files.erase(path);
    }

  private:
    struct Entry {
        ino_t m_nInode;
        dev_t m_nDevice;
        long long m_nSize;
        long long m_nMtimeNs;
        CIniFile m_File;
    };
    static long long MtimeNs(const struct stat& st) {
        return st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    }

    std::mutex m_Mutex;
    std::map<std::string, Entry> m_Files;
};

CReadCache& ReadCache() {
    static CReadCache cache;
    return cache;
}

// The file's value of key in section as text; false when the key is absent.
bool ReadText(const std::string& path, const char* section, const std::string& key,
              std::string& text) {
    const CIniFile file = ReadCache().Current(path);
    const CIniFile::Value* pValue = file.Find(section, key);
    if (pValue == nullptr) {
        return false;
    }
    text = CIniFile::Text(*pValue);
    return true;
}

// Sets one value and rewrites the file whole, under a turn that writers in
// other processes wait for (an flock on the settings' folder), so that none
// of them loses another's change. The folders are made where missing.
int WriteText(const std::string& path, const char* section, const std::string& key,
              const std::string& text) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const int hFolder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (hFolder < 0) {
        return 0;
    }
    int nError = 0;
    int nResult = 0;
    CIniFile file;
    if (LockExclusive(hFolder, nError) == 1 && file.Load(path) == 1) {
        file.SetText(section, key, text);
        nResult = ReplaceFileContents(path, file.Format(), nError);
    }
    ReadCache().Forget(path);
    close(hFolder);
    return nResult;
}

}  // namespace

std::string DefaultArchCatalog() {
    return HomePath() + "/HM21Arch";
}

CSettingsStore::CSettingsStore() : m_FilePath(PerUserFile()) {}

CSettingsStore::CSettingsStore(std::string filePath) : m_FilePath(std::move(filePath)) {}

// An integer as the toolkit parsed it: an optional sign and decimal digits,
// spaces around allowed, in the range of int.
int CSettingsStore::ReadInt(const char* key, int nDefault) const {
    std::string text;
    if (!ReadText(m_FilePath, kSettingsSection, key, text)) {
        return nDefault;
    }
    std::string_view digits = text;
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!digits.empty() && isSpace(digits.front())) {
        digits.remove_prefix(1);
    }
    while (!digits.empty() && isSpace(digits.back())) {
        digits.remove_suffix(1);
    }
    const bool bNegative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return nDefault;
    }
    long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return nDefault;
        }
        value = value * 10 + (c - '0');
        if (value > 1LL + INT_MAX) {
            return nDefault;
        }
    }
    value = bNegative ? -value : value;
    return value < INT_MIN || value > INT_MAX ? nDefault : static_cast<int>(value);
}

std::string CSettingsStore::ReadString(const char* key, const std::string& def) const {
    std::string text;
    return ReadText(m_FilePath, kSettingsSection, key, text) ? Utf8ToCp1251(text) : def;
}

int CSettingsStore::WriteInt(const char* key, int nValue) {
    return WriteText(m_FilePath, kSettingsSection, key, std::to_string(nValue));
}

int CSettingsStore::WriteString(const char* key, const std::string& value) {
    return WriteText(m_FilePath, kSettingsSection, key, Cp1251ToUtf8(value));
}

// The file holds UTF-8 for both kinds of string, so a path written through
// WriteString by earlier versions (Windows-1251 text turned into UTF-8) reads
// here as the same path.
std::string CSettingsStore::ReadPath(const char* key, const std::string& def) const {
    std::string text;
    return ReadText(m_FilePath, kSettingsSection, key, text) ? text : def;
}

int CSettingsStore::WritePath(const char* key, const std::string& path) {
    return WriteText(m_FilePath, kSettingsSection, key, path);
}

std::string CSettingsStore::ReadPortPath(int nPort) const {
    std::string text;
    ReadText(m_FilePath, kPortsSection, PortKey(nPort), text);
    return text;
}

int CSettingsStore::WritePortPath(int nPort, const std::string& path) {
    return WriteText(m_FilePath, kPortsSection, PortKey(nPort), path);
}

void CSettingsStore::ApplyPortMap() const {
    for (int n = 1; n <= CPortMap::kListedPorts; ++n) {
        std::string path = ReadPortPath(n);
        if (!path.empty()) {
            PortMap().SetDevicePath(n, path);
        }
    }
}

}  // namespace lumbra
