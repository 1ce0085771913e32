#pragma once

#include <string>

// The per-user settings: one INI file in the per-user configuration
// directory ($XDG_CONFIG_HOME, or ~/.config), Lumbra/Lumbra.ini. The program's
// values live in the section "Lumbra"; the section "Ports" maps the port
// numbers the operator picks (COM1..COM6) to device paths.
//
// A read returns the default only when the key is absent: a key present with
// an empty string reads as the empty string. Values of the wrong kind are
// neither repaired nor rewritten; an integer that does not parse reads as
// the default. Every write reaches the file before it returns (the file is
// replaced whole, so a crash never leaves it half-written).
//
// Strings in and out are Windows-1251, except the path settings, which are
// file-system paths and go in and out as UTF-8 through ReadPath and
// WritePath (Windows-1251 cannot hold every character of a file name); the
// file holds UTF-8. Each call sees the file as it is at that moment (it is
// parsed again whenever its size or time of change differs from the last
// read of it in this process), from any thread; writers in several
// processes take turns (each rewrites the whole file from what it reads
// under the turn). The file's
// format is QSettings' INI format (settings/ini_file.h), which earlier
// versions wrote; the store itself needs no toolkit.

namespace lumbra {

inline constexpr const char* kSettingsSection = "Lumbra";
inline constexpr const char* kPortsSection = "Ports";

inline constexpr const char* kKeyCommNumHM21 = "CommNumHM21";
inline constexpr const char* kKeyCommNumRG40 = "CommNumRG40";
inline constexpr const char* kKeyNetNum = "NetNum";
inline constexpr const char* kKeyFamily = "Family";
inline constexpr const char* kKeyPriborNo = "PriborNo";
inline constexpr const char* kKeyArchCatalog = "ArchCatalog";
inline constexpr const char* kKeyDefaultOpenPath = "DefaultOpenPath";
inline constexpr const char* kKeyPoverkaMode = "PoverkaMode";
inline constexpr const char* kKeyCheckOSVersForSound = "CheckOSVersForSound";
// The protocol register: empty for the SQLite file in the per-user data
// folder, else a PostgreSQL connection string.
inline constexpr const char* kKeyRegister = "Register";

inline constexpr int kDefCommNumHM21 = 1;
inline constexpr int kDefCommNumRG40 = 2;
inline constexpr const char* kDefNetNum = "0";
inline constexpr const char* kDefFamily = "";
inline constexpr const char* kDefPriborNo = "";
inline constexpr const char* kDefDefaultOpenPath = "";
inline constexpr int kDefPoverkaMode = 0;
inline constexpr int kDefCheckOSVersForSound = 1;

// The default archive root: HM21Arch in the user's home folder, a UTF-8
// path (the default of ReadPath(kKeyArchCatalog, ...)).
std::string DefaultArchCatalog();

class CSettingsStore {
  public:
    // The per-user file, located when the store is made.
    CSettingsStore();
    // Another INI file (the headless runner's --settings).
    explicit CSettingsStore(std::string filePath);

    // UTF-8 file system path of the INI file.
    const std::string& FilePath() const { return m_FilePath; }

    int ReadInt(const char* key, int nDefault) const;
    std::string ReadString(const char* key, const std::string& def) const;
    // 1 when the value has reached the file, 0 otherwise; callers may ignore it.
    int WriteInt(const char* key, int nValue);
    int WriteString(const char* key, const std::string& value);

    // The path settings (kKeyArchCatalog, kKeyDefaultOpenPath) as
    // file-system paths in UTF-8; same store, same rules as ReadString.
    std::string ReadPath(const char* key, const std::string& def) const;
    int WritePath(const char* key, const std::string& path);

    // Device path of port nPort from the section "Ports" (UTF-8), empty when
    // not set there.
    std::string ReadPortPath(int nPort) const;
    int WritePortPath(int nPort, const std::string& path);
    // Sets every non-empty COM1..COM6 entry into PortMap(); the others keep
    // their paths.
    void ApplyPortMap() const;

  private:
    std::string m_FilePath;
};

}  // namespace lumbra
