/*
 * Keeps settings and port paths in an INI file, holding nothing but the file's path between calls.
 * Each read or write opens the file anew through CIniFile, in the section it needs. Strings are
 * Windows-1251 for the callers and are converted on the way, while paths pass through as UTF-8.
 * Writes return 1 once the file is synced without error and 0 otherwise.
 */
#include "ui/settings_store.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "platform/port_map.h"
#include "platform/text.h"

namespace lumbra {

namespace {

QString FromCp1251(const std::string& text) {
    return QString::fromStdString(Cp1251ToUtf8(text));
}

std::string ToCp1251(const QString& text) {
    return Utf8ToCp1251(text.toStdString());
}

// An INI line with an unquoted comma reads back as a list; the text the
// user wrote is what was meant.
QString AsText(const QVariant& value) {
    if (value.typeId() == QMetaType::QStringList) {
        return value.toStringList().join(',');
    }
    return value.toString();
}

QString PortKey(int nPort) {
    // Port 3 is kept under the key "COM3".
    return QStringLiteral("COM%1").arg(nPort);
}

std::string PerUserFile() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return (dir + "/Lumbra/Lumbra.ini").toStdString();
}

class CIniFile {
  public:
    CIniFile(const std::string& path, const char* section)
        : m_Settings(QString::fromStdString(path), QSettings::IniFormat) {
        // The group stays open as long as the object lives, so the keys given to Has, Get and Put
        // are relative to the section.
        m_Settings.beginGroup(QString::fromLatin1(section));
    }

    bool Has(const QString& key) const { return m_Settings.contains(key); }
    QVariant Get(const QString& key) const { return m_Settings.value(key); }
    int Put(const QString& key, const QVariant& value) {
        m_Settings.setValue(key, value);
        // setValue changes only the copy in memory; sync writes it out, so that the status read
        // next covers the write itself.
        m_Settings.sync();
        return m_Settings.status() == QSettings::NoError ? 1 : 0;
    }

  private:
    QSettings m_Settings;
};

}  // namespace

std::string DefaultArchCatalog() {
    return (QDir::homePath() + "/HM21Arch").toStdString();
}

CSettingsStore::CSettingsStore() : m_FilePath(PerUserFile()) {}

CSettingsStore::CSettingsStore(std::string filePath) : m_FilePath(std::move(filePath)) {}

int CSettingsStore::ReadInt(const char* key, int nDefault) const {
    CIniFile file(m_FilePath, kSettingsSection);
    QString name = QString::fromLatin1(key);
    if (!file.Has(name)) {
        return nDefault;
    }
    bool ok = false;
    // Text that is not a whole int gives the default: " 12 " reads as 12, but "12a", an empty
    // value or a number too large for int does not.
    int value = AsText(file.Get(name)).trimmed().toInt(&ok);
    return ok ? value : nDefault;
}

std::string CSettingsStore::ReadString(const char* key, const std::string& def) const {
    CIniFile file(m_FilePath, kSettingsSection);
    QString name = QString::fromLatin1(key);
    // The default is returned unconverted, so it has to be Windows-1251 already.
    return file.Has(name) ? ToCp1251(AsText(file.Get(name))) : def;
}

int CSettingsStore::WriteInt(const char* key, int nValue) {
    return CIniFile(m_FilePath, kSettingsSection).Put(QString::fromLatin1(key), nValue);
}

int CSettingsStore::WriteString(const char* key, const std::string& value) {
    return CIniFile(m_FilePath, kSettingsSection).Put(QString::fromLatin1(key), FromCp1251(value));
}

// The file holds UTF-8 for both kinds of string, so a path written through
// WriteString by earlier versions (Windows-1251 text turned into UTF-8) reads
// here as the same path.
std::string CSettingsStore::ReadPath(const char* key, const std::string& def) const {
    CIniFile file(m_FilePath, kSettingsSection);
    QString name = QString::fromLatin1(key);
    return file.Has(name) ? AsText(file.Get(name)).toStdString() : def;
}

// Without a pass through Windows-1251, characters which that set lacks survive in a path.
int CSettingsStore::WritePath(const char* key, const std::string& path) {
    return CIniFile(m_FilePath, kSettingsSection)
        .Put(QString::fromLatin1(key), QString::fromStdString(path));
}

std::string CSettingsStore::ReadPortPath(int nPort) const {
    CIniFile file(m_FilePath, kPortsSection);
    // A missing key gives an invalid QVariant, whose text is empty: a port never set and one set
    // to nothing read alike.
    return AsText(file.Get(PortKey(nPort))).toStdString();
}

int CSettingsStore::WritePortPath(int nPort, const std::string& path) {
    return CIniFile(m_FilePath, kPortsSection).Put(PortKey(nPort), QString::fromStdString(path));
}

void CSettingsStore::ApplyPortMap() const {
    for (int n = 1; n <= CPortMap::kListedPorts; ++n) {
        std::string path = ReadPortPath(n);
        // A port without a path leaves its entry in the map as it was.
        if (!path.empty()) {
            PortMap().SetDevicePath(n, path);
        }
    }
}

}  // namespace lumbra
