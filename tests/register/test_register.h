#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "register/protocol_register.h"

// The register of one test on either engine: a fresh SQLite file in the
// test's folder, or a fresh database on the test server (started by
// with_postgres.sh, which names it in LUMBRA_TEST_PG), dropped at the end.

namespace lumbra {

// A register of its own for every test: a fresh SQLite file, or a fresh
// database on the test server.
class CTestRegister {
  public:
    CTestRegister(const std::string& engine, const std::string& folder) {
        if (engine == "sqlite") {
            m_Location = {SqlEngine::kSqlite, folder + "/register.sqlite3"};
            return;
        }
        const char* pServer = std::getenv("LUMBRA_TEST_PG");
        if (pServer == nullptr) {
            ADD_FAILURE() << "LUMBRA_TEST_PG is not set: run through with_postgres.sh";
            return;
        }
        m_Server = pServer;
        std::string error;
        auto admin = OpenPostgres(m_Server, error);
        if (admin == nullptr) {
            ADD_FAILURE() << error;
            return;
        }
        static int nCount = 0;
        m_Database = "lumbra_" + std::to_string(getpid()) + "_" + std::to_string(++nCount);
        EXPECT_TRUE(admin->Run("CREATE DATABASE " + m_Database, {}, nullptr, error)) << error;
        m_Location = {SqlEngine::kPostgres, m_Server + " dbname=" + m_Database};
    }
    ~CTestRegister() {
        if (m_Database.empty()) {
            return;
        }
        std::string error;
        if (auto admin = OpenPostgres(m_Server, error)) {
            admin->Run("DROP DATABASE " + m_Database + " WITH (FORCE)", {}, nullptr, error);
        }
    }
    const RegisterLocation& Location() const { return m_Location; }
    // A connection of its own to the register's database, without the
    // register's schema (the tests' older registers).
    std::unique_ptr<ISqlConnection> Connect(std::string& error) const {
        return m_Location.m_Engine == SqlEngine::kSqlite ? OpenSqlite(m_Location.m_Target, error)
                                                         : OpenPostgres(m_Location.m_Target, error);
    }

    // Ends every session of the test's database but the administrator's
    // own, and waits until the server has let them go.
    void DropSessions() {
        std::string error;
        auto admin = OpenPostgres(m_Server, error);
        ASSERT_NE(nullptr, admin) << error;
        ASSERT_TRUE(
            admin->Run("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                       "datname = ? AND pid <> pg_backend_pid()",
                       {m_Database}, nullptr, error))
            << error;
        for (int i = 0; i < 500; ++i) {
            SqlRows rows;
            ASSERT_TRUE(admin->Run("SELECT count(*) FROM pg_stat_activity WHERE datname = ?",
                                   {m_Database}, &rows, error))
                << error;
            if (rows[0][0] == "0") {
                return;
            }
            usleep(10000);
        }
        FAIL() << "the sessions of " << m_Database << " did not end";
    }

  private:
    RegisterLocation m_Location;
    std::string m_Server;
    std::string m_Database;
};

// Every row of the archive's entries and of their elements, in the order
// of the entries' ids (the order they were written in), without the ids.
struct RegisterRows {
    SqlRows m_Protocols;
    SqlRows m_Elements;
    bool operator==(const RegisterRows&) const = default;
};

inline RegisterRows RowsOf(CProtocolRegister& reg) {
    RegisterRows rows;
    std::string error;
    EXPECT_TRUE(reg.Connection().Run(
        "SELECT archive, path, sha256, size, mtime_ns, serial, model, mode, saved_at, saved_day, "
        "saved_utc, surname, surname_key, result, source, read_version, written_sha256 FROM "
        "protocols WHERE "
        "archive = ? ORDER BY id",
        {reg.Archive()}, &rows.m_Protocols, error))
        << error;
    EXPECT_TRUE(reg.Connection().Run(
        "SELECT p.path, e.operation, e.slot, e.name, e.value, e.unit, e.verdict, e.number, e.low, "
        "e.high, e.low_text, e.high_text, e.range_source FROM protocol_elements e JOIN protocols "
        "p ON p.id = e.protocol_id WHERE p.archive = ? ORDER BY p.id, e.operation, e.slot",
        {reg.Archive()}, &rows.m_Elements, error))
        << error;
    return rows;
}

// The register's indexes of the table of protocols as the engine holds them.
inline SqlRows IndexesOf(CProtocolRegister& reg) {
    SqlRows rows;
    std::string error;
    const char* pSql = reg.Connection().Engine() == SqlEngine::kSqlite
                           ? "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND "
                             "tbl_name = 'protocols' ORDER BY name"
                           : "SELECT indexname, indexdef FROM pg_indexes WHERE tablename = "
                             "'protocols' ORDER BY indexname";
    EXPECT_TRUE(reg.Connection().Run(pSql, {}, &rows, error)) << error;
    return rows;
}

}  // namespace lumbra
