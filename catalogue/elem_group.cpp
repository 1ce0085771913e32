/*
 * Keeps the bounds and default units of the ranged elements in one table and resets an element
 * group from it. FillLimits names each record, wipes the last reading, then finds the table row by
 * a fragment of the name and copies both bound variants. The constructor runs it, and so does the
 * value analysis before it stores new values, so a refused length leaves a cleared group.
 */
#include "catalogue/elem_group.h"

#include <charconv>
#include <cstdio>
#include <string_view>

#include "platform/message_sink.h"

namespace lumbra {

namespace {

// A family of ranged elements: the name contains one of its keys. The bounds
// are kept as the texts the protocol prints; the numbers are parsed from them
// so that text and number can never disagree.
struct LimitRow {
    // Unused places are null and are skipped by the search.
    const char* m_Keys[3];
    const char* m_Unit;
    const char* m_Min[kBoundVariants];
    const char* m_Max[kBoundVariants];
};

// Searched in this order, first hit wins: "dt.1" must reach the "dt" row
// without passing "t1", which it does not contain.
constexpr LimitRow kLimitRows[] = {
    {{"t1", nullptr, nullptr}, "°C"_w, {"66.55", "106.36"}, {"66.75", "106.56"}},
    {{"t2", nullptr, nullptr}, "°C"_w, {"64.55", "104.36"}, {"64.75", "104.56"}},
    {{"dt", nullptr, nullptr}, "°C"_w, {"1.97", "1.97"}, {"2.03", "2.03"}},
    {{"ta", nullptr, nullptr}, "°C"_w, {"65.55", "105.36"}, {"65.75", "105.56"}},
    {{"V1", nullptr, nullptr}, "м3"_w, {"63.99", "63.99"}, {"64.01", "64.01"}},
    {{"V2", "V3", nullptr}, "м3"_w, {"31.99", "31.99"}, {"32.01", "32.01"}},
    {{"M1", nullptr, nullptr}, "т"_w, {"62.66", "60.99"}, {"62.78", "61.11"}},
    {{"M2", nullptr, nullptr}, "т"_w, {"31.36", "30.54"}, {"31.42", "30.60"}},
    {{"M3", "Mг"_w, nullptr}, "т"_w, {"31.17", "31.17"}, {"31.23", "31.23"}},
    {{"Qо"_w, nullptr, nullptr}, "Гкал"_w, {"1.802", "3.031"}, {"1.858", "3.125"}},
    {{"Qг"_w, nullptr, nullptr}, "Гкал"_w, {"2.027", "2.027"}, {"2.031", "2.031"}},
    {{"P1", "P2", "P3"}, "кг/см2"_w, {"0.96", "15.96"}, {"1.04", "16.04"}},
    {{"DI", nullptr, nullptr}, "м3"_w, {"31.99", "31.99"}, {"32.01", "32.01"}},
};

// Matches a key anywhere in the name, with case significant, so a new row must not hold a key that
// also occurs in names meant for a later row.
const LimitRow* FindLimitRow(std::string_view name) {
    for (const LimitRow& row : kLimitRows) {
        for (const char* key : row.m_Keys) {
            if (key != nullptr && name.find(key) != std::string_view::npos) {
                return &row;
            }
        }
    }
    return nullptr;
}

// Yields 0.0 for an empty text, since from_chars then leaves the value alone; it ignores the
// locale, so the full stop always parses.
double ParseBound(std::string_view text) {
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Sets text and number together; "66.55" is stored as printed and as 66.55.
void SetBounds(CElement& element, int nVariant, const char* pMin, const char* pMax) {
    element.m_StrMin[nVariant] = pMin;
    element.m_StrMax[nVariant] = pMax;
    element.m_Min[nVariant] = ParseBound(pMin);
    element.m_Max[nVariant] = ParseBound(pMax);
}

}  // namespace

CElemGroup::CElemGroup() {
    FillLimits();
}

void CElemGroup::FillLimits() {
    m_LimitCount = kLimitElementCount;
    for (int i = 0; i < kSize; ++i) {
        CElement& element = m_Element[i];
        // The name has to be set first, because the list test and the row search below both read
        // it.
        element.m_Name = StrActElements[i];
        element.m_Value = 0.0;
        element.m_StrValue.clear();
        element.m_Unit.clear();
        element.m_Status.clear();
        element.m_Check = 0;
        element.m_InTolerance = 0;
        // Elements outside the list keep their bounds untouched, which are empty texts and 0.0
        // from construction unless someone sets them.
        if (!IsElementInList(element.m_Name, StrLimitElements, m_LimitCount)) {
            continue;
        }
        // For t1, variant 0 becomes 66.55 to 66.75 and variant 1 becomes 106.36 to 106.56.
        for (int v = 0; v < kBoundVariants; ++v) {
            const LimitRow* pRow = FindLimitRow(element.m_Name);
            if (pRow == nullptr) {
                char text[128];
                std::snprintf(text, sizeof text, "Найден необрабатываемый элемент данных - %s"_w,
                              element.m_Name.c_str());
                ShowMessage(text, MsgIcon::kInformation);
                // Empty texts make CatalogueRange report no range for this element.
                SetBounds(element, v, "", "");
                element.m_Unit.clear();
                continue;
            }
            SetBounds(element, v, pRow->m_Min[v], pRow->m_Max[v]);
            element.m_Unit = pRow->m_Unit;
        }
    }
}

}  // namespace lumbra
