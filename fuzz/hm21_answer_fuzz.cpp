// Fuzz target: the heat calculator's answer analysis, fed whole received
// blocks after the request they answer.
//
// The input is a conversation with the calculator, one step after another. A
// step is a request byte (the builder in the low seven bits, see Request;
// bit 7 sets m_NoAnalysis for this request, as the run does for the answers
// it takes unread), the builder's argument bytes, then the blocks received for
// it. A block is a flag byte (bit 0: append the block's CRC, so that a mutated
// answer still passes the acceptance test), its length as 16 bits, low byte
// first, and its bytes. A block that fails the acceptance test is dropped as
// the exchange drops it, and the next block answers the same request; the
// first that passes goes to the analysis and ends the step. The protocol keeps
// its state from step to step, so that a group read, the active group written
// and the properties read prepare the value read that follows, as in a run.
//
// Rules beyond "no crash": every request built carries a good CRC; a refused
// answer (0) has shown exactly one message and an accepted one (1) none; and
// the analysis never reads past the bytes received: each conversation runs
// twice, the second time with the rest of the receive buffer filled with
// other bytes, and both runs must end alike.

#include <cstring>
#include <memory>
#include <string>

#include "calculator/hm21_protocol.h"
#include "comm/com_port.h"
#include "comm/crc16.h"
#include "comm/frame_envelope.h"
#include "fuzz/fuzz_input.h"
#include "platform/message_sink.h"

namespace lumbra::fuzz {
namespace {

enum Request : uint8_t {
    kModel,          // no arguments
    kPoverka,        // mode, day, month, year byte, hour, minute, second
    kSelectType,     // type
    kPropGroup,      // no arguments
    kFormatProbe,    // no arguments
    kWriteActive,    // no arguments
    kReadData,       // no arguments: the type selected last
    kReadType,       // type
    kReadProps,      // no arguments
    kReadGroup,      // no arguments
    kWriteDate,      // day, month, year byte, hour
    kSettingsBlock,  // block number (low four bits)
    kReadSettings,   // no arguments: the block selected last
    kRequestCount
};

constexpr uint8_t kNoAnalysisBit = 0x80;
constexpr uint8_t kSealBit = 0x01;

CMessageRecorder& Recorder() {
    static CMessageRecorder recorder;
    static CScopedMessageSink installed(recorder);
    return recorder;
}

CComPort& Port() {
    static CComPort port;
    return port;
}

void TakeDate(CHM21Protocol& p, CInput& in) {
    for (uint8_t& b : p.m_ArchDate) {
        b = in.Byte();
    }
}

int Build(CHM21Protocol& p, Request request, CInput& in) {
    switch (request) {
        case kModel:
            return p.BuildReadModel();
        case kPoverka: {
            const int mode = in.Byte();
            TakeDate(p, in);
            const int minute = in.Byte();
            return p.BuildPoverka(mode, p.m_ArchDate, minute, in.Byte());
        }
        case kSelectType:
            return p.BuildSelectType(in.Byte());
        case kPropGroup:
            return p.BuildPropGroup();
        case kFormatProbe:
            return p.BuildFormatProbe();
        case kWriteActive:
            return p.BuildWriteActive();
        case kReadData:
            return p.BuildReadData();
        case kReadType:
            return p.BuildReadType(in.Byte());
        case kReadProps:
            return p.BuildReadProps();
        case kReadGroup:
            return p.BuildReadGroup();
        case kWriteDate:
            TakeDate(p, in);
            return p.BuildWriteDate(p.m_ArchDate);
        case kSettingsBlock:
            // As ReadSettings does: the block chosen is the one the next
            // settings answer fills.
            p.m_SettingsBlock = in.Byte() & 0x0F;
            return p.BuildSettingsBlock(p.m_SettingsBlock);
        case kReadSettings:
        case kRequestCount:
            break;
    }
    return p.BuildReadSettings();
}

// The one place that knows how a received block reaches the analysis: the
// read thread's acceptance test and the exchange's test that the block
// answers the request, then the port's receive fields, which
// AnalizeHM21Answer reads. A fill of 0..255 first overwrites what earlier
// blocks left in the buffer. Returns -1 for a block the tests refuse.
int Deliver(CHM21Protocol& p, const uint8_t* pBlock, std::size_t nCount, int nFill) {
    CComPort& port = Port();
    if (nFill >= 0) {
        std::memset(port.m_RxBuffer, nFill, sizeof port.m_RxBuffer);
    }
    std::memcpy(port.m_RxBuffer, pBlock, nCount);
    port.m_RxLength = static_cast<uint32_t>(nCount);
    port.m_BadFrame = HasGoodCrc16(port.m_RxBuffer, nCount) ? 0 : 1;
    if (port.m_BadFrame != 0 || !IsAnswerTo(p.m_Commands.GetAt(0), pBlock, nCount)) {
        return -1;
    }
    return p.AnalizeHM21Answer();
}

void CheckRequest(const CHM21Protocol& p, int nBuilt) {
    FUZZ_CHECK(nBuilt == 1);
    FUZZ_CHECK(p.m_Commands.GetSize() == 1);
    const CommandFrame& frame = p.m_Commands.GetAt(0);
    FUZZ_CHECK(frame.m_Length >= 10 && frame.m_Length <= kFrameSize);
    FUZZ_CHECK(frame.m_Data[0] == 0xFF && frame.m_Data[1] == 0xFF);
    FUZZ_CHECK(HasGoodCrc16(frame.m_Data + kRequestLeadIn, frame.m_Length - kRequestLeadIn));
}

template <typename T, std::size_t N>
bool SameBytes(const T (&a)[N], const T (&b)[N]) {
    return std::memcmp(a, b, sizeof a) == 0;
}

// Everything the analysis writes is the same in both.
bool SameState(const CHM21Protocol& a, const CHM21Protocol& b) {
    if (a.m_Model != b.m_Model || a.m_PropFormat != b.m_PropFormat ||
        !SameBytes(a.m_Settings, b.m_Settings) || a.m_UnitRecs.size() != b.m_UnitRecs.size() ||
        a.m_DigitRecs.size() != b.m_DigitRecs.size() ||
        a.m_UnitTexts.size() != b.m_UnitTexts.size()) {
        return false;
    }
    for (int i = 0; i < kSlotCount; ++i) {
        const ElementDescriptor& da = a.m_Descr[i];
        const ElementDescriptor& db = b.m_Descr[i];
        const ElementValue& va = a.m_SlotProps[i];
        const ElementValue& vb = b.m_SlotProps[i];
        if (da.m_Code != db.m_Code || da.m_Width != db.m_Width || va.m_Unit != vb.m_Unit ||
            va.m_Digits != vb.m_Digits) {
            return false;
        }
    }
    for (std::size_t i = 0; i < a.m_UnitRecs.size(); ++i) {
        if (!SameBytes(a.m_UnitRecs[i].m_Text, b.m_UnitRecs[i].m_Text) ||
            !SameBytes(a.m_UnitRecs[i].m_Status, b.m_UnitRecs[i].m_Status)) {
            return false;
        }
    }
    for (std::size_t i = 0; i < a.m_DigitRecs.size(); ++i) {
        if (a.m_DigitRecs[i].m_Digits != b.m_DigitRecs[i].m_Digits ||
            !SameBytes(a.m_DigitRecs[i].m_Status, b.m_DigitRecs[i].m_Status)) {
            return false;
        }
    }
    for (std::size_t i = 0; i < a.m_UnitTexts.size(); ++i) {
        if (a.m_UnitTexts[i].m_Text != b.m_UnitTexts[i].m_Text ||
            !SameBytes(a.m_UnitTexts[i].m_Status, b.m_UnitTexts[i].m_Status)) {
            return false;
        }
    }
    for (int i = 0; i < CElemGroup::kSize; ++i) {
        const CElement& ea = a.m_Elements.m_Element[i];
        const CElement& eb = b.m_Elements.m_Element[i];
        // Compared bit for bit: a value may be a NaN read from the answer.
        if (ea.m_StrValue != eb.m_StrValue || ea.m_Unit != eb.m_Unit ||
            ea.m_Status != eb.m_Status ||
            std::memcmp(&ea.m_Value, &eb.m_Value, sizeof ea.m_Value) != 0) {
            return false;
        }
    }
    return true;
}

struct Conversation {
    std::unique_ptr<CHM21Protocol> m_pProtocol = std::make_unique<CHM21Protocol>();
    std::string m_Transcript;  // each analysis: its result and its messages
};

// Runs the whole conversation on a fresh protocol object.
void Converse(const uint8_t* pData, std::size_t nSize, int nFill, Conversation& c) {
    CMessageRecorder& recorder = Recorder();
    CHM21Protocol& p = *c.m_pProtocol;
    p.m_pPort = &Port();
    p.m_NetAddress = 1;
    p.SetGroupSettleMs(0);
    CInput in(pData, nSize);
    std::string& transcript = c.m_Transcript;
    while (!in.AtEnd()) {
        const uint8_t op = in.Byte();
        p.m_NoAnalysis = (op & kNoAnalysisBit) != 0 ? 1 : 0;
        p.m_Commands.RemoveAll();
        recorder.Clear();
        const auto request = static_cast<Request>((op & ~kNoAnalysisBit) % kRequestCount);
        CheckRequest(p, Build(p, request, in));
        Port().ClearRxBuffer();
        while (!in.AtEnd()) {
            const bool bSeal = (in.Byte() & kSealBit) != 0;
            const std::size_t room = CComPort::kBufferSize - (bSeal ? kCrcSize : 0);
            const std::string_view bytes = in.Take(std::min<std::size_t>(in.Word(), room));
            uint8_t block[CComPort::kBufferSize];
            std::memcpy(block, bytes.data(), bytes.size());
            std::size_t count = bytes.size();
            if (bSeal) {
                PutCrc16(block, 0, count);
                count += kCrcSize;
            }
            const int result = Deliver(p, block, count, nFill);
            if (result < 0) {
                continue;
            }
            const std::vector<std::string> texts = recorder.Texts();
            FUZZ_CHECK(result == 0 || result == 1);
            FUZZ_CHECK(texts.size() == (result == 0 ? 1u : 0u));
            transcript += static_cast<char>('0' + result);
            for (const std::string& text : texts) {
                transcript += text + '\n';
            }
            break;
        }
    }
    recorder.Clear();
}

}  // namespace
}  // namespace lumbra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t nSize) {
    using namespace lumbra::fuzz;
    Conversation asLeft;
    Conversation overwritten;
    Converse(pData, nSize, -1, asLeft);
    Converse(pData, nSize, 0xA5, overwritten);
    FUZZ_CHECK(asLeft.m_Transcript == overwritten.m_Transcript);
    FUZZ_CHECK(SameState(*asLeft.m_pProtocol, *overwritten.m_pProtocol));
    return 0;
}
