/*
 * Plays tones through ALSA into a file and measures what was written: length, frequency and
 * loudness. The file device is made first in each test, since it decides where the tones go.
 * PlayTone returns 1 when the tone was played and 0 when it was not, and in the second case
 * CSoundSignal has to fill the time itself.
 */
#include "platform/tone_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "procedure/sound_signal.h"
#include "tests/procedure/alsa_file_device.h"
#include "tests/procedure/elapsed.h"

namespace lumbra {
namespace {

using Clock = std::chrono::steady_clock;

TEST(ToneOutput, SystemToneIsASineOfTheGivenFrequencyAndLength) {
    struct Case {
        unsigned m_nFreq;
        unsigned m_nMs;
    };
    for (Case c : {Case{1500, 100}, Case{440, 250}, Case{3000, 50}}) {
        SCOPED_TRACE(c.m_nFreq);
        test::CAlsaFileDevice alsa;
        CSystemToneDevice device;
        ASSERT_EQ(device.PlayTone(c.m_nFreq, c.m_nMs), 1);
        test::WavTone tone = alsa.ReadWav();
        EXPECT_EQ(tone.m_nChannels, 1u);
        EXPECT_NEAR(tone.DurationMs(), c.m_nMs, 10.0);
        // One per cent either way: 15 Hz at 1500 and 4.4 Hz at 440.
        EXPECT_NEAR(tone.FrequencyHz(), c.m_nFreq, c.m_nFreq * 0.01);
    }
}

TEST(ToneOutput, SignalThroughTheSoundDevice) {
    test::CAlsaFileDevice alsa;
    CSoundSignal sound;
    ASSERT_EQ(sound.m_bSystemTone, 1);
    auto t0 = Clock::now();
    sound.Signal(1500, 100);
    double elapsed = MsSince(t0);
    EXPECT_GE(elapsed, 100.0);
    // Shows that the time is not spent twice: 100 ms of playing plus 100 ms of waiting would reach
    // 200.
    EXPECT_LT(elapsed, 200.0);

    test::WavTone tone = alsa.ReadWav();
    EXPECT_NEAR(tone.DurationMs(), 100.0, 10.0);
    EXPECT_NEAR(tone.FrequencyHz(), 1500.0, 15.0);
    // The tone is audible: well above the noise floor of 16-bit samples.
    int16_t peak = 0;
    for (int16_t s : tone.m_Samples) {
        peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(s)));
    }
    // A full-scale 16-bit sine peaks near 32767, so this asks for about a quarter of that.
    EXPECT_GT(peak, 8000);
}

TEST(ToneOutput, EndOfRunSignalLasts900Ms) {
    test::CAlsaFileDevice alsa;
    CSoundSignal sound;
    auto t0 = Clock::now();
    sound.EndOfRunSignal();
    double elapsed = MsSince(t0);
    EXPECT_GE(elapsed, 900.0);
    EXPECT_LT(elapsed, 1100.0);
    // Each tone opens the device anew; the file holds the last one.
    test::WavTone last = alsa.ReadWav();
    // 3000 Hz for 100 ms is the fifth and last tone of the sequence.
    EXPECT_NEAR(last.FrequencyHz(), 3000.0, 30.0);
    EXPECT_NEAR(last.DurationMs(), 100.0, 10.0);
}

TEST(ToneOutput, NoSoundDeviceStillLastsTheDuration) {
    test::CAlsaFileDevice alsa;
    // Must come before the first tone, because the device is opened anew for each one.
    alsa.RouteToMissingCard();
    CSystemToneDevice device;
    EXPECT_EQ(device.PlayTone(1500, 100), 0);

    CSoundSignal sound;
    auto t0 = Clock::now();
    sound.Signal(1500, 120);
    double elapsed = MsSince(t0);
    EXPECT_GE(elapsed, 120.0);
    EXPECT_LT(elapsed, 220.0);
    // No file shows that the tone really went nowhere, so the 120 ms above were kept without a
    // device.
    EXPECT_FALSE(alsa.HasWav());
}

}  // namespace
}  // namespace lumbra
