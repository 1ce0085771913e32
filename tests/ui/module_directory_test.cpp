#include "platform/module_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/ui/temp_environment.h"

namespace lumbra {
namespace {

using test::CTempEnvironment;

// An install folder none of the tests' programs is in.
constexpr const char* kInstallBinDir = "/usr/bin";

TEST(ModuleDirectory, IsTheWritableExecutableDirectory) {
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string dir = exe.substr(0, exe.rfind('/'));
    EXPECT_EQ(ModuleDirectory(), dir);
    EXPECT_EQ(TempReportPath(), dir + "/TempReport.tmp");

    // Decided once: a changed environment does not move it.
    CTempEnvironment env;
    env.Point("XDG_DATA_HOME", "data");
    EXPECT_EQ(ModuleDirectory(), dir);
}

TEST(ModuleDirectory, WritableDirectoryIsKeptAndLeftClean) {
    CTempEnvironment env;
    std::string bin = env.Dir() + "/bin";
    std::filesystem::create_directories(bin);
    EXPECT_EQ(ModuleDirectoryFor(bin + "/lumbra", kInstallBinDir), bin);
    EXPECT_TRUE(std::filesystem::is_empty(bin));
}

TEST(ModuleDirectory, UnwritableDirectoryFallsBackToUserData) {
    CTempEnvironment env;
    std::string data = env.Point("XDG_DATA_HOME", "share/deep");
    std::filesystem::remove_all(data);
    for (const char* exe : {"/proc/lumbra", "/no/such/folder/lumbra", ""}) {
        SCOPED_TRACE(exe);
        EXPECT_EQ(ModuleDirectoryFor(exe, kInstallBinDir), data + "/lumbra");
        EXPECT_TRUE(std::filesystem::is_directory(data + "/lumbra"));
    }
}

// An installed program keeps its protocol in the user's data folder even where
// it could write beside itself (root may write into /usr/bin): the program's
// folder belongs to the package, and another user's run must not find it there.
// The install folder here is one this test may write.
TEST(ModuleDirectory, InstalledProgramUsesUserDataEvenWhenItsFolderIsWritable) {
    CTempEnvironment env;
    std::string data = env.Point("XDG_DATA_HOME", "share");
    const std::string bin = env.Dir() + "/usr/bin";
    std::filesystem::create_directories(bin);
    EXPECT_EQ(ModuleDirectoryFor(bin + "/lumbra", bin), data + "/lumbra");
    EXPECT_EQ(ModuleDirectoryFor(bin + "/lumbra-cli", bin), data + "/lumbra");
    // Another install folder leaves it a writable folder like any other.
    EXPECT_EQ(ModuleDirectoryFor(bin + "/lumbra", env.Dir() + "/usr/local/bin"), bin);
}

TEST(ModuleDirectory, UserDataUnderHomeWithoutXdg) {
    CTempEnvironment env;
    std::string home = env.Point("HOME", "home");
    env.Point("XDG_DATA_HOME", "unused");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(UserDataDirectory(), home + "/.local/share/lumbra");
    EXPECT_TRUE(std::filesystem::is_directory(home + "/.local/share/lumbra"));
}

}  // namespace
}  // namespace lumbra
