/*
 * Checks when a sound signal uses the system tone or the speaker, what it sends to the device and
 * how long it lasts. A recorder takes the device's place, notes each call with its time and
 * returns 0 without waiting, so the durations measured here come from the signal code itself. The
 * recorder must exist before a signal sounds and outlive it. The flag that steers the choice of
 * method is shared by the whole process, so the tests that change it put it back.
 */
#include "procedure/sound_signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "platform/tone_output.h"
#include "tests/procedure/elapsed.h"

namespace lumbra {
namespace {

using Clock = std::chrono::steady_clock;

// Stands in for the sound card and the speaker: notes every call with its
// time since the recorder was made, and reports that nothing could sound.
class CToneRecorder : public IToneDevice {
  public:
    // m_nArg is the frequency for 'T', the divisor for '+' and 0 for '-'. m_nMs is filled for
    // tones only, and m_At is in milliseconds.
    struct Call {
        char m_Kind;  // 'T' tone, '+' speaker on, '-' speaker off
        unsigned m_nArg;
        unsigned m_nMs;
        double m_At;
    };

    // Installs itself and keeps the device it displaced for the destructor to put back, so nested
    // recorders must go in reverse order of their making.
    CToneRecorder() : m_pPrevious(SetToneDevice(this)) {}
    ~CToneRecorder() override { SetToneDevice(m_pPrevious); }

    int PlayTone(unsigned nFreq, unsigned nMs) override { return Note('T', nFreq, nMs); }
    int SpeakerOn(unsigned nDivisor) override { return Note('+', nDivisor, 0); }
    int SpeakerOff() override { return Note('-', 0, 0); }

    std::vector<Call> m_Calls;

  private:
    // The time is taken on entry, so m_At is the start of a tone, not its end.
    int Note(char kind, unsigned arg, unsigned ms) {
        std::chrono::duration<double, std::milli> at = Clock::now() - m_Start;
        m_Calls.push_back({kind, arg, ms, at.count()});
        return 0;
    }

    Clock::time_point m_Start = Clock::now();
    IToneDevice* m_pPrevious;
};

// Sets the flag back to 1 even when an ASSERT leaves the test early. The next test but one to read
// it expects 1 at its start.
class CFlagRestorer {
  public:
    ~CFlagRestorer() { SetCheckOSVersForSound(1); }
};

TEST(SoundSignal, MethodIsDecidedAtConstruction) {
    CFlagRestorer restore;
    struct Case {
        int m_nPlatform;
        int m_nFlag;
        int m_bSystemTone;
    };
    // Only the second platform with flag 1 gives the speaker method; flag 0 skips the platform and
    // gives the system tone.
    for (Case c : {Case{kPlatformWin32Nt, 1, 1}, Case{kPlatformWin32Nt, 0, 1},
                   Case{kPlatformWin32Windows, 1, 0}, Case{kPlatformWin32Windows, 0, 1}}) {
        SetCheckOSVersForSound(c.m_nFlag);
        CSoundSignal sound(c.m_nPlatform);
        EXPECT_EQ(sound.m_bSystemTone, c.m_bSystemTone)
            << "platform " << c.m_nPlatform << " flag " << c.m_nFlag;
        EXPECT_EQ(sound.m_MinFreq, 40);
        EXPECT_EQ(sound.m_MaxFreq, 5000);
    }
    // A later change of the flag leaves an existing object as it decided.
    SetCheckOSVersForSound(1);
    CSoundSignal early(kPlatformWin32Windows);
    SetCheckOSVersForSound(0);
    EXPECT_EQ(early.m_bSystemTone, 0);
}

TEST(SoundSignal, ThisSystemUsesTheSystemToneWhateverTheFlag) {
    CFlagRestorer restore;
    EXPECT_EQ(GetCheckOSVersForSound(), 1);
    // The 7 shows that a flag other than 0 or 1 makes no difference here either.
    for (int flag : {1, 0, 7}) {
        SetCheckOSVersForSound(flag);
        EXPECT_EQ(CSoundSignal().m_bSystemTone, 1) << flag;
    }
}

TEST(SoundSignal, SpeakerDivisors) {
    // The fraction is dropped, not rounded: with the PC timer clock of about 1193180 Hz, 1193180 /
    // 3000 = 397.7 gives 397, and 1193180 / 40 = 29829.5 gives 29829.
    EXPECT_EQ(CSoundSignal::SpeakerDivisor(1500), 795u);
    EXPECT_EQ(CSoundSignal::SpeakerDivisor(2500), 477u);
    EXPECT_EQ(CSoundSignal::SpeakerDivisor(3000), 397u);
    EXPECT_EQ(CSoundSignal::SpeakerDivisor(40), 29829u);
    EXPECT_EQ(CSoundSignal::SpeakerDivisor(5000), 238u);
}

TEST(SoundSignal, DirectMethodPlaysOnlyTheRangeAndAlwaysSwitchesOff) {
    CFlagRestorer restore;
    SetCheckOSVersForSound(1);
    struct Case {
        int m_nFreq;
        unsigned m_nMs;
        bool m_bSounds;
    };
    // 39 and 5001 lie one step outside the range and 40 and 5000 on its ends. -1500 must be
    // refused by its sign, since its magnitude would pass.
    for (Case c : {Case{39, 60, false}, Case{5001, 60, false}, Case{-1500, 30, false},
                   Case{40, 30, true}, Case{1500, 60, true}, Case{5000, 30, true}}) {
        SCOPED_TRACE(c.m_nFreq);
        CToneRecorder recorder;
        CSoundSignal sound(kPlatformWin32Windows);
        ASSERT_EQ(sound.m_bSystemTone, 0);
        auto t0 = Clock::now();
        sound.Signal(c.m_nFreq, c.m_nMs);
        // A frequency out of range is silent but still takes its full time, so the rhythm of a
        // sequence does not change.
        EXPECT_GE(MsSince(t0), c.m_nMs);

        const auto& calls = recorder.m_Calls;
        // A refused frequency leaves the switch-off as the only call; an accepted one gives on,
        // then off.
        ASSERT_EQ(calls.size(), c.m_bSounds ? 2u : 1u);
        if (c.m_bSounds) {
            EXPECT_EQ(calls[0].m_Kind, '+');
            EXPECT_EQ(calls[0].m_nArg, CSoundSignal::SpeakerDivisor(c.m_nFreq));
        }
        // Off only once the duration has passed.
        EXPECT_EQ(calls.back().m_Kind, '-');
        EXPECT_GE(calls.back().m_At, c.m_nMs - 1.0);
    }
}

TEST(SoundSignal, SystemToneGetsTheLow16BitsAndLastsWithoutADevice) {
    CToneRecorder recorder;
    CSoundSignal sound;
    auto t0 = Clock::now();
    // 65536 + 1500 = 67036, whose low 16 bits are 1500, the frequency the device must receive.
    sound.Signal(65536 + 1500, 80);
    EXPECT_GE(MsSince(t0), 80.0);
    ASSERT_EQ(recorder.m_Calls.size(), 1u);
    EXPECT_EQ(recorder.m_Calls[0].m_Kind, 'T');
    EXPECT_EQ(recorder.m_Calls[0].m_nArg, 1500u);
    EXPECT_EQ(recorder.m_Calls[0].m_nMs, 80u);
}

// One tone of a sequence; m_StartMs counts from the start of the first tone.
struct Expected {
    unsigned m_nFreq;
    unsigned m_nMs;
    double m_StartMs;
};

void ExpectSequence(const std::vector<CToneRecorder::Call>& calls,
                    const std::vector<Expected>& expected) {
    // Stops before the loop could index past the shorter list. An ASSERT leaves this helper only,
    // not the test that called it.
    ASSERT_EQ(calls.size(), expected.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].m_nArg, expected[i].m_nFreq);
        EXPECT_EQ(calls[i].m_nMs, expected[i].m_nMs);
        // Each tone after the one before by its time, not sooner; a loaded
        // machine may add a little to each wait, which adds up over the
        // sequence, so the bound is on the step.
        const double at = i == 0 ? calls[i].m_At : calls[i].m_At - calls[i - 1].m_At;
        // For starts at 300 and 600 the wanted step is 300, so the measured step must be from 299
        // to just under 360 ms.
        const double wanted =
            i == 0 ? expected[i].m_StartMs : expected[i].m_StartMs - expected[i - 1].m_StartMs;
        EXPECT_GE(at, wanted - 1.0);
        EXPECT_LT(at, wanted + 60.0);
    }
}

TEST(SoundSignal, EndOfRunSequence) {
    CToneRecorder recorder;
    CSoundSignal sound;
    auto t0 = Clock::now();
    sound.EndOfRunSignal();
    double elapsed = MsSince(t0);
    EXPECT_GE(elapsed, 900.0);
    EXPECT_LT(elapsed, 1100.0);
    // The three 1500 Hz tones are 300 ms apart, 100 of sound and 200 of silence; the last two
    // follow with no gap. The final tone starts at 800 and ends at 900, which is the lower bound
    // above.
    ExpectSequence(
        recorder.m_Calls,
        {{1500, 100, 0}, {1500, 100, 300}, {1500, 100, 600}, {2500, 100, 700}, {3000, 100, 800}});
}

TEST(SoundSignal, ConnectionSequence) {
    CToneRecorder recorder;
    CSoundSignal sound;
    auto t0 = Clock::now();
    sound.ConnectionSignal();
    double elapsed = MsSince(t0);
    EXPECT_GE(elapsed, 550.0);
    EXPECT_LT(elapsed, 750.0);
    // Each 50 ms tone is followed by 200 ms of silence except the last, so the whole takes 500 +
    // 50 = 550 ms.
    ExpectSequence(recorder.m_Calls, {{2500, 50, 0}, {2500, 50, 250}, {2500, 50, 500}});
}

}  // namespace
}  // namespace lumbra
