#include "register/register_entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/documents/temp_folder.h"

namespace lumbra {
namespace {

// Which found entries are this bench's, on a real register: the same
// relative path in another bench's archive, even at the same root on another
// host, is never taken for a file of this one.
TEST(RegisterEntrySqlite, OnlyTheRegistersOwnArchiveLiesBelowItsRoot) {
    test::CTempFolder dir;
    const std::string root = dir / "archive";
    std::filesystem::create_directories(root);
    std::string error;
    auto pReg = CProtocolRegister::Open({SqlEngine::kSqlite, dir / "register.sqlite"}, root, error);
    ASSERT_NE(pReg, nullptr) << error;
    const std::string own = pReg->Archive();
    const std::string path = "ОТК/1-3-2006/№7 M2 1-3-2006.htm";
    struct Case {
        std::string m_Archive;
        bool m_bOwn;
        std::string m_Path;
    };
    const Case cases[] = {
        {own, true, pReg->ArchiveRoot() + "/" + path},
        {"bench2:/srv/archive", false, "bench2:/srv/archive/" + path},
        {"bench2:" + pReg->ArchiveRoot(), false, "bench2:" + pReg->ArchiveRoot() + "/" + path},
        {own + "/sub", false, own + "/sub/" + path},
    };
    for (const Case& c : cases) {
        RegisterProtocol entry;
        entry.m_Archive = c.m_Archive;
        entry.m_Path = path;
        EXPECT_EQ(IsOfThisArchive(*pReg, entry), c.m_bOwn) << c.m_Archive;
        EXPECT_EQ(EntryPath(*pReg, entry), c.m_Path) << c.m_Archive;
    }
}

}  // namespace
}  // namespace lumbra
