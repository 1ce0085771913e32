/*
 * Plays short tone sequences that block the calling thread until they end. The constructor picks
 * the system tone or the speaker once, and Signal routes each tone to the shared tone device by
 * that choice. The two sequence methods only chain Signal calls with 200 ms pauses, so a caller
 * that must not wait has to run them on a thread of its own.
 */
#include "procedure/sound_signal.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/tone_output.h"

namespace lumbra {

namespace {

std::atomic<int> g_nCheckOSVersForSound{1};

constexpr unsigned kTimerClock = 1193181;
constexpr auto kPause = std::chrono::milliseconds(200);

}  // namespace

int GetCheckOSVersForSound() {
    return g_nCheckOSVersForSound.load();
}
void SetCheckOSVersForSound(int nValue) {
    g_nCheckOSVersForSound.store(nValue);
}

CSoundSignal::CSoundSignal() : CSoundSignal(PlatformId()) {}

CSoundSignal::CSoundSignal(int nPlatformId) {
    if (nPlatformId == kPlatformWin32Nt) {
        m_bSystemTone = 1;
    } else {
        m_bSystemTone = GetCheckOSVersForSound() == 0 ? 1 : 0;
    }
}

CSoundSignal::~CSoundSignal() = default;

int CSoundSignal::PlatformId() {
    return kPlatformWin32Nt;
}

unsigned CSoundSignal::SpeakerDivisor(int freq) {
    // Zero and negative frequencies give 0 instead of a division by zero; 1500 Hz gives 1193181 /
    // 1500 = 795.
    return freq > 0 ? kTimerClock / static_cast<unsigned>(freq) : 0;
}

void CSoundSignal::Signal(int freq, unsigned ms) {
    // Fixed before the device is touched, so that the time PlayTone takes counts towards ms and is
    // not added to it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    IToneDevice& device = ToneDevice();
    if (m_bSystemTone) {
        device.PlayTone(static_cast<uint16_t>(freq), ms);
    } else {
        if (freq >= m_MinFreq && freq <= m_MaxFreq) {
            device.SpeakerOn(SpeakerDivisor(freq));
        }
        std::this_thread::sleep_until(end);
        device.SpeakerOff();
    }
    // Without a sound device the tone call returns at once; a device that
    // plays faster than real time (a file) does too.
    std::this_thread::sleep_until(end);
}

void CSoundSignal::EndOfRunSignal() {
    Signal(1500, 100);
    std::this_thread::sleep_for(kPause);
    Signal(1500, 100);
    std::this_thread::sleep_for(kPause);
    Signal(1500, 100);
    Signal(2500, 100);
    Signal(3000, 100);
}

void CSoundSignal::ConnectionSignal() {
    Signal(2500, 50);
    std::this_thread::sleep_for(kPause);
    Signal(2500, 50);
    std::this_thread::sleep_for(kPause);
    Signal(2500, 50);
}

}  // namespace lumbra
