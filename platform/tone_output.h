#pragma once

// Tone output. Two ways to make a tone:
//  - the system tone: a sine tone through the default sound device (ALSA's
//    "default" PCM, so whatever the user's ALSA configuration routes there);
//  - the console speaker: the PC speaker's square wave, programmed through the
//    console's KIOCSOUND with the interval timer's divisor.
// One process-wide device serves every caller; tests install their own.

namespace lumbra {

class IToneDevice {
  public:
    virtual ~IToneDevice() = default;
    // Plays nFreq Hz for nMs ms and returns when the tone has been played.
    // 0 when no sound device could be opened (returns at once then).
    virtual int PlayTone(unsigned nFreq, unsigned nMs) = 0;
    // Starts the speaker's square wave at 1193181 / nDivisor Hz; 0 when the
    // console speaker cannot be reached.
    virtual int SpeakerOn(unsigned nDivisor) = 0;
    // Silences the speaker; 0 when it cannot be reached.
    virtual int SpeakerOff() = 0;
};

class CSystemToneDevice : public IToneDevice {
  public:
    // Sample rate of the generated tone, mono, signed 16-bit.
    static constexpr unsigned kSampleRate = 48000;

    int PlayTone(unsigned nFreq, unsigned nMs) override;
    int SpeakerOn(unsigned nDivisor) override;
    int SpeakerOff() override;
};

// Installs the process-wide device (null restores the system one) and returns
// the one it replaces.
IToneDevice* SetToneDevice(IToneDevice* pDevice);
IToneDevice& ToneDevice();

}  // namespace lumbra
