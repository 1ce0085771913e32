// The settings file against the toolkit's own QSettings (IniFormat), which
// earlier versions of the desktop program wrote it with: what one writes,
// the other reads, and a write here leaves the file byte for byte as a write
// through QSettings leaves it.

#include <gtest/gtest.h>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <string>
#include <vector>

#include "platform/text.h"
#include "settings/ini_file.h"
#include "settings/settings_store.h"
#include "tests/ui/temp_environment.h"

namespace lumbra {
namespace {

using test::CTempEnvironment;

// A value the program keeps: which setting, and its text in UTF-8.
struct Setting {
    const char* m_pSection;
    const char* m_pKey;
    std::string m_Text;
};

const std::vector<Setting>& ProgramSettings() {
    static const std::vector<Setting> settings = {
        {kSettingsSection, kKeyFamily, "Иванов-Петров, И. П."},
        {kSettingsSection, kKeyPriborNo, " 0012345 "},
        {kSettingsSection, kKeyNetNum, ""},
        {kSettingsSection, kKeyArchCatalog, "/srv/архив \"ОТК\"; 1=2\\3"},
        {kSettingsSection, kKeyDefaultOpenPath, "@/mnt/ørsted/№7 — 日本 😀\t=x"},
        {kSettingsSection, kKeyRegister, "host=db.local port=5432 dbname=протоколы"},
        {kSettingsSection, kKeyCommNumHM21, "4"},
        {kSettingsSection, kKeyPoverkaMode, "-1"},
        {kPortsSection, "COM1", "/dev/serial/by-id/usb-FTDI_A=1,B"},
        {kPortsSection, "COM6", "/dev/ttyUSB0"},
    };
    return settings;
}

bool Is(const Setting& s, const char* pKey) {
    return std::string(s.m_pKey) == pKey;
}

bool IsInt(const Setting& s) {
    return Is(s, kKeyCommNumHM21) || Is(s, kKeyPoverkaMode);
}

bool IsPath(const Setting& s) {
    return Is(s, kKeyArchCatalog) || Is(s, kKeyDefaultOpenPath);
}

QString Q(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// What the desktop program read from QSettings: a list joined by ','.
std::string QtText(const QVariant& value) {
    if (value.typeId() == QMetaType::QStringList) {
        return value.toStringList().join(',').toStdString();
    }
    return value.toString().toStdString();
}

void QtWrite(const std::string& path, const char* section, const char* key, const QVariant& v) {
    QSettings settings(Q(path), QSettings::IniFormat);
    settings.beginGroup(QString::fromLatin1(section));
    settings.setValue(QString::fromLatin1(key), v);
    settings.sync();
    ASSERT_EQ(settings.status(), QSettings::NoError);
}

// The store's own write of a setting, by the kind the program gives it.
int StoreWrite(CSettingsStore& store, const Setting& s) {
    if (std::string(s.m_pSection) == kPortsSection) {
        return store.WritePortPath(std::stoi(s.m_pKey + 3), s.m_Text);
    }
    if (IsInt(s)) {
        return store.WriteInt(s.m_pKey, std::stoi(s.m_Text));
    }
    if (IsPath(s)) {
        return store.WritePath(s.m_pKey, s.m_Text);
    }
    return store.WriteString(s.m_pKey, Utf8ToCp1251(s.m_Text));
}

// The same write through QSettings, as the desktop program made it.
void QtWriteSetting(const std::string& path, const Setting& s) {
    if (IsInt(s)) {
        QtWrite(path, s.m_pSection, s.m_pKey, std::stoi(s.m_Text));
    } else {
        QtWrite(path, s.m_pSection, s.m_pKey, Q(s.m_Text));
    }
}

std::string StoreRead(const CSettingsStore& store, const Setting& s) {
    if (std::string(s.m_pSection) == kPortsSection) {
        return store.ReadPortPath(std::stoi(s.m_pKey + 3));
    }
    if (IsInt(s)) {
        return std::to_string(store.ReadInt(s.m_pKey, 99));
    }
    if (IsPath(s)) {
        return store.ReadPath(s.m_pKey, "default");
    }
    return Cp1251ToUtf8(store.ReadString(s.m_pKey, "default"));
}

class QtFormat : public ::testing::Test {
  protected:
    // HOME and XDG_CONFIG_HOME come back after each test.
    void SetUp() override {
        m_Env.Point("HOME", "home");
        m_Env.Point("XDG_CONFIG_HOME", "config");
    }
    std::string File(const char* name) const { return m_Env.Dir() + "/" + name; }

    CTempEnvironment m_Env;
};

// Family's text holds only what Windows-1251 can; the paths hold anything.
TEST_F(QtFormat, WhatQSettingsWroteTheStoreReads) {
    const std::string path = File("qt.ini");
    for (const Setting& s : ProgramSettings()) {
        QtWriteSetting(path, s);
    }
    CSettingsStore store(path);
    for (const Setting& s : ProgramSettings()) {
        EXPECT_EQ(StoreRead(store, s), s.m_Text) << s.m_pSection << "/" << s.m_pKey;
    }
}

TEST_F(QtFormat, WhatTheStoreWroteQSettingsReads) {
    const std::string path = File("store.ini");
    CSettingsStore store(path);
    for (const Setting& s : ProgramSettings()) {
        ASSERT_EQ(StoreWrite(store, s), 1) << s.m_pKey;
    }
    QSettings settings(Q(path), QSettings::IniFormat);
    ASSERT_EQ(settings.status(), QSettings::NoError);
    for (const Setting& s : ProgramSettings()) {
        const QString key = QString::fromLatin1(s.m_pSection) + "/" + s.m_pKey;
        ASSERT_TRUE(settings.contains(key)) << key.toStdString();
        EXPECT_EQ(QtText(settings.value(key)), s.m_Text) << key.toStdString();
    }
    EXPECT_EQ(settings.allKeys().size(), qsizetype(ProgramSettings().size()));
}

// Files as a user or another program may have left them: every key reads as
// QSettings reads it, and the first write rewrites the file as QSettings
// does (order, escapes, quotes, lists, markers, comments dropped).
TEST_F(QtFormat, HandWrittenFilesReadAndRewriteAsQSettingsDoes) {
    const char* const files[] = {
        "[Lumbra]\nFamily=a, b\nNetNum=\nCommNumHM21= 7 \n",
        "\xEF\xBB\xBF; comment\n[Ports]\nCOM1=/dev/x ; trailing comment\nzzz = 1 \n"
        "[Lumbra]\nQ=\"a;b\" c\nX=1\\\n2\nlow=%U0416k\n",
        "root=1\nx\\y=2\n[Zeta]\nZ=1\nA=2\nno equals sign\nm%20n=3\n%U0416=4\n[Alpha]\nb=1\n"
        "[general]\ng=1\n[Zeta]\nA=5\nы=6\n",
        "[Lumbra]\nL=\"a\" , b,,\"c\\x41\"\nB=@ByteArray(ab\\xd0\\x96)\nC=@Foo\nD=@@bar\n"
        "E=@Invalid()\nF=\\x41\\101\\q\\\"\nG=  a\\t  \nH=\"\"\nI=a=b\nS=@String(@s)\n",
        "[Lumbra]\r\nFamily=\"multi\r\nline\"\r\nPriborNo=\\x1\\x65f\\0\\x7f\r\nT=\"  \"\r\n",
        "[%General]\nk=1\n[a\\b]\nc=2\n[ Spaced Name ]\n%5Bodd%5D=3\n[Lumbra]\nDup=1\nDup=2\n",
        "[Lumbra]\nU=\"unterminated\nV=1\n[unclosed\nW=\\\nEnd=x\\",
        "[Lumbra]\nTab\t=\t tabbed\t \nSemi=\"a\";b\nEsc=\\a\\b\\f\\n\\r\\v\\?\\'\n",
    };
    for (const char* pFile : files) {
        SCOPED_TRACE(pFile);
        const std::string qtPath = File("qt.ini");
        const std::string storePath = File("store.ini");
        CTempEnvironment::WriteFile(qtPath, pFile);
        CTempEnvironment::WriteFile(storePath, pFile);

        CIniFile ini;
        ASSERT_EQ(ini.Load(storePath), 1);
        QSettings settings(Q(qtPath), QSettings::IniFormat);
        for (const QString& key : settings.allKeys()) {
            const std::string name = key.toStdString();
            const size_t slash = name.find('/');
            const std::string section = slash == std::string::npos ? "" : name.substr(0, slash);
            const std::string inSection =
                slash == std::string::npos ? name : name.substr(slash + 1);
            const CIniFile::Value* pValue = ini.Find(section, inSection);
            ASSERT_NE(pValue, nullptr) << name;
            EXPECT_EQ(CIniFile::Text(*pValue), QtText(settings.value(key))) << name;
        }

        QtWrite(qtPath, kSettingsSection, kKeyPoverkaMode, 1);
        CSettingsStore store(storePath);
        ASSERT_EQ(store.WriteInt(kKeyPoverkaMode, 1), 1);
        EXPECT_EQ(CTempEnvironment::ReadFile(storePath), CTempEnvironment::ReadFile(qtPath));
    }
}

// Each of the program's writes, one after another over the same file, leaves
// it as the same writes through QSettings leave it.
TEST_F(QtFormat, EveryWriteLeavesTheFileAsQSettingsLeavesIt) {
    const std::string qtPath = File("qt.ini");
    const std::string storePath = File("store.ini");
    CSettingsStore store(storePath);
    for (const Setting& s : ProgramSettings()) {
        SCOPED_TRACE(s.m_pKey);
        QtWriteSetting(qtPath, s);
        ASSERT_EQ(StoreWrite(store, s), 1);
        EXPECT_EQ(CTempEnvironment::ReadFile(storePath), CTempEnvironment::ReadFile(qtPath));
    }
}

// The file's place and the default archive follow $XDG_CONFIG_HOME and $HOME
// as the toolkit's paths did, odd values included.
TEST_F(QtFormat, TheFileAndTheArchiveAreWhereTheToolkitPutThem) {
    const char* const homes[] = {"/home/José", "/home/a//b/", "/x/../y/./z", "rel/./home",
                                 "",           "/",           "//srv//u",    "/home/u/.."};
    const char* const configs[] = {"", "/etc/xdg-user", "relative/config", "/c//d/"};
    for (const char* pHome : homes) {
        for (const char* pConfig : configs) {
            SCOPED_TRACE(std::string("HOME=") + pHome + " XDG_CONFIG_HOME=" + pConfig);
            setenv("HOME", pHome, 1);
            setenv("XDG_CONFIG_HOME", pConfig, 1);
            const QString config =
                QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
            EXPECT_EQ(CSettingsStore().FilePath(), (config + "/Lumbra/Lumbra.ini").toStdString());
            EXPECT_EQ(DefaultArchCatalog(), (QDir::homePath() + "/HM21Arch").toStdString());
        }
    }
}

// The format itself, as QSettings writes it, for the cases the settings
// meet: non-Latin text as UTF-8, spaces and separators quoted, a leading '@'
// doubled, control characters escaped, a text with a NUL marked as a string.
TEST_F(QtFormat, ValuesAreWrittenInTheToolkitsForm) {
    struct Case {
        std::string m_Text;
        std::string m_Line;
    } cases[] = {
        {"Сидорова", "K=Сидорова"},
        {"", "K="},
        {" a b ", "K=\" a b \""},
        {"/srv/a=b", "K=\"/srv/a=b\""},
        {"a,b;c", "K=\"a,b;c\""},
        {"say \"hi\" \\ bye", "K=say \\\"hi\\\" \\\\ bye"},
        {"@x", "K=@@x"},
        {"tab\there\nnext", "K=tab\\there\\nnext"},
        {std::string("\x01"
                     "ab",
                     3),
         "K=\\x1\\x61\\x62"},
        {std::string("a\0b", 3), "K=@String(a\\0\\x62)"},
    };
    for (const Case& c : cases) {
        CIniFile ini;
        ini.SetText("S", "K", c.m_Text);
        EXPECT_EQ(ini.Format(), "[S]\n" + c.m_Line + "\n") << c.m_Text;
        CIniFile back;
        back.Parse(ini.Format());
        ASSERT_NE(back.Find("S", "K"), nullptr);
        EXPECT_EQ(CIniFile::Text(*back.Find("S", "K")), c.m_Text);
    }
}

}  // namespace
}  // namespace lumbra
