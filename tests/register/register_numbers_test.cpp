#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalogue/allowed_range.h"
#include "documents/protocol_values.h"
#include "platform/text.h"
#include "register/protocol_facts.h"
#include "tests/documents/protocol_files.h"

// What the register reads as numbers: a value's text, the catalogue's
// ranges for a protocol without its record, and the values a protocol
// prints, read back out of the generator's own tables.

namespace lumbra {
namespace {

TEST(NumberOfValueText, OnlyAWholeDecimalNumberIsANumber) {
    struct Case {
        const char* m_pText;
        std::optional<double> m_Number;
    } const cases[] = {
        {"66.62", 66.62},      {"-0.50", -0.5},         {" 1.802 ", 1.802},
        {"64", 64.0},          {"1e3", 1000.0},         {"", std::nullopt},
        {" ", std::nullopt},   {"1,5", std::nullopt},   {"12.5 м3", std::nullopt},
        {"abc", std::nullopt}, {"+1", std::nullopt},    {"nan", std::nullopt},
        {"inf", std::nullopt}, {"1.5.2", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NumberOfValueText(c.m_pText), c.m_Number) << '"' << c.m_pText << '"';
    }
}

// The figures of the allowed-range table, each at the test point of its
// operation, and only where the model's run tests the element.
TEST(CatalogueRange, GivesTheTableOfTheTestPointWhereTheModelTestsTheElement) {
    struct Case {
        const char* m_pName;
        int m_nOperation;
        std::optional<int> m_nModel;
        const char* m_pLow;  // nullptr: no range
        const char* m_pHigh;
    } const cases[] = {
        {"t1.1", 1, 3, "66.55", "66.75"},
        {"t1.1", 2, 3, "106.36", "106.56"},
        {"dt.1", 1, 1, "1.97", "2.03"},  // "dt", not "t1"
        {"M2.2", 2, 4, "30.54", "30.60"},
        {"Qо.1", 2, 2, "3.031", "3.125"},
        {"P1.1", 3, 4, "0.96", "1.04"},
        {"P2.2", 4, 4, "15.96", "16.04"},
        {"DI", 1, 2, "31.99", "32.01"},
        {"t1.2", 1, 3, "66.55", "66.75"},
        {"t1.2", 1, 1, nullptr, nullptr},  // models 1 and 2 test input 2's V1 only
        {"V1.2", 1, 1, "63.99", "64.01"},
        {"ta", 1, 2, nullptr, nullptr},
        {"P1.1", 3, 3, nullptr, nullptr},  // only model 4 reaches the pressures
        {"P1.1", 3, std::nullopt, "0.96", "1.04"},
        {"t1.2", 1, std::nullopt, "66.55", "66.75"},
        {"t3.1", 1, 3, nullptr, nullptr},  // no range at all
        {"t1.1", 5, 3, nullptr, nullptr},
        {"t1.1", 0, 3, nullptr, nullptr},
        {"t1.1", 1, 7, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        std::optional<AllowedRange> range =
            CatalogueRange(Utf8ToCp1251(c.m_pName), c.m_nOperation, c.m_nModel);
        SCOPED_TRACE(std::string(c.m_pName) + " at " + std::to_string(c.m_nOperation) +
                     " of model " + std::to_string(c.m_nModel.value_or(0)));
        if (c.m_pLow == nullptr) {
            EXPECT_EQ(range, std::nullopt);
            continue;
        }
        ASSERT_NE(range, std::nullopt);
        EXPECT_EQ(range->m_LowText, c.m_pLow);
        EXPECT_EQ(range->m_HighText, c.m_pHigh);
        EXPECT_EQ(range->m_Low, std::stod(c.m_pLow));
        EXPECT_EQ(range->m_High, std::stod(c.m_pHigh));
    }
}

std::vector<std::string> Lines(const std::vector<PrintedValue>& values) {
    std::vector<std::string> lines;
    for (const PrintedValue& v : values) {
        lines.push_back(std::to_string(v.m_nOperation) + " " + std::to_string(v.m_nSlot) + " " +
                        Cp1251ToUtf8(v.m_Name) + " '" + Cp1251ToUtf8(v.m_Value) + "' " +
                        Cp1251ToUtf8(v.m_Unit) + (v.m_bStruck ? " struck" : ""));
    }
    return lines;
}

// A protocol of the generator gives back every value it printed, with its
// operation, element, unit and strike, and nothing of its blank cells: the
// rows of both inputs, "ta" and "DI" once, the pressure rows whose unit only
// the first prints, and "P3" in its input-1 column.
TEST(PrintedValues, AGeneratedProtocolGivesBackWhatItPrinted) {
    const std::string text = test::ProtocolWithValues(1, "512", "Тест", 4,
                                                      {{0, "t1.1", "66.62", true},
                                                       {0, "t1.2", "66.80", false},
                                                       {0, "ta", "65.60", true},
                                                       {0, "Mг.2"_w, "31.20", true},
                                                       {1, "DI", "31.00", false},
                                                       {1, "Qо.1"_w, "3.100", true},
                                                       {2, "P2.1", "1.01", true},
                                                       {3, "P3", "16.10", false},
                                                       {3, "P2.2", "15.99", true}});
    EXPECT_EQ(Lines(ReadPrintedValues(text)), (std::vector<std::string>{
                                                  "1 0 t1.1 '66.62' °C",
                                                  "1 22 t1.2 '66.80' °C struck",
                                                  "1 33 Mг.2 '31.20' т",
                                                  "1 16 ta '65.60' °C",
                                                  "2 12 Qо.1 '3.100' Гкал",
                                                  "2 48 DI '31.00' м3 struck",
                                                  "3 10 P2.1 '1.01' кг/см2",
                                                  "4 32 P2.2 '15.99' кг/см2",
                                                  "4 49 P3 '16.10' кг/см2 struck",
                                              }));
    // A protocol without values tables, or with every cell blank, has none.
    EXPECT_TRUE(ReadPrintedValues("<HTML></HTML>").empty());
    EXPECT_TRUE(ReadPrintedValues(test::Protocol(0, "7", "Иванов")).empty());
}

}  // namespace
}  // namespace lumbra
