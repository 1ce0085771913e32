#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "calculator/element_descriptor.h"
#include "calculator/element_value.h"
#include "calculator/hm21_answer.h"
#include "calculator/hm21_engine.h"
#include "calculator/prop_records.h"
#include "catalogue/elem_group.h"
#include "comm/com_port.h"
#include "comm/command_frame.h"
#include "comm/exchange.h"

// The HM21 heat calculator's protocol: Modbus-RTU framing in which a handful
// of registers at the top of the register space (0x3FF2..0x3FFF) act as
// commands. A reader selects a data type, writes a group of element
// descriptors, and a read of the data register then returns exactly those
// elements.
//
// CHM21Protocol builds each request into m_Commands and records in three kind
// fields which analysis its answer needs; it never touches the line. The
// exchange hands every answer that passed the CRC test to AnalizeHM21Answer,
// which reads it from m_pPort's receive buffer. The analysis itself reads the
// block it is given (AnswerBlock: never past the bytes received); the entry
// points without an argument hand it the port's m_RxBuffer and m_RxLength.

namespace lumbra {

// Command registers.
inline constexpr uint16_t kRegPoverka = 0x3FF2;
inline constexpr uint16_t kRegSettingsBlock = 0x3FF7;
inline constexpr uint16_t kRegReadSettings = 0x3FF8;
inline constexpr uint16_t kRegModel = 0x3FF9;
inline constexpr uint16_t kRegWriteDate = 0x3FFB;
inline constexpr uint16_t kRegReadGroup = 0x3FFC;
inline constexpr uint16_t kRegSelectType = 0x3FFD;
inline constexpr uint16_t kRegReadData = 0x3FFE;
inline constexpr uint16_t kRegWriteGroup = 0x3FFF;

inline constexpr uint8_t kFuncRead = 0x03;
inline constexpr uint8_t kFuncWrite = 0x10;

// m_RequestKind
enum HM21RequestKind : int {
    kRequestModel = 0,
    kRequestPoverka = 1,
    kRequestData = 2,
    kRequestSettingsBlock = 4,
    kRequestReadSettings = 5,
};

// m_OpcKind, for data requests
enum HM21OpcKind : int {
    kOpcSelectType = 0,
    kOpcWriteGroup = 1,
    kOpcReadData = 2,
    kOpcReadGroup = 3,
    kOpcWriteDate = 4,
};

// m_DataType: 0..5 are value types (4 the current values), 6 the element
// properties.
inline constexpr int kDataTypeCurrent = 4;
inline constexpr int kDataTypeProps = 6;
inline constexpr bool IsValueType(int nType) {
    return nType >= 0 && nType < kDataTypeProps;
}

// The modes of the verification command (BuildPoverka).
inline constexpr int kPoverkaStart = 2;
inline constexpr int kPoverkaEnd = 3;

inline constexpr int kSettingsSize = 1024;
inline constexpr int kSettingsBlockSize = 128;
inline constexpr int kSettingsBlocks = 8;
// The settings block i is chosen by writing 1320 + i.
inline constexpr int kSettingsBlockBase = 1320;
// The answer byte that tells the properties format after the format probe.
inline constexpr int kPropFormatByte = 64;
// The answer byte that holds the model number.
inline constexpr int kModelByte = 18;
// Data section of a fixed-format properties answer: 7 x 9 + 8 x 3 bytes.
inline constexpr int kFixedPropsLength =
    kUnitRecCount * UnitRec::kWireSize + kDigitRecCount * DigitRec::kWireSize;

class CHM21Protocol : public IAnswerAnalysis {
  public:
    // The calculator needs a moment after reporting its group before it takes
    // the next command.
    static constexpr uint32_t kGroupSettleMs = 200;

    CHM21Protocol();
    ~CHM21Protocol() override = default;
    CHM21Protocol(const CHM21Protocol&) = delete;
    CHM21Protocol& operator=(const CHM21Protocol&) = delete;

    // Builders. Those that empty m_Commands first: BuildReadModel,
    // BuildPoverka, BuildSettingsBlock, BuildReadSettings. The others append
    // one frame. Each returns 1; BuildWriteGroup returns 0 after
    // "Ошибка выполнения BuildWriteGroup()!" when the group does not fit a
    // frame.
    int BuildReadModel();
    int BuildPoverka(int mode, const uint8_t date[4], int minute, int second);
    int BuildSelectType(int t);
    int BuildWriteGroup(const ElementDescriptor* pDescr, int n);
    int BuildPropGroup();
    int BuildFormatProbe();
    int BuildWriteActive();
    int BuildReadData();
    int BuildReadType(int t);
    int BuildReadProps();
    int BuildReadGroup();
    int BuildWriteDate(const uint8_t date[4]);
    int BuildSettingsBlock(int i);
    int BuildReadSettings();

    // Reads the 8 settings blocks into m_Settings through the engine's line
    // and exchange. 1, or 0 at the first failure (whose message was shown).
    int ReadSettings(IHM21Engine* pEngine);

    // Answer analysis: 1 accepts, 0 refuses after its message. A span is the
    // block as received, its CRC included.
    int AnalizeHM21Answer() override;
    int AnalizeHM21Answer(std::span<const uint8_t> received);
    int AnalizeOPCAnswer(const AnswerBlock& answer);
    int DecodeErrorCode(const AnswerBlock& answer);
    int AnalizeReadGroupActElem(const AnswerBlock& answer);
    int AnalizeReadDataByGroupForProp(const AnswerBlock& answer);
    int DecodeValues(const AnswerBlock& answer);

    // Fills m_ArchDate from a local date and hour: day, month, the year as
    // (year + 48) reduced to a byte (year - 2000 for 2000..2255), hour.
    void SetArchDate(int nDay, int nMonth, int nYear, int nHour);

    // Tests shorten the calculator's settle time.
    void SetGroupSettleMs(uint32_t n) { m_GroupSettleMs = n; }

    CComPort* m_pPort = nullptr;
    uint8_t m_NetAddress = 0;
    CommandArray m_Commands;
    int32_t m_RequestKind = kRequestModel;
    int32_t m_Model = 0;
    int32_t m_PropFormat = 0;
    int32_t m_OpcKind = kOpcSelectType;
    int32_t m_DataType = kDataTypeProps;
    std::vector<UnitRec> m_UnitRecs;
    std::vector<DigitRec> m_DigitRecs;
    std::vector<ElementDescriptor> m_ActList;
    std::vector<UnitText> m_UnitTexts;
    ElementValue m_SlotProps[kSlotCount];
    ElementDescriptor m_Descr[kSlotCount];  // all empty until the first group read
    int32_t m_NoAnalysis = 0;
    uint8_t m_ArchDate[4] = {0, 0, 0, 0};  // day, month, year - 2000, hour
    CElemGroup m_Elements;
    int32_t m_SettingsBlock = 0;
    IHM21Engine* m_pEngine = nullptr;
    uint8_t m_Settings[kSettingsSize] = {};

  private:
    // A frame of the request envelope: lead-in, address, function, register,
    // quantity, then (for a write) the byte count and data; the CRC is added
    // by Finish.
    CommandFrame StartFrame(uint8_t function, uint16_t reg, uint16_t quantity) const;
    void AppendWrite(CommandFrame& frame, const uint8_t* pData, std::size_t n) const;
    void Finish(CommandFrame& frame);
    void SetKinds(int nRequest, int nOpc);

    // The block the port received last (empty without a port).
    std::span<const uint8_t> Received() const;
    // The code text, the explanation of the code (the date write explains
    // code 5, a value read does not) and CR LF.
    std::string ExceptionBoxText(const AnswerBlock& answer, bool bDateWrite) const;
    int RefuseUnhandledType(uint8_t type) const;
    void ApplyProps();
    void StoreValue(int nSlot, const ElementDescriptor& descr, const ElementValue& value);

    uint32_t m_GroupSettleMs = kGroupSettleMs;
};

}  // namespace lumbra
