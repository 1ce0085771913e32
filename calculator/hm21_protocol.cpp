/*
 * Turns requests to the calculator into finished frames and runs the settings read. A builder
 * records how its answer is to be judged, starts a frame, appends data if it is a write, and lets
 * Finish close and queue it in m_Commands. The kind fields hold one request at a time, so they
 * describe the latest one built, however many frames are queued. ReadSettings goes through the
 * engine instead, which calls the builders back for each conversation.
 */
#include "calculator/hm21_protocol.h"

#include <cstring>

#include "comm/crc16.h"
#include "comm/frame_envelope.h"
#include "platform/message_sink.h"
#include "platform/text.h"

namespace lumbra {

namespace {

// Two lead-in bytes, address, function, two register bytes and two quantity bytes; the header
// array in StartFrame has to match.
constexpr std::size_t kHeaderEnd = 8;
// The byte count of a write is one byte; the frame ends with the CRC.
constexpr int kMaxGroupDescriptors =
    static_cast<int>((kFrameSize - kHeaderEnd - 1 - kCrcSize) / ElementDescriptor::kWireSize);

// The property descriptors: bit 30 marks a property, the low byte names it.
// Seven unit texts of 7 bytes, then eight digit counts of 1 byte; the
// calculator wants 0x46 before 0x45.
constexpr uint32_t kPropertyBit = 0x40000000u;
// BuildPropGroup sends the numbers in table order. An entry missing from either table would
// compile and be sent as property 0.
constexpr uint8_t kUnitProps[kUnitRecCount] = {0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x35, 0x38};
constexpr uint8_t kDigitProps[kDigitRecCount] = {0x39, 0x3B, 0x3C, 0x3D, 0x42, 0x46, 0x45, 0x4C};
constexpr uint16_t kUnitPropWidth = 7;
constexpr uint16_t kDigitPropWidth = 1;

// Asked for instead of the properties to learn which properties format the
// calculator speaks.
constexpr ElementDescriptor kFormatProbe{0x80, 0};

}  // namespace

CHM21Protocol::CHM21Protocol() = default;

// Register and quantity go high byte first (0x3FFE as 3F FE), whereas descriptors and settings
// block numbers in the data section go low byte first.
CommandFrame CHM21Protocol::StartFrame(uint8_t function, uint16_t reg, uint16_t quantity) const {
    CommandFrame frame;
    const uint8_t header[kHeaderEnd] = {0xFF,
                                        0xFF,
                                        m_NetAddress,
                                        function,
                                        static_cast<uint8_t>(reg >> 8),
                                        static_cast<uint8_t>(reg & 0xFF),
                                        static_cast<uint8_t>(quantity >> 8),
                                        static_cast<uint8_t>(quantity & 0xFF)};
    std::memcpy(frame.m_Data, header, kHeaderEnd);
    frame.m_Length = kHeaderEnd;
    return frame;
}

// Does not check for room: the caller must keep n within what the frame has left, CRC included. Of
// the count only the low byte is sent, so 276 data bytes (46 descriptors) give 20.
void CHM21Protocol::AppendWrite(CommandFrame& frame, const uint8_t* pData, std::size_t n) const {
    // The calculator takes the byte count as one byte, whatever the length.
    frame.m_Data[frame.m_Length++] = static_cast<uint8_t>(n & 0xFF);
    // memcpy must not be handed a null pointer, even for zero bytes.
    if (n > 0) {
        std::memcpy(frame.m_Data + frame.m_Length, pData, n);
    }
    frame.m_Length += static_cast<uint32_t>(n);
}

// Has to be the last step on a frame, since the CRC is placed at the current length and anything
// appended later would follow it.
void CHM21Protocol::Finish(CommandFrame& frame) {
    PutCrc16(frame.m_Data, kRequestLeadIn, frame.m_Length);
    frame.m_Length += kCrcSize;
    m_Commands.Add(frame);
}

// Leaves m_DataType and the queue alone, so data requests can be chained and a read keeps the type
// chosen earlier.
void CHM21Protocol::SetKinds(int nRequest, int nOpc) {
    m_RequestKind = nRequest;
    m_OpcKind = nOpc;
}

int CHM21Protocol::BuildReadModel() {
    m_Commands.RemoveAll();
    // m_OpcKind keeps its old value, as the model branch of the analysis does not look at it.
    m_RequestKind = kRequestModel;
    CommandFrame frame = StartFrame(kFuncRead, kRegModel, 0);
    Finish(frame);
    return 1;
}

int CHM21Protocol::BuildPoverka(int mode, const uint8_t date[4], int minute, int second) {
    m_Commands.RemoveAll();
    m_RequestKind = kRequestPoverka;
    const uint8_t data[7] = {static_cast<uint8_t>(mode),
                             date[0],
                             date[1],
                             date[2],
                             date[3],
                             static_cast<uint8_t>(minute),
                             static_cast<uint8_t>(second)};
    CommandFrame frame = StartFrame(kFuncWrite, kRegPoverka, 0);
    AppendWrite(frame, data, sizeof data);
    Finish(frame);
    return 1;
}

// m_DataType stays set after this call and tells the analysis how to decode the data read that
// follows.
int CHM21Protocol::BuildSelectType(int t) {
    SetKinds(kRequestData, kOpcSelectType);
    m_DataType = t;
    const uint8_t data[2] = {static_cast<uint8_t>(t), 0};
    CommandFrame frame = StartFrame(kFuncWrite, kRegSelectType, 1);
    AppendWrite(frame, data, sizeof data);
    Finish(frame);
    return 1;
}

int CHM21Protocol::BuildWriteGroup(const ElementDescriptor* pDescr, int n) {
    // Checked before anything is changed, so a refused group leaves the kinds and the queue as
    // they were. Zero descriptors are accepted and write an empty group.
    if (n < 0 || n > kMaxGroupDescriptors || (n > 0 && pDescr == nullptr)) {
        ShowMessage("Ошибка выполнения BuildWriteGroup()!"_w, MsgIcon::kError);
        return 0;
    }
    SetKinds(kRequestData, kOpcWriteGroup);
    uint8_t data[kFrameSize];
    std::size_t size = 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t code = pDescr[i].m_Code;
        const uint16_t width = pDescr[i].m_Width;
        const uint8_t wire[ElementDescriptor::kWireSize] = {
            static_cast<uint8_t>(code),       static_cast<uint8_t>(code >> 8),
            static_cast<uint8_t>(code >> 16), static_cast<uint8_t>(code >> 24),
            static_cast<uint8_t>(width),      static_cast<uint8_t>(width >> 8)};
        // Code 0x4000002C with width 7 goes out as 2C 00 00 40 07 00.
        std::memcpy(data + size, wire, sizeof wire);
        size += sizeof wire;
    }
    CommandFrame frame = StartFrame(kFuncWrite, kRegWriteGroup, 0);
    AppendWrite(frame, data, size);
    Finish(frame);
    return 1;
}

int CHM21Protocol::BuildPropGroup() {
    ElementDescriptor props[kUnitRecCount + kDigitRecCount];
    int n = 0;
    for (uint8_t number : kUnitProps) {
        props[n++] = {kPropertyBit | number, kUnitPropWidth};
    }
    for (uint8_t number : kDigitProps) {
        props[n++] = {kPropertyBit | number, kDigitPropWidth};
    }
    // Set before the write so that an exception to it is reported by the first test in
    // AnalizeOPCAnswer.
    m_DataType = kDataTypeProps;
    return BuildWriteGroup(props, n);
}

// Only writes the probe group. The format reaches m_PropFormat from a following properties read
// analysed with m_NoAnalysis set.
int CHM21Protocol::BuildFormatProbe() {
    m_DataType = kDataTypeProps;
    return BuildWriteGroup(&kFormatProbe, 1);
}

// Rebuilds m_ActList from m_Descr in slot order, so the list mirrors the group as it was last
// written. With no descriptors filled in, an empty group is written.
int CHM21Protocol::BuildWriteActive() {
    m_ActList.clear();
    for (const ElementDescriptor& descr : m_Descr) {
        // The fault flags are reported by the group read but cannot be read
        // as values.
        if (!descr.IsEmpty() && !IsFaultFlagType(descr.Type())) {
            m_ActList.push_back(descr);
        }
    }
    return BuildWriteGroup(m_ActList.data(), static_cast<int>(m_ActList.size()));
}

int CHM21Protocol::BuildReadData() {
    SetKinds(kRequestData, kOpcReadData);
    CommandFrame frame = StartFrame(kFuncRead, kRegReadData, 0);
    Finish(frame);
    return 1;
}

int CHM21Protocol::BuildReadType(int t) {
    m_DataType = t;
    return BuildReadData();
}

int CHM21Protocol::BuildReadProps() {
    return BuildReadType(kDataTypeProps);
}

int CHM21Protocol::BuildReadGroup() {
    SetKinds(kRequestData, kOpcReadGroup);
    CommandFrame frame = StartFrame(kFuncRead, kRegReadGroup, 0);
    Finish(frame);
    return 1;
}

// date must hold four bytes in the layout of m_ArchDate. The refusal message prints m_ArchDate,
// not this argument, so the two should agree.
int CHM21Protocol::BuildWriteDate(const uint8_t date[4]) {
    SetKinds(kRequestData, kOpcWriteDate);
    CommandFrame frame = StartFrame(kFuncWrite, kRegWriteDate, 0);
    AppendWrite(frame, date, 4);
    Finish(frame);
    return 1;
}

// Block 3 gives 1323, or 0x052B, sent as 2B 05.
int CHM21Protocol::BuildSettingsBlock(int i) {
    m_Commands.RemoveAll();
    m_RequestKind = kRequestSettingsBlock;
    const int block = kSettingsBlockBase + i;
    const uint8_t data[2] = {static_cast<uint8_t>(block & 0xFF),
                             static_cast<uint8_t>((block >> 8) & 0xFF)};
    CommandFrame frame = StartFrame(kFuncWrite, kRegSettingsBlock, 2);
    AppendWrite(frame, data, sizeof data);
    Finish(frame);
    return 1;
}

int CHM21Protocol::BuildReadSettings() {
    m_Commands.RemoveAll();
    m_RequestKind = kRequestReadSettings;
    CommandFrame frame = StartFrame(kFuncRead, kRegReadSettings, kSettingsBlockSize);
    Finish(frame);
    return 1;
}

void CHM21Protocol::SetArchDate(int nDay, int nMonth, int nYear, int nHour) {
    m_ArchDate[0] = static_cast<uint8_t>(nDay);
    m_ArchDate[1] = static_cast<uint8_t>(nMonth);
    // For 2024 the sum is 2072, which leaves 24 once reduced to a byte.
    m_ArchDate[2] = static_cast<uint8_t>(nYear + 48);
    m_ArchDate[3] = static_cast<uint8_t>(nHour);
}

int CHM21Protocol::ReadSettings(IHM21Engine* pEngine) {
    if (pEngine == nullptr) {
        ShowMessage("Ошибка выполнения ReadSettings()!"_w, MsgIcon::kError);
        return 0;
    }
    // Clears m_pEngine on every way out, exceptions included, so no pointer to the caller's engine
    // is left behind.
    struct EngineScope {
        CHM21Protocol& m_Protocol;
        ~EngineScope() { m_Protocol.m_pEngine = nullptr; }
    } scope{*this};
    m_pEngine = pEngine;
    pEngine->SetStatusText("Получение настроек HM21"_w);
    // After a failure halfway, the blocks not reached hold zeros rather than settings from an
    // earlier read.
    std::memset(m_Settings, 0, sizeof m_Settings);
    for (int i = 0; i < kSettingsBlocks; ++i) {
        // The analysis of the read answer copies into the block this names, so it must be set
        // before the exchange.
        m_SettingsBlock = i;
        // A refused selection skips the read, which would otherwise store some other block's bytes
        // under this index.
        if (pEngine->TalkToHM21([&] { return BuildSettingsBlock(i); }) == 0 ||
            pEngine->TalkToHM21([&] { return BuildReadSettings(); }) == 0) {
            return 0;
        }
    }
    return 1;
}

}  // namespace lumbra
