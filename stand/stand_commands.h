#pragma once

#include <cstdint>

#include "comm/command_frame.h"

// The RG40 calibration stand is driven with short byte commands that carry no
// address and no checksum and end in CR LF:
//
//     "W" register value CR LF   write one stand register (5 bytes)
//     "C" 01 CR LF               start the pulse trains    (4 bytes)
//     "P" 01 CR LF               pulse set-up              (4 bytes)
//
// CStandCommands composes the frames of one stand exchange into m_Commands;
// the engine copies them into its exchange list and sends them. Nothing here
// touches a port. Used by the verification thread only; holds no lock.

namespace lumbra {

// Registers written with the "W" frame. 0x69 is never written.
inline constexpr uint8_t kStandRegCurrent0 = 0x60;      // "`" .. "c": current outputs 0..3
inline constexpr uint8_t kStandRegResistance = 0x64;    // "d"
inline constexpr uint8_t kStandRegPatternLow = 0x65;    // "e" (measure 0), "g" (measure 1)
inline constexpr uint8_t kStandRegPatternHigh = 0x66;   // "f" (measure 0), "h" (measure 1)
inline constexpr uint8_t kStandRegImpulsesLow = 0x6A;   // "j" (measure 0), "l" (measure 1)
inline constexpr uint8_t kStandRegImpulsesHigh = 0x6B;  // "k" (measure 0), "m" (measure 1)

// The one argument the start-pulses and pulse set-up commands are sent with.
inline constexpr uint8_t kStandCommandOn = 0x01;

inline constexpr int kStandPulseRows = 16;
inline constexpr int kStandPulseColumns = 16;
inline constexpr uint16_t kStandPulseFiller = 0xCCCC;

class CStandCommands {
  public:
    // Every numeric field 0, no frames, the pulse pattern table filled.
    CStandCommands();

    // Each Add... operation checks its fields first; on a value out of range
    // it shows "Ошибка выполнения <name>()!" with the error icon, appends
    // nothing and returns 0. Otherwise it appends its frames and returns 1.

    // "W" 0x64 m_MeraR; m_MeraR in 0..7.
    int AddCommandWriteMeraR();
    // "P" 01, then the impulse count (low, high) and the pattern word
    // m_PulseMask[m_MeraNPeriod][m_MeraNDuration] (low, high) of pulse measure
    // m_MeraNNumber: five frames. m_MeraNNumber in 0..1, m_MeraNImpulses not
    // negative, m_MeraNPeriod and m_MeraNDuration in 0..15.
    int AddCommandWriteMeraN();
    // "W" 0x60 + m_MeraIChannel m_MeraI; m_MeraI in 0..7, m_MeraIChannel in 0..3.
    int AddCommandWriteMeraI();

    // Each Build... operation starts a new list. Frames appended before a
    // failed check stay in the list; the caller abandons the exchange and the
    // next build starts afresh.

    // The resistance frame, then the five pulse frames (6 frames); 1 only if
    // both parts were appended.
    int BuildSetSignals();
    // The one start-pulses frame; always 1.
    int BuildStartPulses();
    // m_MeraI to current outputs 0, 1, 2, 3 in this order (4 frames); stops
    // at the first failure. Leaves m_MeraIChannel at the last channel tried.
    int BuildSetCurrents();

    // Pattern word for a pulse period row r and a duration column c: bits
    // 15-r down to 15-c set when c >= r, the filler 0xCCCC otherwise.
    static uint16_t PulsePattern(int r, int c);

    CommandArray m_Commands;

    int32_t m_MeraR = 0;
    int32_t m_MeraNNumber = 0;
    int16_t m_MeraNImpulses = 0;
    int32_t m_MeraNPeriod = 0;
    int32_t m_MeraNDuration = 0;
    uint16_t m_PulseMask[kStandPulseRows][kStandPulseColumns] = {};
    int32_t m_MeraI = 0;
    int32_t m_MeraIChannel = 0;

  private:
    void AddWriteRegister(uint8_t reg, uint8_t value);
    void AddShortCommand(uint8_t command);
};

}  // namespace lumbra
