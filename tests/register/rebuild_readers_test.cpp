#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/generated_archive.h"
#include "register/protocol_register.h"
#include "tests/documents/protocol_files.h"
#include "tests/documents/temp_folder.h"
#include "tests/register/test_register.h"

// A rebuild's readers, on both engines: however many read, the register is
// the one a single reader writes, row for row and in the same order, into
// an empty register (plain inserts, indexes made after) and into one that
// holds another bench's entries (upserts).

namespace lumbra {
namespace {

namespace fs = std::filesystem;

constexpr int kProtocols = 300;

class RebuildReadersTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        bench::GenerateArchive(m_Root, kProtocols);
        // A run record of another protocol, and a record without its
        // protocol: neither is read into an entry.
        fs::path record;
        for (const fs::directory_entry& item : fs::recursive_directory_iterator(m_Root)) {
            if (item.path().extension() == ".json") {
                record = item.path();
                break;
            }
        }
        ASSERT_FALSE(record.empty());
        const fs::path folder = record.parent_path();
        std::ofstream(folder / "other.htm", std::ios::binary) << test::Protocol(0, "99", "Орлов");
        fs::copy_file(record, folder / "other.json");
        std::ofstream(folder / "lonely.json") << "{}";
    }

    // An empty register rebuilt with nReaders readers; its rows, and in
    // pIndexes its indexes before and after.
    RegisterRows Rebuilt(int nReaders, SqlRows* pIndexesBefore = nullptr,
                         SqlRows* pIndexesAfter = nullptr) {
        CTestRegister location(GetParam(), m_Temp.Path() + "/" + std::to_string(++m_nRegisters));
        std::string error;
        auto reg = CProtocolRegister::Open(location.Location(), m_Root, error);
        EXPECT_NE(nullptr, reg) << error;
        if (reg == nullptr) {
            return {};
        }
        if (pIndexesBefore != nullptr) {
            *pIndexesBefore = IndexesOf(*reg);
        }
        RebuildCounts counts;
        EXPECT_TRUE(reg->Rebuild(counts, error, nReaders)) << error;
        EXPECT_EQ(kProtocols + 1, counts.m_nIndexed);
        if (pIndexesAfter != nullptr) {
            *pIndexesAfter = IndexesOf(*reg);
        }
        return RowsOf(*reg);
    }

    test::CTempFolder m_Temp;
    std::string m_Root = m_Temp.Path() + "/HM21Arch";
    int m_nRegisters = 0;
};

TEST_P(RebuildReadersTest, ManyReadersWriteWhatOneWrites) {
    const RegisterRows single = Rebuilt(1);
    ASSERT_EQ(size_t(kProtocols + 1), single.m_Protocols.size());
    ASSERT_FALSE(single.m_Elements.empty());
    SqlRows before;
    SqlRows after;
    EXPECT_EQ(single, Rebuilt(4, &before, &after));
    // The indexes dropped for the inserts are made again as they were.
    EXPECT_EQ(before, after);
    EXPECT_GE(before.size(), 3u);
}

// A server learns what a register loaded at once holds, so that it plans
// the statements of a find or of the statistics for the rows that are there,
// not for the empty tables it saw last.
TEST_P(RebuildReadersTest, AServerKnowsWhatAFreshRebuildPutIn) {
    if (GetParam() != "postgres") {
        GTEST_SKIP() << "SQLite plans without such figures";
    }
    CTestRegister location(GetParam(), m_Temp.Path() + "/analyzed");
    std::string error;
    auto reg = CProtocolRegister::Open(location.Location(), m_Root, error);
    ASSERT_NE(nullptr, reg) << error;
    RebuildCounts counts;
    ASSERT_TRUE(reg->Rebuild(counts, error, 4)) << error;
    SqlRows rows;
    ASSERT_TRUE(reg->Connection().Run(
        "SELECT relname, reltuples FROM pg_class WHERE relname IN ('protocols', "
        "'protocol_elements') AND pg_table_is_visible(oid) ORDER BY relname",
        {}, &rows, error))
        << error;
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(std::optional<double>(kProtocols + 1), ColumnDouble(rows[1], 1));
    EXPECT_GT(ColumnDouble(rows[0], 1).value_or(-1), double(kProtocols));
}

TEST_P(RebuildReadersTest, IntoARegisterWithOtherEntriesToo) {
    const RegisterRows single = Rebuilt(1);
    CTestRegister location(GetParam(), m_Temp.Path() + "/shared");
    std::string error;
    // Another bench's archive, with one entry.
    const std::string otherRoot = m_Temp.Path() + "/other";
    fs::create_directories(otherRoot + "/ОТК/01-03-2006");
    std::ofstream(otherRoot + "/ОТК/01-03-2006/1.htm", std::ios::binary)
        << test::Protocol(0, "1", "Иванов");
    auto other = CProtocolRegister::Open(location.Location(), otherRoot, error);
    ASSERT_NE(nullptr, other) << error;
    RebuildCounts counts;
    ASSERT_TRUE(other->Rebuild(counts, error, 1)) << error;
    ASSERT_EQ(1, counts.m_nIndexed);

    auto reg = CProtocolRegister::Open(location.Location(), m_Root, error);
    ASSERT_NE(nullptr, reg) << error;
    counts = {};
    ASSERT_TRUE(reg->Rebuild(counts, error, 4)) << error;
    EXPECT_EQ(single, RowsOf(*reg));
    EXPECT_EQ(1u, RowsOf(*other).m_Protocols.size());
}

INSTANTIATE_TEST_SUITE_P(Engines, RebuildReadersTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace lumbra
