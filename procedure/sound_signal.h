#pragma once

#include <cstdint>

// Short tone sequences that draw the operator's attention. A tone goes either
// through the system tone (a sine tone on the default sound device) or
// straight to the PC speaker; the way is decided once, at construction, from
// the operating-system family and the program-wide CheckOSVersForSound flag.
// Every Signal call lasts its duration, whether or not anything could sound.

namespace lumbra {

// Platform identifiers of the operating-system family query: the NT family
// owns the hardware and offers a tone call; the older family lets a program
// program the speaker itself. Linux answers as the NT family does.
inline constexpr int kPlatformWin32Windows = 1;
inline constexpr int kPlatformWin32Nt = 2;

// The program-wide value of the CheckOSVersForSound setting: 1 from program
// start until the main frame loads the setting. Thread-safe.
int GetCheckOSVersForSound();
void SetCheckOSVersForSound(int nValue);

class CSoundSignal {
  public:
    // Decides with this system's family.
    CSoundSignal();
    // Decides as a system of the given family would: system tone on the NT
    // family; elsewhere the speaker, unless CheckOSVersForSound is 0.
    explicit CSoundSignal(int nPlatformId);
    virtual ~CSoundSignal();

    // Plays freq Hz for ms milliseconds and returns when they have passed.
    // The system tone plays the low 16 bits of freq; the speaker only plays
    // m_MinFreq..m_MaxFreq and is switched off at the end in any case.
    void Signal(int freq, unsigned ms);

    // After a run that wrote a protocol: three short 1500 Hz tones, then 2500
    // and 3000 Hz (900 ms).
    void EndOfRunSignal();
    // Before the current-value operations, when the operator has to change
    // connections: three 2500 Hz blips (550 ms).
    void ConnectionSignal();

    // The interval timer's divisor for freq Hz: 1193181 / freq.
    static unsigned SpeakerDivisor(int freq);
    // This system's answer to the family query.
    static int PlatformId();

    uint16_t m_MinFreq = 40;
    uint16_t m_MaxFreq = 5000;
    int m_bSystemTone = 1;
};

}  // namespace lumbra
