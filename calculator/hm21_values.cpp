// The element analyses: the group read (descriptors to slots), the properties
// read (units and decimal digits by slot) and the value read (numbers, value
// texts, units and statuses into the element group).

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <span>
#include <thread>

#include "calculator/hm21_protocol.h"
#include "calculator/prop_maps.h"
#include "calculator/value_text.h"
#include "platform/message_sink.h"
#include "platform/text.h"

namespace lumbra {

namespace {

// Reads a data section front to back and never past its end.
class CSectionReader {
  public:
    explicit CSectionReader(std::span<const uint8_t> section) : m_Section(section) {}

    bool Has(std::size_t n) const { return n <= m_Section.size() - m_nPos; }
    const uint8_t* Take(std::size_t n) {
        const uint8_t* p = m_Section.data() + m_nPos;
        m_nPos += n;
        return p;
    }
    uint16_t Take16() {
        const uint8_t* p = Take(2);
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }

  private:
    std::span<const uint8_t> m_Section;
    std::size_t m_nPos = 0;
};

ElementDescriptor ReadDescriptor(const uint8_t* p) {
    ElementDescriptor d;
    d.m_Code = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    d.m_Width = static_cast<uint16_t>(p[4] | (p[5] << 8));
    return d;
}

std::string CodeStatus(const char* pFormat, const char* pUnknown, uint8_t status2) {
    if (status2 == 0xFF) {
        return pUnknown;
    }
    char text[96];
    std::snprintf(text, sizeof text, pFormat, status2);
    return text;
}

// The status text of an element from its two status bytes; false leaves the
// record's status as it was.
bool StatusText(uint8_t status1, uint8_t status2, std::string& text) {
    switch (status1) {
        case 0xC0:
            text = "Ok!";
            return true;
        case 0x00:
        case 0x0C:
            text = CodeStatus("Нет значения! Код=%d"_w, "Нет значения! ?"_w, status2);
            return true;
        case 0x40:
        case 0x50:
            text = CodeStatus("Есть НС! Код=%d"_w, "Есть НС! ?"_w, status2);
            return true;
        case 0x04:
            text = kStatusAbsent;
            return true;
        default:
            return false;
    }
}

double ValueOfText(const std::string& text) {
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

int CHM21Protocol::AnalizeReadGroupActElem(const AnswerBlock& answer) {
    for (ElementDescriptor& descr : m_Descr) {
        descr = ElementDescriptor{};
    }
    const std::size_t n = answer.Count();
    // A count that is no multiple of 6, or one that the answer does not
    // carry, is the same fault: the section is not what it claims.
    if (n % ElementDescriptor::kWireSize != 0 || !answer.Carries(n)) {
        ShowMessage("Неожиданная длина секции данных!AnalizeReadGroupActElem()"_w,
                    MsgIcon::kInformation);
        return 0;
    }
    CSectionReader reader(answer.Data(n));
    for (std::size_t i = 0; i < n / ElementDescriptor::kWireSize; ++i) {
        const ElementDescriptor descr = ReadDescriptor(reader.Take(ElementDescriptor::kWireSize));
        const int slot = SlotOfType(descr.Type());
        if (slot < 0) {
            return RefuseUnhandledType(descr.Type());
        }
        m_Descr[slot] = descr;
    }
    if (m_GroupSettleMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(m_GroupSettleMs));
    }
    return 1;
}

int CHM21Protocol::AnalizeReadDataByGroupForProp(const AnswerBlock& answer) {
    auto refuse = [] {
        ShowMessage("Неожиданная длина секции данных!AnalizeReadDataByGroupForProp()"_w,
                    MsgIcon::kInformation);
        return 0;
    };
    const std::size_t n = answer.Count();
    const bool bFixed = m_PropFormat < 1;
    if ((bFixed && n != kFixedPropsLength) || !answer.Carries(n)) {
        return refuse();
    }
    m_UnitRecs.clear();
    m_DigitRecs.clear();
    m_UnitTexts.clear();
    // The variable format has no length of its own to test; its records must
    // still lie within the section the answer claims and carries.
    CSectionReader reader(answer.Data(n));
    for (int u = 0; u < kUnitRecCount; ++u) {
        if (bFixed) {
            UnitRec rec;
            const uint8_t* p = reader.Take(UnitRec::kWireSize);
            std::memcpy(rec.m_Text, p, UnitRec::kTextBytes);
            std::memcpy(rec.m_Status, p + UnitRec::kTextBytes, 2);
            m_UnitRecs.push_back(rec);
            continue;
        }
        if (!reader.Has(2)) {
            return refuse();
        }
        const std::size_t length = reader.Take16();
        if (!reader.Has(length + 2)) {
            return refuse();
        }
        UnitText unit;
        unit.m_Text.assign(reinterpret_cast<const char*>(reader.Take(length)), length);
        std::memcpy(unit.m_Status, reader.Take(2), 2);
        m_UnitTexts.push_back(std::move(unit));
    }
    for (int d = 0; d < kDigitRecCount; ++d) {
        if (!reader.Has(DigitRec::kWireSize)) {
            return refuse();
        }
        const uint8_t* p = reader.Take(DigitRec::kWireSize);
        m_DigitRecs.push_back(DigitRec{p[0], {p[1], p[2]}});
    }
    for (UnitRec& rec : m_UnitRecs) {
        const std::string clean =
            CleanUnitText({reinterpret_cast<const char*>(rec.m_Text), UnitRec::kTextBytes});
        std::memset(rec.m_Text, 0, UnitRec::kTextBytes);
        std::memcpy(rec.m_Text, clean.data(), clean.size());
    }
    for (UnitText& unit : m_UnitTexts) {
        unit.m_Text = CleanUnitText(unit.m_Text);
    }
    ApplyProps();
    return 1;
}

void CHM21Protocol::ApplyProps() {
    for (ElementValue& props : m_SlotProps) {
        props = ElementValue{};
    }
    for (int u = 0; u < kUnitRecCount; ++u) {
        std::string unit;
        if (m_PropFormat < 1) {
            const char* p = reinterpret_cast<const char*>(m_UnitRecs[u].m_Text);
            unit.assign(p, strnlen(p, UnitRec::kTextBytes));
        } else {
            unit = m_UnitTexts[u].m_Text;
        }
        const PropSlotRow& row = PropUnitMap[u];
        for (int k = 0; k < row.m_Count; ++k) {
            m_SlotProps[row.m_Slots[k]].m_Unit = unit;
        }
    }
    for (int d = 0; d < kDigitRecCount; ++d) {
        const PropSlotRow& row = PropDigitMap[d];
        for (int k = 0; k < row.m_Count; ++k) {
            m_SlotProps[row.m_Slots[k]].m_Digits = m_DigitRecs[d].m_Digits;
        }
    }
}

int CHM21Protocol::DecodeValues(const AnswerBlock& answer) {
    if (answer.IsException()) {
        ShowMessage(ExceptionBoxText(answer, false), MsgIcon::kError);
        return 0;
    }
    m_Elements.FillLimits();
    std::size_t expected = 0;
    for (const ElementDescriptor& descr : m_ActList) {
        expected += descr.m_Width + 2u;
    }
    // The count is one byte; an answer that claims the right count but does
    // not carry the bytes is refused the same way.
    if (answer.Count() != expected || !answer.Carries(expected)) {
        char text[128];
        std::snprintf(text, sizeof text, "Неожиданная длина (%d) секции данных!"_w,
                      static_cast<int>(expected));
        ShowMessage(text, MsgIcon::kInformation);
        return 0;
    }
    CSectionReader reader(answer.Data(expected));
    for (const ElementDescriptor& descr : m_ActList) {
        const int slot = SlotOfType(descr.Type());
        if (slot < 0) {
            return RefuseUnhandledType(descr.Type());
        }
        ElementValue value = m_SlotProps[slot];
        std::memset(value.m_Value, 0, sizeof value.m_Value);
        const uint8_t* p = reader.Take(descr.m_Width);
        if (descr.m_Width <= ElementValue::kValueBytes) {
            std::memcpy(value.m_Value, p, descr.m_Width);
        }
        const uint8_t* pStatus = reader.Take(2);
        value.m_Status1 = pStatus[0];
        value.m_Status2 = pStatus[1];
        value.m_Width = static_cast<uint8_t>(std::min<unsigned>(descr.m_Width, 0xFF));
        StoreValue(slot, descr, value);
    }
    return 1;
}

void CHM21Protocol::StoreValue(int nSlot, const ElementDescriptor& descr,
                               const ElementValue& value) {
    CElement& element = m_Elements.m_Element[nSlot];
    element.m_Unit = value.m_Unit;
    if (descr.m_Width > ElementValue::kValueBytes) {
        // Wider values have no rendering; the element is kept out of the
        // check's way as visibly unread, and the rest of the answer still
        // decodes, since its bytes were skipped by their width.
        char text[128];
        std::snprintf(text, sizeof text, "Ширина значения %d байт не поддерживается!"_w,
                      static_cast<int>(descr.m_Width));
        element.m_Value = 0.0;
        element.m_StrValue.clear();
        element.m_Status = text;
        return;
    }
    element.m_StrValue =
        RenderValueText(value.m_Value, value.m_Width, value.m_Digits, descr.Type());
    element.m_Value = ValueOfText(element.m_StrValue);
    std::string status;
    if (StatusText(value.m_Status1, value.m_Status2, status)) {
        element.m_Status = status;
    }
}

}  // namespace lumbra
