#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "register/protocol_register.h"
#include "tests/documents/protocol_files.h"
#include "tests/documents/temp_folder.h"
#include "tests/support/child_process.h"

// lumbra-cli's archive commands run as a program against a register on
// either engine (PostgreSQL on the server with_postgres.sh starts): a bench
// of its own, a settings file naming its archive root and its register.

namespace lumbra {

class ArchiveCliTest : public ::testing::TestWithParam<std::string> {
  protected:
    ArchiveCliTest() {
        m_Root = m_Folder / "HM21Arch";
        std::filesystem::create_directories(m_Folder / "config/Lumbra");
        std::string reg;
        if (GetParam() == "postgres") {
            const char* pServer = std::getenv("LUMBRA_TEST_PG");
            EXPECT_NE(nullptr, pServer) << "run through with_postgres.sh";
            std::string db = "cli_" + std::to_string(getpid()) + "_" +
                             std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                             std::to_string(++s_nCount);
            m_Database = db;
            reg = std::string(pServer ? pServer : "") + " dbname=" + db;
            Psql("CREATE DATABASE " + db);
        }
        std::ofstream(m_Folder / "config/Lumbra/Lumbra.ini")
            << "[Lumbra]\nArchCatalog=" << m_Root << "\nRegister=" << reg << "\n";
    }
    ~ArchiveCliTest() override {
        if (!m_Database.empty()) {
            Psql("DROP DATABASE " + m_Database + " WITH (FORCE)");
        }
    }

    // On the server's own database, or with bInRegister on the register's.
    void Psql(const std::string& sql, bool bInRegister = false) {
        // Through the program's own client: the test server admits it.
        std::string server = std::getenv("LUMBRA_TEST_PG") ? std::getenv("LUMBRA_TEST_PG") : "";
        if (bInRegister) {
            server += " dbname=" + m_Database;
        }
        auto result =
            test::RunProcess("/usr/bin/psql", {"-q", "-v", "ON_ERROR_STOP=1", server, "-c", sql});
        EXPECT_EQ(0, result.m_nExitCode) << result.m_Err;
    }

    test::ProcessResult Cli(const std::vector<std::string>& args) {
        return test::RunProcess(LUMBRA_CLI_PATH, args,
                                {"XDG_CONFIG_HOME=" + m_Folder.Path() + "/config",
                                 "XDG_DATA_HOME=" + m_Folder.Path() + "/data"});
    }

    std::string Protocol(const std::string& name, const std::string& serial) {
        std::string path = m_Folder / name;
        std::ofstream(path, std::ios::binary) << test::Protocol(1, serial, "Иванов");
        return path;
    }

    // A statement on the register, as a hand at the database would run it.
    void RegisterSql(const std::string& sql) {
        if (GetParam() == "postgres") {
            Psql(sql, true);
            return;
        }
        std::string error;
        auto reg = CProtocolRegister::Open(
            {SqlEngine::kSqlite, m_Folder / "data/lumbra/register.sqlite3"}, m_Root, error);
        ASSERT_NE(nullptr, reg) << error;
        EXPECT_TRUE(reg->Connection().Run(sql, {}, nullptr, error)) << error;
    }

    static inline int s_nCount = 0;
    test::CTempFolder m_Folder;
    std::string m_Root;
    std::string m_Database;
};

}  // namespace lumbra
