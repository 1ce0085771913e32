/*
 * Simulates the calculator's side of the serial line: bytes go in through Feed and come out as
 * events holding requests, notes and answers. Feed cuts whole frames out of the pending bytes,
 * TakeFrame checks the address and applies scenario faults, and Answer builds the reply. Writes
 * leave state behind that later reads depend on: the settings block, the selected type, the
 * descriptor group, the date and the archive. A data read therefore makes sense only after the
 * group and type have been written, and, for archive values, a date that has an archive record.
 */
#include "sim/hm21_device.h"

#include <cmath>
#include <cstring>
#include <string>

#include "sim/sim_crc.h"

namespace lumbra {
namespace {

constexpr uint8_t kRead = 0x03;
constexpr uint8_t kWrite = 0x10;

constexpr uint16_t kRegPoverka = 0x3FF2;
constexpr uint16_t kRegSettingsBlock = 0x3FF7;
constexpr uint16_t kRegSettingsRead = 0x3FF8;
constexpr uint16_t kRegModel = 0x3FF9;
constexpr uint16_t kRegDate = 0x3FFB;
constexpr uint16_t kRegReadGroup = 0x3FFC;
constexpr uint16_t kRegSelectType = 0x3FFD;
constexpr uint16_t kRegData = 0x3FFE;
constexpr uint16_t kRegWriteGroup = 0x3FFF;

constexpr int kSettingsBlockBase = 1320;
constexpr int kTypeCurrent = 4;
constexpr int kTypeProps = 6;
// Set in a descriptor's code when it asks for a property, clear when it asks for a value.
constexpr uint32_t kPropertyBit = 0x40000000;
constexpr uint8_t kProbeType = 0x80;
constexpr std::size_t kProbeAnswerLength = 64;
// Counted from 0 in the frame: address, function and byte count precede the data, so 3 + 61 = 64.
constexpr std::size_t kProbeFormatAt = 61;  // answer byte 64

// Exception codes of the calculator.
constexpr uint8_t kBadType = 2;
constexpr uint8_t kNoData = 3;
constexpr uint8_t kBadCommand = 6;

// Status bytes: first the state, then a code.
constexpr uint8_t kStatusOk = 0xC0;
constexpr uint8_t kStatusNoValue = 0x00;
constexpr uint8_t kStatusFault = 0x40;
constexpr uint8_t kStatusAbsent = 0x04;

// These names are matched against the m_Request of scenario faults, so changing one here detaches
// the faults that use it. Any function other than a read is taken as a write, which holds because
// ScanAt lets no third one through.
const char* KindOf(uint8_t function, uint16_t reg) {
    if (function == kRead) {
        switch (reg) {
            case kRegModel:
                return "model";
            case kRegSettingsRead:
                return "settingsRead";
            case kRegReadGroup:
                return "readGroup";
            case kRegData:
                return "readData";
            default:
                return "other";
        }
    }
    switch (reg) {
        case kRegPoverka:
            return "poverka";
        case kRegSettingsBlock:
            return "settingsBlock";
        case kRegSelectType:
            return "selectType";
        case kRegWriteGroup:
            return "writeGroup";
        case kRegDate:
            return "writeDate";
        default:
            return "other";
    }
}

// Reads four bytes, lowest first, as one number. It serves as the archive's map key and also
// decodes descriptor codes.
uint32_t DateKey(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Lowest byte first: 0x1234 in 2 bytes goes out as 34 12. Fields wider than 8 bytes are filled
// with zeros, since shifting a 64-bit value by 64 or more is undefined.
void PutLe(std::vector<uint8_t>& out, uint64_t v, std::size_t nBytes) {
    for (std::size_t i = 0; i < nBytes; ++i) {
        out.push_back(i < 8 ? static_cast<uint8_t>(v >> (8 * i)) : 0);
    }
}

void PutZeros(std::vector<uint8_t>& out, std::size_t n) {
    out.insert(out.end(), n, 0);
}

}  // namespace

// pStand may be null; measuring point 0 is then used throughout.
CHm21Device::CHm21Device(const CScenario& scenario, const CRg40Device* pStand)
    : m_Scenario(scenario), m_pStand(pStand), m_Faults(scenario.m_Faults, "HM21") {
    for (int slot : scenario.ActiveSlots()) {
        m_bActive[static_cast<std::size_t>(slot)] = true;
    }
    // A fixed pattern, so that every block reads differently; only byte 193,
    // the additional-input setting, means something to the bench.
    for (std::size_t i = 0; i < m_Settings.size(); ++i) {
        m_Settings[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    // Lies in settings block 1, at offset 65 (128 + 65).
    m_Settings[193] = static_cast<uint8_t>(scenario.AdditionalInput());
}

// Judges the bytes from nStart as a request whose two lead-in bytes the caller has already seen.
// Address, function and register follow at offsets 2, 3 and 4. kIncomplete means that more bytes
// could still make it whole, so the caller must keep them. nLength is set only once the function,
// and for a write the count byte, has arrived.
CHm21Device::Scan CHm21Device::ScanAt(std::size_t nStart, std::size_t& nLength) const {
    std::size_t avail = m_Pending.size() - nStart;
    const uint8_t* p = m_Pending.data() + nStart;
    if (avail < 4) {
        return Scan::kIncomplete;
    }
    if (p[3] == kRead) {
        // Two lead-in bytes, six from the address on, and two of CRC.
        nLength = 10;
    } else if (p[3] == kWrite) {
        if (avail < 9) {
            return Scan::kIncomplete;
        }
        // Nine bytes up to and including the count, then the data, then two of CRC: a write of 4
        // data bytes is 15 long.
        nLength = 11 + static_cast<std::size_t>(p[8]);
    } else {
        return Scan::kUnknownFunction;
    }
    if (avail < nLength) {
        return Scan::kIncomplete;
    }
    // The CRC leaves out the lead-in and itself, so a read request is summed over 6 bytes. It
    // arrives low byte first.
    uint16_t crc = SimCrc16(p + 2, nLength - 4);
    uint16_t got = static_cast<uint16_t>(p[nLength - 2] | (p[nLength - 1] << 8));
    return crc == got ? Scan::kGood : Scan::kBadCrc;
}

// Takes bytes in pieces of any size: an unfinished request stays in m_Pending for the next call,
// and one call may answer several requests.
SimEvents CHm21Device::Feed(const uint8_t* pData, std::size_t nCount) {
    SimEvents events;
    m_Pending.insert(m_Pending.end(), pData, pData + nCount);
    for (;;) {
        // The first lead-in that opens a whole frame with a good CRC wins;
        // everything before it is line noise or a broken request. Without
        // one, keep from the first lead-in that may still be completed.
        std::size_t keepFrom = m_Pending.size();
        std::size_t goodAt = m_Pending.size();
        std::size_t goodLength = 0;
        const char* pFirstReason = nullptr;
        for (std::size_t s = 0; s < m_Pending.size(); ++s) {
            if (m_Pending[s] != 0xFF) {
                continue;
            }
            if (s + 1 == m_Pending.size()) {
                // A single 0xFF at the end may be the first half of a lead-in whose second half
                // has not arrived.
                keepFrom = std::min(keepFrom, s);
                break;
            }
            if (m_Pending[s + 1] != 0xFF) {
                continue;
            }
            std::size_t len = 0;
            Scan scan = ScanAt(s, len);
            if (scan == Scan::kGood) {
                // A good frame also wins over an earlier start that still looked incomplete; those
                // earlier bytes are dropped. For FF FF FF 01 03 and so on, the start at 0 reads 01
                // as the function and fails, the start at 1 fits, and one byte goes.
                goodAt = s;
                goodLength = len;
                break;
            }
            if (scan == Scan::kIncomplete) {
                keepFrom = std::min(keepFrom, s);
            } else if (pFirstReason == nullptr && s < keepFrom) {
                // Only a failure ahead of the first kept byte counts, as it explains bytes that
                // are about to be dropped.
                pFirstReason =
                    scan == Scan::kBadCrc ? "bad CRC, no answer" : "unknown function, no answer";
            }
        }
        // goodLength tells whether a frame was found; goodAt alone equals the buffer size when
        // there is none.
        std::size_t dropTo = goodLength > 0 ? goodAt : keepFrom;
        if (dropTo > 0) {
            std::string why = pFirstReason != nullptr ? pFirstReason : "no request";
            events.push_back(Note(
                "dropped bytes: " + why,
                std::vector<uint8_t>(m_Pending.begin(),
                                     m_Pending.begin() + static_cast<std::ptrdiff_t>(dropTo))));
            m_Pending.erase(m_Pending.begin(),
                            m_Pending.begin() + static_cast<std::ptrdiff_t>(dropTo));
        }
        // What is left may still become a request. The loop ends because every other pass removes
        // a whole frame.
        if (goodLength == 0) {
            break;
        }
        // Copied out first, because the erase below shifts the buffer's contents.
        std::vector<uint8_t> frame(m_Pending.begin(),
                                   m_Pending.begin() + static_cast<std::ptrdiff_t>(goodLength));
        m_Pending.erase(m_Pending.begin(),
                        m_Pending.begin() + static_cast<std::ptrdiff_t>(goodLength));
        TakeFrame(frame.data(), frame.size(), events);
    }
    return events;
}

// Order matters here: a request for another address leaves before the fault plan sees it, so it
// does not advance any fault's count.
void CHm21Device::TakeFrame(const uint8_t* pFrame, std::size_t nLength, SimEvents& events) {
    events.push_back(Request(pFrame, nLength));
    if (pFrame[2] != m_Scenario.m_nAddress) {
        events.push_back(Note("address " + std::to_string(pFrame[2]) + " is not ours, no answer"));
        return;
    }
    // The register comes high byte first, unlike the CRC and the numbers in the data.
    uint16_t reg = static_cast<uint16_t>((pFrame[4] << 8) | pFrame[5]);
    // Depends on the group and type written earlier, so one data read can match a fault on
    // "readData" or on, say, "readProps".
    const char* pSubKind = pFrame[3] == kRead && reg == kRegData ? DataReadKind() : "";
    const SimFault* pFault = m_Faults.Next(KindOf(pFrame[3], reg), pSubKind);
    SimEvent answer;
    answer.m_Kind = SimEvent::Kind::kAnswer;
    if (LeavesUnanswered(pFault, events)) {
        return;
    }
    if (pFault != nullptr && pFault->m_Action == SimAction::kException) {
        events.push_back(Note("exception answer (scenario fault)"));
        // Answer is not called for this fault or for an unanswered request, so a write that meets
        // one changes no state.
        answer.m_Bytes = Exception(pFrame[3], static_cast<uint8_t>(pFault->m_nCode));
        events.push_back(answer);
        return;
    }
    // From here on the request has taken effect; the remaining faults only alter how its answer is
    // sent.
    answer.m_Bytes = Answer(pFrame);
    if (pFault != nullptr) {
        switch (pFault->m_Action) {
            case SimAction::kBadCrc:
                events.push_back(Note("bad CRC (scenario fault)"));
                // XOR with a non-zero constant changes each byte for certain, so the CRC can never
                // come out right by chance.
                answer.m_Bytes[answer.m_Bytes.size() - 2] ^= 0xA5;
                answer.m_Bytes[answer.m_Bytes.size() - 1] ^= 0x5A;
                break;
            case SimAction::kSplit:
                // Without a position in the scenario the answer is halved: the 5-byte reply to a
                // write splits after 2 bytes.
                answer.m_nSplitAt = pFault->m_nSplitAt > 0
                                        ? static_cast<std::size_t>(pFault->m_nSplitAt)
                                        : answer.m_Bytes.size() / 2;
                answer.m_nPauseMs = pFault->m_nPauseMs;
                break;
            case SimAction::kDelay:
                answer.m_nDelayMs = pFault->m_nPauseMs;
                break;
            default:
                break;
        }
    }
    events.push_back(answer);
}

std::vector<uint8_t> CHm21Device::Answer(const uint8_t* pFrame) {
    uint16_t reg = static_cast<uint16_t>((pFrame[4] << 8) | pFrame[5]);
    if (pFrame[3] == kRead) {
        return AnswerRead(reg);
    }
    // ScanAt sized the frame by this same count byte, so the data it announces lies inside the
    // frame.
    return AnswerWrite(reg, pFrame + 9, pFrame[8]);
}

std::vector<uint8_t> CHm21Device::AnswerRead(uint16_t reg) {
    switch (reg) {
        case kRegModel: {
            // Identification block; the model number is its 16th byte.
            std::vector<uint8_t> id = {'H', 'M', '2', '1', 1, 2};
            id.resize(16, 0);
            id[15] = static_cast<uint8_t>(m_Scenario.m_nModel);
            return Data(kRead, id);
        }
        case kRegSettingsRead: {
            // Block 1, for example, is bytes 128 to 255.
            auto from = m_Settings.begin() + 128 * m_nSettingsBlock;
            return Data(kRead, std::vector<uint8_t>(from, from + 128));
        }
        case kRegReadGroup: {
            std::vector<uint8_t> out;
            for (int slot = 0; slot < kSimSlotCount; ++slot) {
                if (m_bActive[static_cast<std::size_t>(slot)]) {
                    const SimElement& e = SimElementAt(slot);
                    // Six bytes an element, code then width, the same layout that a group write
                    // takes.
                    PutLe(out, kCodeTag | e.m_Type, 4);
                    PutLe(out, e.m_Width, 2);
                }
            }
            // A negative number means that the scenario adds no such type.
            if (m_Scenario.m_nUnhandledType >= 0) {
                PutLe(out, kCodeTag | static_cast<uint32_t>(m_Scenario.m_nUnhandledType), 4);
                PutLe(out, 4, 2);
            }
            return Data(kRead, out);
        }
        case kRegData:
            return AnswerData();
        default:
            return Exception(kRead, kBadType);
    }
}

std::vector<uint8_t> CHm21Device::AnswerWrite(uint16_t reg, const uint8_t* d, std::size_t n) {
    switch (reg) {
        case kRegPoverka:
            // The length is tested first, so d[0] is not read from an empty write. 2 turns
            // verification on and 3 turns it off.
            if (n < 7 || (d[0] != 2 && d[0] != 3)) {
                return Exception(kWrite, kBadCommand);
            }
            m_bVerification = d[0] == 2;
            if (m_bVerification) {
                // Records which point the stand shows at this moment under the date sent; a second
                // record for the same date replaces the first.
                m_Archive[DateKey(d + 1)] = m_pStand != nullptr ? m_pStand->ArchivePoint() : 0;
            }
            return Frame(kWrite, {0});
        case kRegSettingsBlock: {
            // The number comes low byte first: 2A 05 is 1322, which selects block 2. Data that is
            // too short becomes -1 and fails the range check below.
            int v = n >= 2 ? (d[0] | (d[1] << 8)) - kSettingsBlockBase : -1;
            if (v < 0 || v > 7) {
                return Exception(kWrite, kBadType);
            }
            m_nSettingsBlock = v;
            return Frame(kWrite, {0});
        }
        case kRegSelectType:
            if (n < 2 || d[0] > kTypeProps) {
                return Exception(kWrite, kBadType);
            }
            m_nSelectedType = d[0];
            return Frame(kWrite, {0});
        case kRegWriteGroup:
            // A refused write leaves the old group in force, while an empty one passes and clears
            // it.
            if (n % 6 != 0) {
                return Exception(kWrite, kBadCommand);
            }
            m_Group.clear();
            for (std::size_t i = 0; i < n; i += 6) {
                SimDescriptor desc;
                desc.m_Code = DateKey(d + i);
                desc.m_Width = static_cast<uint16_t>(d[i + 4] | (d[i + 5] << 8));
                m_Group.push_back(desc);
            }
            return Frame(kWrite, {0});
        case kRegDate:
            if (n < 4) {
                return Exception(kWrite, kBadCommand);
            }
            // The date is kept even when the answer is kNoData, so archive reads after it are
            // refused too instead of returning the previous date's values.
            std::memcpy(m_Date.data(), d, 4);
            m_bDateWritten = true;
            return ArchiveFound() ? Frame(kWrite, {0}) : Exception(kWrite, kNoData);
        default:
            return Exception(kWrite, kBadType);
    }
}

// The flag keeps the initial contents of m_Date from being looked up as if they were a date.
bool CHm21Device::ArchiveFound() const {
    return m_bDateWritten && m_Archive.count(DateKey(m_Date.data())) > 0;
}

bool CHm21Device::IsProbeGroup() const {
    return m_Group.size() == 1 && (m_Group[0].m_Code & 0xFF) == kProbeType;
}

// Tests the probe before the selected type, as AnswerData does; the two must agree or faults would
// be matched to the wrong kind of answer.
const char* CHm21Device::DataReadKind() const {
    if (IsProbeGroup()) {
        return "readProbe";
    }
    return m_nSelectedType == kTypeProps ? "readProps" : "readValues";
}

std::vector<uint8_t> CHm21Device::AnswerData() {
    std::vector<uint8_t> out;
    if (IsProbeGroup()) {
        // The format probe: a fixed block whose 62nd data byte tells how the
        // properties answer lays out its unit texts.
        out.assign(kProbeAnswerLength, 0);
        out[kProbeFormatAt] = static_cast<uint8_t>(m_Scenario.m_nPropFormat);
        return Data(kRead, out);
    }
    if (m_nSelectedType == kTypeProps) {
        for (const SimDescriptor& d : m_Group) {
            AppendProperty(d, out);
        }
        return Data(kRead, out);
    }
    // Current values and properties need no date; every other type does.
    if (m_nSelectedType != kTypeCurrent && !ArchiveFound()) {
        return Exception(kRead, kNoData);
    }
    for (const SimDescriptor& d : m_Group) {
        AppendValue(d, out);
    }
    return Data(kRead, out);
}

// Appends one field and two status bytes. An unknown property still fills its full width, so the
// fields after it stay where the reader expects them.
void CHm21Device::AppendProperty(const SimDescriptor& d, std::vector<uint8_t>& out) const {
    uint8_t number = static_cast<uint8_t>(d.m_Code & 0xFF);
    bool bProperty = (d.m_Code & kPropertyBit) != 0;
    // Without the property bit both lookups stay at -1 and the field is reported absent.
    int unit = bProperty ? SimUnitGroupOfNumber(number) : -1;
    int digits = bProperty ? SimDigitGroupOfNumber(number) : -1;
    if (unit >= 0) {
        std::string text = SimUnit866OfGroup(unit);
        // With a format of 1 or more the text carries its own length and the descriptor's width is
        // ignored; otherwise it is cut or padded to that width. A 3-byte text with width 8 takes 7
        // bytes one way and 10 the other, status included.
        if (m_Scenario.m_nPropFormat >= 1) {
            PutLe(out, text.size(), 2);
            out.insert(out.end(), text.begin(), text.end());
        } else {
            text.resize(d.m_Width, '\0');
            out.insert(out.end(), text.begin(), text.end());
        }
        out.push_back(kStatusOk);
        out.push_back(0);
    } else if (digits >= 0) {
        PutZeros(out, d.m_Width);
        if (d.m_Width > 0) {
            // Sets the first byte of the field just added; at width 0 the index would lie past the
            // end.
            out[out.size() - d.m_Width] = static_cast<uint8_t>(SimDigitsOfGroup(digits));
        }
        out.push_back(kStatusOk);
        out.push_back(0);
    } else {
        PutZeros(out, d.m_Width);
        out.push_back(kStatusAbsent);
        out.push_back(0);
    }
}

// Chooses which of an element's values applies. Elements tied to a current output follow the
// stand's pressure point even in archive reads; the others follow the stand for current values and
// the archive record for the written date.
int CHm21Device::PointOf(int nSlot) const {
    const SimElement& e = SimElementAt(nSlot);
    if (m_pStand == nullptr) {
        return 0;
    }
    if (e.m_nCurrentOutput >= 0) {
        return m_pStand->PressurePoint(e.m_nCurrentOutput);
    }
    if (m_nSelectedType == kTypeCurrent) {
        return m_pStand->ArchivePoint();
    }
    auto it = m_Archive.find(DateKey(m_Date.data()));
    return it != m_Archive.end() ? it->second : 0;
}

void CHm21Device::AppendValue(const SimDescriptor& d, std::vector<uint8_t>& out) const {
    // The cast keeps the low byte, which holds the type. A property code is not looked up, so it
    // ends as absent.
    int slot = (d.m_Code & kPropertyBit) != 0 ? -1 : SimSlotOfType(static_cast<uint8_t>(d.m_Code));
    if (slot < 0 || !m_bActive[static_cast<std::size_t>(slot)]) {
        PutZeros(out, d.m_Width);
        out.push_back(kStatusAbsent);
        out.push_back(0);
        return;
    }
    const SimElement& e = SimElementAt(slot);
    const SimOverride& o = m_Scenario.m_Overrides[static_cast<std::size_t>(slot)];
    SimStatus status = o.m_bStatus ? o.m_Status : SimStatus::kOk;
    // Only this state hides the value; the no-value and fault states below still send one before
    // their status.
    if (status == SimStatus::kAbsent) {
        PutZeros(out, d.m_Width);
        out.push_back(kStatusAbsent);
        out.push_back(o.m_nCode >= 0 ? static_cast<uint8_t>(o.m_nCode) : 0);
        return;
    }
    int point = PointOf(slot);
    double value = o.m_bValue ? o.m_Value[point] : e.m_Value[point];
    if (e.m_Kind == SimValueKind::kFloat) {
        float f = static_cast<float>(value);
        uint32_t bits = 0;
        // Sends the float's bit pattern, not its value turned into an integer.
        std::memcpy(&bits, &f, sizeof bits);
        PutLe(out, bits, d.m_Width);
    } else {
        double scaled = value * std::pow(10.0, SimDigitsOfGroup(e.m_nDigitGroup));
        // Out-of-range overrides saturate rather than invoke undefined casts.
        scaled = std::fmax(std::fmin(scaled, 9.0e18), -9.0e18);
        // With two digits, 12.34 becomes 1234 and goes out in 4 bytes as D2 04 00 00. Negative
        // numbers are sent in two's complement, cut to the width. A NaN becomes 9.0e18 above,
        // because fmin returns its other operand.
        PutLe(out, static_cast<uint64_t>(std::llround(scaled)), d.m_Width);
    }
    switch (status) {
        case SimStatus::kNoValue:
            out.push_back(kStatusNoValue);
            // A negative m_nCode means none was given: the default is 0xFF here and for a fault,
            // but 0 for a good or absent value.
            out.push_back(o.m_nCode >= 0 ? static_cast<uint8_t>(o.m_nCode) : 0xFF);
            break;
        case SimStatus::kFault:
            out.push_back(kStatusFault);
            out.push_back(o.m_nCode >= 0 ? static_cast<uint8_t>(o.m_nCode) : 0xFF);
            break;
        default:
            out.push_back(kStatusOk);
            out.push_back(o.m_nCode >= 0 ? static_cast<uint8_t>(o.m_nCode) : 0);
            break;
    }
}

// Answers carry no 0xFF lead-in, unlike requests, so the CRC covers everything from the first
// byte. It is sent low byte first.
std::vector<uint8_t> CHm21Device::Frame(uint8_t function, const std::vector<uint8_t>& body) const {
    std::vector<uint8_t> out = {static_cast<uint8_t>(m_Scenario.m_nAddress), function};
    out.insert(out.end(), body.begin(), body.end());
    uint16_t crc = SimCrc16(out.data(), out.size());
    out.push_back(static_cast<uint8_t>(crc & 0xFF));
    out.push_back(static_cast<uint8_t>(crc >> 8));
    return out;
}

std::vector<uint8_t> CHm21Device::Data(uint8_t function, const std::vector<uint8_t>& data) const {
    // The byte count is one byte; a longer section still goes out whole.
    std::vector<uint8_t> body = {static_cast<uint8_t>(data.size() & 0xFF)};
    // For 300 bytes of data the count says 44, yet all 300 follow.
    body.insert(body.end(), data.begin(), data.end());
    return Frame(function, body);
}

std::vector<uint8_t> CHm21Device::Exception(uint8_t function, uint8_t code) const {
    // The high bit marks a refusal: 0x03 comes back as 0x83 and 0x10 as 0x90, with the code as the
    // only body byte.
    return Frame(static_cast<uint8_t>(function | 0x80), {code});
}

}  // namespace lumbra
