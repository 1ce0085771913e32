#include "platform/module_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/ui/temp_environment.h"

namespace lumbra {
namespace {

using test::CTempEnvironment;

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
    EXPECT_EQ(ModuleDirectoryFor(bin + "/lumbra"), bin);
    EXPECT_TRUE(std::filesystem::is_empty(bin));
}

TEST(ModuleDirectory, UnwritableDirectoryFallsBackToUserData) {
    CTempEnvironment env;
    std::string data = env.Point("XDG_DATA_HOME", "share/deep");
    std::filesystem::remove_all(data);
    for (const char* exe : {"/proc/lumbra", "/no/such/folder/lumbra", ""}) {
        SCOPED_TRACE(exe);
        EXPECT_EQ(ModuleDirectoryFor(exe), data + "/lumbra");
        EXPECT_TRUE(std::filesystem::is_directory(data + "/lumbra"));
    }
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
