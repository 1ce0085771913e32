/*
 * Turns the numeric fields of CStandCommands into byte frames collected in m_Commands. The caller
 * sets the fields, then calls a Build operation, which empties the list and appends frames through
 * the Add helpers. Pulse words come from m_PulseMask, which the constructor fills, so composing a
 * frame needs just a lookup.
 */
#include "stand/stand_commands.h"

#include <initializer_list>

#include "platform/message_sink.h"
#include "platform/text.h"

namespace lumbra {

namespace {

constexpr uint8_t kCommandWrite = 'W';
constexpr uint8_t kCommandStartPulses = 'C';
constexpr uint8_t kCommandPulseSetup = 'P';

// Relies on a new CommandFrame having m_Length 0, since it serves as the write index; the body 57
// 64 04 becomes the five bytes 57 64 04 0D 0A.
CommandFrame StandFrame(std::initializer_list<uint8_t> body) {
    CommandFrame frame;
    for (uint8_t b : body) {
        frame.m_Data[frame.m_Length++] = b;
    }
    frame.m_Data[frame.m_Length++] = '\r';
    frame.m_Data[frame.m_Length++] = '\n';
    return frame;
}

uint8_t LowByte(unsigned value) {
    return static_cast<uint8_t>(value & 0xFF);
}
uint8_t HighByte(unsigned value) {
    return static_cast<uint8_t>((value >> 8) & 0xFF);
}

}  // namespace

CStandCommands::CStandCommands() {
    for (int r = 0; r < kStandPulseRows; ++r) {
        for (int c = 0; c < kStandPulseColumns; ++c) {
            m_PulseMask[r][c] = PulsePattern(r, c);
        }
    }
}

uint16_t CStandCommands::PulsePattern(int r, int c) {
    if (c < r) {
        return kStandPulseFiller;
    }
    // The first term clears the top r bits and the second keeps bits 15 down to 15-c: r = 2, c = 4
    // gives 0x3FFF & 0xF800 = 0x3800.
    return static_cast<uint16_t>((0xFFFFu >> r) & ~(0x7FFFu >> c));
}

void CStandCommands::AddWriteRegister(uint8_t reg, uint8_t value) {
    m_Commands.Add(StandFrame({kCommandWrite, reg, value}));
}

void CStandCommands::AddShortCommand(uint8_t command) {
    m_Commands.Add(StandFrame({command, kStandCommandOn}));
}

int CStandCommands::AddCommandWriteMeraR() {
    if (m_MeraR < 0 || m_MeraR > 7) {
        ShowMessage("Ошибка выполнения AddCommandWriteMeraR()!"_w, MsgIcon::kError);
        return 0;
    }
    AddWriteRegister(kStandRegResistance, static_cast<uint8_t>(m_MeraR));
    return 1;
}

int CStandCommands::AddCommandWriteMeraN() {
    // The period and duration limits also keep the m_PulseMask lookup inside its table; checking
    // everything before the first frame means a refusal appends nothing.
    if (m_MeraNNumber < 0 || m_MeraNNumber > 1 || m_MeraNImpulses < 0 || m_MeraNPeriod < 0 ||
        m_MeraNPeriod >= kStandPulseRows || m_MeraNDuration < 0 ||
        m_MeraNDuration >= kStandPulseColumns) {
        ShowMessage("Ошибка выполнения AddCommandWriteMeraN()!"_w, MsgIcon::kError);
        return 0;
    }
    // Measure 1's registers follow measure 0's in pairs: j k -> l m, e f -> g h.
    const uint8_t shift = static_cast<uint8_t>(2 * m_MeraNNumber);
    const unsigned impulses = static_cast<unsigned>(m_MeraNImpulses);
    const unsigned pattern = m_PulseMask[m_MeraNPeriod][m_MeraNDuration];
    AddShortCommand(kCommandPulseSetup);
    // For measure 1, 16 impulses go out as 0x10 to register 0x6C and 0x00 to 0x6D.
    AddWriteRegister(kStandRegImpulsesLow + shift, LowByte(impulses));
    AddWriteRegister(kStandRegImpulsesHigh + shift, HighByte(impulses));
    AddWriteRegister(kStandRegPatternLow + shift, LowByte(pattern));
    AddWriteRegister(kStandRegPatternHigh + shift, HighByte(pattern));
    return 1;
}

int CStandCommands::AddCommandWriteMeraI() {
    if (m_MeraI < 0 || m_MeraI > 7 || m_MeraIChannel < 0 || m_MeraIChannel > 3) {
        ShowMessage("Ошибка выполнения AddCommandWriteMeraI()!"_w, MsgIcon::kError);
        return 0;
    }
    AddWriteRegister(static_cast<uint8_t>(kStandRegCurrent0 + m_MeraIChannel),
                     static_cast<uint8_t>(m_MeraI));
    return 1;
}

int CStandCommands::BuildSetSignals() {
    m_Commands = CommandArray{};
    // The && stops at a failed resistance check, so pulse frames never enter the list without the
    // resistance frame before them.
    return AddCommandWriteMeraR() && AddCommandWriteMeraN() ? 1 : 0;
}

int CStandCommands::BuildStartPulses() {
    m_Commands.RemoveAll();
    AddShortCommand(kCommandStartPulses);
    return 1;
}

int CStandCommands::BuildSetCurrents() {
    m_Commands = CommandArray{};
    for (int channel = 0; channel < 4; ++channel) {
        m_MeraIChannel = channel;
        // All four channels get the same m_MeraI, so a value outside 0..7 already fails at channel
        // 0 and leaves the list empty.
        if (!AddCommandWriteMeraI()) {
            return 0;
        }
    }
    return 1;
}

}  // namespace lumbra
