// The PostgreSQL client library is loaded only for a register on a server,
// and a library that cannot be loaded makes a clear error, not a crash.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/documents/temp_folder.h"
#include "tests/support/child_process.h"

namespace lumbra {
namespace {

namespace fs = std::filesystem;

// lumbra-cli archive find with the setting Register, where the loader finds
// a broken libpq.so.5 before the system's (LD_LIBRARY_PATH comes first).
test::ProcessResult FindWithBrokenClient(const test::CTempFolder& folder, const std::string& reg) {
    fs::create_directories(folder / "config/Lumbra");
    fs::create_directories(folder / "lib");
    std::ofstream(folder / "lib/libpq.so.5") << "not a library\n";
    std::ofstream(folder / "config/Lumbra/Lumbra.ini")
        << "[Lumbra]\nArchCatalog=" << folder / "HM21Arch"
        << "\nRegister=" << reg << "\n";
    return test::RunProcess(
        LUMBRA_CLI_PATH, {"archive", "find"},
        {"XDG_CONFIG_HOME=" + folder.Path() + "/config", "XDG_DATA_HOME=" + folder.Path() + "/data",
         "LD_LIBRARY_PATH=" + folder.Path() + "/lib"});
}

TEST(PqLibrary, AServerRegisterWithoutAClientLibrarySaysWhichAndWhy) {
    test::CTempFolder folder;
    auto result = FindWithBrokenClient(folder, "host=" + folder.Path() + " dbname=x");
    EXPECT_EQ(2, result.m_nExitCode) << result.m_Err;
    EXPECT_NE(std::string::npos,
              result.m_Err.find("the PostgreSQL client library libpq.so.5 cannot be loaded: " +
                                folder.Path() + "/lib/libpq.so.5: "))
        << result.m_Err;
}

// The SQLite register never loads the client: the broken one is not noticed
// (an empty archive: nothing found).
TEST(PqLibrary, TheSqliteRegisterNeedsNoClientLibrary) {
    test::CTempFolder folder;
    auto result = FindWithBrokenClient(folder, "");
    EXPECT_EQ(1, result.m_nExitCode) << result.m_Err;
    EXPECT_TRUE(result.m_Err.empty()) << result.m_Err;
    EXPECT_EQ(std::string::npos, result.m_Err.find("libpq")) << result.m_Err;
}

}  // namespace
}  // namespace lumbra
