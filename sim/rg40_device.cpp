/*
 * Splits a byte stream into stand commands, applies them to a small set of registers and reports
 * what happened as events. Feed() keeps unfinished input in m_Pending and hands complete frames to
 * TakeFrame(), which asks the fault plan first and then lets Apply() change the state. The counts
 * and patterns read back later are assembled from the registers Apply() wrote.
 */
#include "sim/rg40_device.h"

#include <string>

namespace lumbra {
namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;

// Whole length including CR LF: "W" is letter, register, value and two end bytes. 0 means that no
// command starts with this byte.
std::size_t FrameLength(uint8_t lead) {
    switch (lead) {
        case 'W':
            return 5;
        case 'C':
        case 'P':
            return 4;
        default:
            return 0;
    }
}

// Index into the pulse registers: e f g h at 0..3, j k l m at 4..7.
int PulseRegIndex(uint8_t reg) {
    if (reg >= 0x65 && reg <= 0x68) {
        return reg - 0x65;
    }
    if (reg >= 0x6A && reg <= 0x6D) {
        return 4 + (reg - 0x6A);
    }
    return -1;
}

}  // namespace

CRg40Device::CRg40Device(const CScenario& scenario) : m_Faults(scenario.m_Faults, "RG40") {}

// nMeasure is 0 or 1; 2 would reach index 8, where at() throws. Measure 1 reads indexes 6 and 7:
// bytes 2C 01 give 0x012C, or 300.
int CRg40Device::PulseCount(int nMeasure) const {
    std::size_t i = 4 + 2 * static_cast<std::size_t>(nMeasure);
    return m_PulseRegs.at(i) | (m_PulseRegs.at(i + 1) << 8);
}

int CRg40Device::PulsePattern(int nMeasure) const {
    std::size_t i = 2 * static_cast<std::size_t>(nMeasure);
    return m_PulseRegs.at(i) | (m_PulseRegs.at(i + 1) << 8);
}

SimEvents CRg40Device::Feed(const uint8_t* pData, std::size_t nCount) {
    SimEvents events;
    m_Pending.insert(m_Pending.end(), pData, pData + nCount);
    std::vector<uint8_t> dropped;
    auto flushDropped = [&] {
        if (!dropped.empty()) {
            events.push_back(Note("dropped bytes that begin no command", dropped));
            dropped.clear();
        }
    };
    std::size_t at = 0;
    while (at < m_Pending.size()) {
        const uint8_t* p = m_Pending.data() + at;
        std::size_t len = FrameLength(p[0]);
        // A command cut off by the end of the input stays in m_Pending until a later call brings
        // the rest.
        if (len > 0 && m_Pending.size() - at < len) {
            break;
        }
        // One byte is dropped, not the whole length, because a real command may begin inside the
        // failed one: in "C" "P" 01 CR LF the "C" goes and "P" 01 is then taken.
        if (len == 0 || p[len - 2] != kCr || p[len - 1] != kLf) {
            dropped.push_back(p[0]);
            ++at;
            continue;
        }
        // Reported before the command, so events keep the order of the bytes on the line.
        flushDropped();
        TakeFrame(p, len, events);
        at += len;
    }
    flushDropped();
    m_Pending.erase(m_Pending.begin(), m_Pending.begin() + static_cast<std::ptrdiff_t>(at));
    return events;
}

void CRg40Device::TakeFrame(const uint8_t* f, std::size_t nLength, SimEvents& events) {
    events.push_back(Request(f, nLength));

    SimEvent answer;
    answer.m_Kind = SimEvent::Kind::kAnswer;
    // Faults are looked up by the command letter.
    const SimFault* pFault = m_Faults.Next(std::string(1, static_cast<char>(f[0])));
    // Leaving here skips Apply(), so an unanswered command changes no register or counter; the
    // negative fault below skips it too.
    if (LeavesUnanswered(pFault, events)) {
        return;
    }
    bool bTaken = false;
    if (pFault != nullptr && pFault->m_Action == SimAction::kNegative) {
        events.push_back(Note("negative answer (scenario fault)"));
    } else {
        bTaken = Apply(f);
        if (!bTaken) {
            events.push_back(Note("command refused"));
        }
    }
    answer.m_Bytes = {static_cast<uint8_t>(bTaken ? 'Y' : 'N'), kCr, kLf};
    if (pFault != nullptr && pFault->m_Action == SimAction::kSplit) {
        // Without a positive split position the three-byte answer splits at 3 / 2 = 1, after the
        // letter.
        answer.m_nSplitAt = pFault->m_nSplitAt > 0 ? static_cast<std::size_t>(pFault->m_nSplitAt)
                                                   : answer.m_Bytes.size() / 2;
        answer.m_nPauseMs = pFault->m_nPauseMs;
    }
    if (pFault != nullptr && pFault->m_Action == SimAction::kDelay) {
        answer.m_nDelayMs = pFault->m_nPauseMs;
    }
    events.push_back(answer);
}

bool CRg40Device::Apply(const uint8_t* pFrame) {
    switch (pFrame[0]) {
        case 'C':
            if (pFrame[1] != 0x01) {
                return false;
            }
            ++m_nPulseStarts;
            return true;
        case 'P':
            if (pFrame[1] != 0x01) {
                return false;
            }
            ++m_nSetups;
            return true;
        default:
            break;
    }
    // What remains is "W", as FrameLength() lets no other letter through.
    uint8_t reg = pFrame[1];
    uint8_t value = pFrame[2];
    if (reg >= 0x60 && reg <= 0x64) {
        if (value > 7) {
            return false;
        }
        if (reg == 0x64) {
            m_nResistance = value;
        } else {
            m_nCurrent[reg - 0x60] = value;
        }
        return true;
    }
    int i = PulseRegIndex(reg);
    if (i < 0) {
        return false;
    }
    m_PulseRegs[static_cast<std::size_t>(i)] = value;
    return true;
}

}  // namespace lumbra
