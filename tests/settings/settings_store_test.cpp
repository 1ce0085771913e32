/*
 * Exercises the settings store against real files in a temporary configuration folder. The fixture
 * redirects the two environment variables that decide where the file and the default archive lie,
 * so each store built in a test opens that test's own file. Values are written through one store
 * and read through a second, or planted in the file by hand, to show that the file is what counts
 * and not the memory of one object. Strings pass through the interface in Windows-1251 and paths
 * in UTF-8, while the file itself holds UTF-8 for both.
 */
#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include "platform/port_map.h"
#include "platform/text.h"
#include "tests/ui/temp_environment.h"

namespace lumbra {
namespace {

using test::CTempEnvironment;

class SettingsStore : public ::testing::Test {
  protected:
    // The variables must be redirected before a store is built, because a store made without a
    // path takes its location from them.
    void SetUp() override {
        m_Config = m_Env.Point("XDG_CONFIG_HOME", "config");
        m_Home = m_Env.Point("HOME", "home");
        m_Ini = m_Config + "/Lumbra/Lumbra.ini";
    }

    CTempEnvironment m_Env;
    std::string m_Config;
    std::string m_Home;
    std::string m_Ini;
};

TEST_F(SettingsStore, LivesInThePerUserConfigurationDirectory) {
    CSettingsStore store;
    EXPECT_EQ(store.FilePath(), m_Ini);
}

// No file exists at this point, so each read has to return the default handed to it; the store has
// no defaults of its own to fall back on here.
TEST_F(SettingsStore, EmptyStoreGivesEveryDefault) {
    CSettingsStore store;
    EXPECT_EQ(store.ReadInt(kKeyCommNumHM21, kDefCommNumHM21), 1);
    EXPECT_EQ(store.ReadInt(kKeyCommNumRG40, kDefCommNumRG40), 2);
    EXPECT_EQ(store.ReadString(kKeyNetNum, kDefNetNum), "0");
    EXPECT_EQ(store.ReadString(kKeyFamily, kDefFamily), "");
    EXPECT_EQ(store.ReadString(kKeyPriborNo, kDefPriborNo), "");
    EXPECT_EQ(store.ReadPath(kKeyArchCatalog, DefaultArchCatalog()), m_Home + "/HM21Arch");
    EXPECT_EQ(store.ReadPath(kKeyDefaultOpenPath, kDefDefaultOpenPath), "");
    EXPECT_EQ(store.ReadInt(kKeyPoverkaMode, kDefPoverkaMode), 0);
    EXPECT_EQ(store.ReadInt(kKeyCheckOSVersForSound, kDefCheckOSVersForSound), 1);
    EXPECT_FALSE(std::filesystem::exists(m_Ini)) << "reading must not create the file";
}

TEST_F(SettingsStore, ValuesRoundTripThroughTheFile) {
    // The comma, spaces and Cyrillic letters test quoting and the change of encoding together: the
    // text goes in as Windows-1251 and must come back in the same bytes.
    const std::string family = "Иванов-Петров, И. П."_w;
    // Quotes, a semicolon and an equals sign all have a meaning in an ini file, so this path
    // survives only if it is quoted and escaped on writing and undone on reading.
    const std::string archive = "/srv/архив \"ОТК\"; 1=2";
    {
        // The inner scope ends this store before the file is examined, so nothing read later can
        // come from its memory.
        CSettingsStore store;
        EXPECT_EQ(store.WriteInt(kKeyCommNumHM21, 4), 1);
        EXPECT_EQ(store.WriteInt(kKeyCommNumRG40, 6), 1);
        EXPECT_EQ(store.WriteInt(kKeyPoverkaMode, 1), 1);
        EXPECT_EQ(store.WriteInt(kKeyCheckOSVersForSound, 0), 1);
        EXPECT_EQ(store.WriteInt("Signed", -7), 1);
        EXPECT_EQ(store.WriteString(kKeyNetNum, "255"), 1);
        EXPECT_EQ(store.WriteString(kKeyFamily, family), 1);
        EXPECT_EQ(store.WriteString(kKeyPriborNo, "0012345"), 1);
        EXPECT_EQ(store.WritePath(kKeyArchCatalog, archive), 1);
        // A leading '@' marks special values in this file format and is stored doubled; reading
        // must take the extra one off again.
        EXPECT_EQ(store.WritePath(kKeyDefaultOpenPath, "@/odd"), 1);
    }
    // Written at once, readable by another store (another run of the program).
    std::string ini = CTempEnvironment::ReadFile(m_Ini);
    EXPECT_NE(ini.find("[Lumbra]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("CommNumRG40=6"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Иванов-Петров"), std::string::npos) << "UTF-8 in the file:\n" << ini;

    // A second store has only the file to go by, which makes these reads a test of what was really
    // saved.
    CSettingsStore store;
    EXPECT_EQ(store.ReadInt(kKeyCommNumHM21, kDefCommNumHM21), 4);
    EXPECT_EQ(store.ReadInt(kKeyCommNumRG40, kDefCommNumRG40), 6);
    EXPECT_EQ(store.ReadInt(kKeyPoverkaMode, kDefPoverkaMode), 1);
    EXPECT_EQ(store.ReadInt(kKeyCheckOSVersForSound, kDefCheckOSVersForSound), 0);
    EXPECT_EQ(store.ReadInt("Signed", 0), -7);
    EXPECT_EQ(store.ReadString(kKeyNetNum, kDefNetNum), "255");
    EXPECT_EQ(store.ReadString(kKeyFamily, kDefFamily), family);
    EXPECT_EQ(store.ReadString(kKeyPriborNo, kDefPriborNo), "0012345");
    EXPECT_EQ(store.ReadPath(kKeyArchCatalog, DefaultArchCatalog()), archive);
    EXPECT_EQ(store.ReadPath(kKeyDefaultOpenPath, kDefDefaultOpenPath), "@/odd");
}

// Path settings are file names: every character a path may hold survives,
// not only those of Windows-1251.
TEST_F(SettingsStore, PathsKeepEveryCharacter) {
    const std::string archive = "/home/José/Протоколы";
    // Several of these characters have no place in Windows-1251, so a path sent through the string
    // functions would lose them.
    const std::string opened = "/mnt/ørsted/№7 — 日本";
    {
        CSettingsStore store;
        EXPECT_EQ(store.WritePath(kKeyArchCatalog, archive), 1);
        EXPECT_EQ(store.WritePath(kKeyDefaultOpenPath, opened), 1);
    }
    EXPECT_NE(CTempEnvironment::ReadFile(m_Ini).find("José"), std::string::npos);
    CSettingsStore store;
    EXPECT_EQ(store.ReadPath(kKeyArchCatalog, DefaultArchCatalog()), archive);
    EXPECT_EQ(store.ReadPath(kKeyDefaultOpenPath, kDefDefaultOpenPath), opened);
}

// What earlier versions wrote (the file always held UTF-8) reads as the
// same path.
TEST_F(SettingsStore, PathsStoredEarlierReadAsBefore) {
    CTempEnvironment::WriteFile(m_Ini, "[Lumbra]\nArchCatalog=/srv/Архив ОТК\nDefaultOpenPath=\n");
    CSettingsStore store;
    EXPECT_EQ(store.ReadPath(kKeyArchCatalog, DefaultArchCatalog()), "/srv/Архив ОТК");
    // The key is present with nothing after the equals sign, so the result is the empty path and
    // not "/default".
    EXPECT_EQ(store.ReadPath(kKeyDefaultOpenPath, "/default"), "");
    // A path may also arrive through the Windows-1251 string function. The file ends up with the
    // same UTF-8 text, so the path reader finds it unchanged.
    ASSERT_EQ(store.WriteString(kKeyArchCatalog, "/srv/Протоколы"_w), 1);
    EXPECT_EQ(store.ReadPath(kKeyArchCatalog, DefaultArchCatalog()), "/srv/Протоколы");
}

// Another program's change is seen at the next read: the file replaced by a
// rename (as every writer here does), also with the same size, or rewritten
// in place with another size.
TEST_F(SettingsStore, AChangeByAnotherProgramIsReadAtOnce) {
    CTempEnvironment::WriteFile(m_Ini, "[Lumbra]\nNetNum=1\n");
    CSettingsStore store;
    ASSERT_EQ(store.ReadString(kKeyNetNum, kDefNetNum), "1");
    // Both texts have the same length, so a store that compared only file sizes would keep
    // answering "1".
    CTempEnvironment::WriteFile(m_Ini + ".new", "[Lumbra]\nNetNum=2\n");
    std::filesystem::rename(m_Ini + ".new", m_Ini);
    EXPECT_EQ(store.ReadString(kKeyNetNum, kDefNetNum), "2");
    CTempEnvironment::WriteFile(m_Ini, "[Lumbra]\nNetNum=33\n");
    EXPECT_EQ(store.ReadString(kKeyNetNum, kDefNetNum), "33");
    // With the file gone the store must drop the values it has read and go back to the default
    // "0", not keep the last "33".
    std::filesystem::remove(m_Ini);
    EXPECT_EQ(store.ReadString(kKeyNetNum, kDefNetNum), "0");
}

TEST_F(SettingsStore, DefaultArchiveIsInAHomeOfAnyName) {
    // HOME is changed after SetUp has already set it, so the default archive has to be worked out
    // from the current value at the time of the call.
    std::string home = m_Env.Point("HOME", "home/José");
    EXPECT_EQ(CSettingsStore().ReadPath(kKeyArchCatalog, DefaultArchCatalog()), home + "/HM21Arch");
}

TEST_F(SettingsStore, EmptyStringIsNotTheDefault) {
    CTempEnvironment::WriteFile(m_Ini, "[Lumbra]\nNetNum=\n");
    CSettingsStore store;
    EXPECT_EQ(store.ReadString(kKeyNetNum, kDefNetNum), "");

    ASSERT_EQ(store.WritePath(kKeyArchCatalog, ""), 1);
    EXPECT_EQ(store.ReadPath(kKeyArchCatalog, DefaultArchCatalog()), "");
    // A fresh store gives the same empty path, which shows that the empty value was written to the
    // file as a key and not left out.
    EXPECT_EQ(CSettingsStore().ReadPath(kKeyArchCatalog, DefaultArchCatalog()), "");
}

TEST_F(SettingsStore, ValuesOfTheWrongKindAreLeftAsTheyAre) {
    const std::string original =
        "[Lumbra]\nCommNumHM21=abc\nCommNumRG40=9\nPoverkaMode=2\nFamily=a,b\n"
        "PriborNo=\xd0\x9f\xd1\x80\n";
    CTempEnvironment::WriteFile(m_Ini, original);
    CSettingsStore store;
    EXPECT_EQ(store.ReadInt(kKeyCommNumHM21, kDefCommNumHM21), 1);
    // Any whole number is returned as it stands; the store applies no range, so code that needs
    // one must check it. Only text that is no number, such as "abc", gives the default.
    EXPECT_EQ(store.ReadInt(kKeyCommNumRG40, kDefCommNumRG40), 9);
    EXPECT_EQ(store.ReadInt(kKeyPoverkaMode, kDefPoverkaMode), 2);
    EXPECT_EQ(store.ReadString(kKeyCommNumRG40, ""), "9");
    // An unquoted comma makes a list in this format; the parts are joined again with ',' so the
    // text comes back whole.
    EXPECT_EQ(store.ReadString(kKeyFamily, kDefFamily), "a,b");
    EXPECT_EQ(store.ReadString(kKeyPriborNo, kDefPriborNo), std::string("Пр"_w));
    EXPECT_EQ(CTempEnvironment::ReadFile(m_Ini), original) << "reads rewrote the file";

    // Writing one key must carry the others over, even a value that does not read as its kind:
    // "abc" stays in the file and CommNumHM21 still reads as the default 1.
    ASSERT_EQ(store.WriteInt(kKeyCheckOSVersForSound, 0), 1);
    EXPECT_NE(CTempEnvironment::ReadFile(m_Ini).find("CommNumHM21=abc"), std::string::npos);
    EXPECT_EQ(store.ReadInt(kKeyCommNumHM21, kDefCommNumHM21), 1);
}

TEST_F(SettingsStore, PortsSectionFeedsThePortMap) {
    CTempEnvironment::WriteFile(m_Ini,
                                "[Lumbra]\nCOM1=/dev/wrong\n[Ports]\nCOM1=/dev/pts/7\nCOM3=\n");
    // The port map is shared by the whole process, so it is cleared before the test to remove
    // earlier entries and again at the end so that later tests do not see these devices.
    PortMap().Reset();
    CSettingsStore store;
    ASSERT_EQ(store.WritePortPath(6, "/dev/ttyUSB0"), 1);
    store.ApplyPortMap();
    EXPECT_EQ(PortMap().DevicePath(1), "/dev/pts/7");
    // COM2 has no entry and COM3 an empty one, and both fall back to the standard name, which
    // counts from zero: COM2 is ttyS1 and COM3 is ttyS2.
    EXPECT_EQ(PortMap().DevicePath(2), "/dev/ttyS1");
    EXPECT_EQ(PortMap().DevicePath(3), "/dev/ttyS2");
    EXPECT_EQ(PortMap().DevicePath(6), "/dev/ttyUSB0");
    EXPECT_EQ(store.ReadInt("COM1", 0), 0) << "ports do not leak into the Lumbra section";
    PortMap().Reset();
}

TEST_F(SettingsStore, UnwritableFileReportsTheFailedWrite) {
    // The configuration folder is a file: nothing can be written below it.
    CTempEnvironment::WriteFile(m_Config + "/Lumbra", "not a folder");
    CSettingsStore store;
    EXPECT_EQ(store.WriteInt(kKeyPoverkaMode, 1), 0);
    // The failed value must not linger in memory: the read gives the default 0, not the 1 that
    // never reached the file.
    EXPECT_EQ(store.ReadInt(kKeyPoverkaMode, kDefPoverkaMode), 0);
}

}  // namespace
}  // namespace lumbra
