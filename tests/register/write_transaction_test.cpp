/*
 * Runs the transaction guard against a real SQLite file and checks the helpers that read columns
 * of a result row. Each fixture test gets a new table, and its guards, inserts and counts share
 * one connection. Guards live in inner blocks because leaving the block is what triggers the
 * rollback.
 */
#include <gtest/gtest.h>

#include "register/sql_connection.h"
#include "tests/documents/temp_folder.h"

namespace lumbra {
namespace {

// The guard over a real SQLite file: what it wrote stays only when it was
// committed, and a guard that could not begin undoes nothing of the
// transaction that stood in its way.
class WriteTransactionTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        m_pConnection = OpenSqlite(m_Folder.Path() + "/t.sqlite3", error);
        // A fatal failure here keeps the test body from running, so the helpers can use the
        // connection without a null check.
        ASSERT_NE(m_pConnection, nullptr) << error;
        ASSERT_TRUE(m_pConnection->Run("CREATE TABLE t (n INTEGER)", {}, nullptr, error)) << error;
    }

    int64_t Rows() {
        SqlRows rows;
        std::string error;
        EXPECT_TRUE(m_pConnection->Run("SELECT n FROM t", {}, &rows, error)) << error;
        return int64_t(rows.size());
    }

    void Insert(int64_t n) {
        std::string error;
        EXPECT_TRUE(m_pConnection->Run("INSERT INTO t (n) VALUES (?)", {n}, nullptr, error))
            << error;
    }

    // Declared before the connection so that it is destroyed after it: the database is closed
    // before its folder goes.
    test::CTempFolder m_Folder;
    std::unique_ptr<ISqlConnection> m_pConnection;
};

TEST_F(WriteTransactionTest, WhatIsNotCommittedIsRolledBack) {
    std::string error;
    {
        CWriteTransaction transaction(*m_pConnection, error);
        ASSERT_TRUE(transaction.Begun()) << error;
        Insert(1);
    }
    EXPECT_EQ(Rows(), 0);
    {
        CWriteTransaction transaction(*m_pConnection, error);
        ASSERT_TRUE(transaction.Begun()) << error;
        Insert(2);
        EXPECT_TRUE(transaction.Commit(error)) << error;
    }
    // Only the committed 2 counts; a total of 2 would mean the 1 had survived its guard.
    EXPECT_EQ(Rows(), 1);
}

TEST_F(WriteTransactionTest, AGuardThatCouldNotBeginLeavesTheOpenTransaction) {
    std::string error;
    CWriteTransaction outer(*m_pConnection, error);
    ASSERT_TRUE(outer.Begun()) << error;
    Insert(1);
    {
        // SQLite does not nest BEGIN on one connection, so this guard fails while outer is open.
        // Its destructor must then not roll back, or the row inserted under outer would be lost.
        CWriteTransaction inner(*m_pConnection, error);
        EXPECT_FALSE(inner.Begun());
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(outer.Commit(error)) << error;
    EXPECT_EQ(Rows(), 1);
}

TEST(ColumnCount, CountsTheColumnsOfAList) {
    static_assert(ColumnCount("a") == 1);
    static_assert(ColumnCount("a, b, c") == 3);
    // A null column reads as 0 or as empty text, so only ColumnIsNull tells it from a stored 0 or
    // "".
    SqlRow row = {std::string("12"), std::nullopt, std::string("x")};
    enum class C : size_t { kNumber, kNull, kText };
    EXPECT_EQ(ColumnNumber(row, C::kNumber), 12);
    EXPECT_EQ(ColumnNumber(row, C::kNull), 0);
    EXPECT_TRUE(ColumnIsNull(row, C::kNull));
    EXPECT_EQ(ColumnText(row, C::kNull), "");
    EXPECT_EQ(ColumnText(row, C::kText), "x");
}

}  // namespace
}  // namespace lumbra
