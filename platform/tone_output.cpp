#include "platform/tone_output.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

namespace lumbra {

namespace {

// One tone at a time: callers share the one speaker and the one sound device.
std::mutex g_ToneMutex;

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Mono S16 samples of a sine tone. The first and last 2 ms fade in and out,
// so that a real speaker does not click; a tone the sample rate cannot carry
// is silence of the same length.
std::vector<int16_t> SineSamples(unsigned nFreq, unsigned nMs, unsigned nRate) {
    const std::size_t count = static_cast<std::size_t>(nMs) * nRate / 1000;
    std::vector<int16_t> samples(count, 0);
    if (nFreq == 0 || nFreq >= nRate / 2) {
        return samples;
    }
    const double amplitude = 0.5 * 32767.0;
    const std::size_t ramp = std::min<std::size_t>(nRate / 500, count / 2);
    const double step = 2.0 * std::numbers::pi * nFreq / nRate;
    for (std::size_t i = 0; i < count; ++i) {
        double gain = 1.0;
        if (i < ramp) {
            gain = static_cast<double>(i) / ramp;
        } else if (count - i <= ramp) {
            gain = static_cast<double>(count - i) / ramp;
        }
        samples[i] = static_cast<int16_t>(std::lround(amplitude * gain * std::sin(step * i)));
    }
    return samples;
}

int WriteAll(snd_pcm_t* pcm, const std::vector<int16_t>& samples) {
    std::size_t done = 0;
    while (done < samples.size()) {
        snd_pcm_sframes_t n = snd_pcm_writei(pcm, samples.data() + done, samples.size() - done);
        if (n < 0) {
            if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) {
                return 0;
            }
            continue;
        }
        done += static_cast<std::size_t>(n);
    }
    return 1;
}

int ConsoleSound(unsigned long divisor) {
    for (const char* path : {"/dev/console", "/dev/tty0"}) {
        int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        int rc = ioctl(fd, KIOCSOUND, divisor);
        close(fd);
        if (rc == 0) {
            return 1;
        }
    }
    return 0;
}

CSystemToneDevice g_SystemDevice;
std::atomic<IToneDevice*> g_pDevice{&g_SystemDevice};

}  // namespace

int CSystemToneDevice::PlayTone(unsigned nFreq, unsigned nMs) {
    std::lock_guard<std::mutex> lock(g_ToneMutex);
    snd_lib_error_set_handler(QuietAlsa);
    int played = 0;
    snd_pcm_t* pcm = nullptr;
    // A busy card would hold a blocking open until its owner lets go, and the
    // run with it; opened non-blocking, a busy card is just no device.
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) == 0) {
        snd_pcm_nonblock(pcm, 0);
        // 100 ms of buffering: short enough that the call ends close to the
        // tone's end, long enough not to underrun on a loaded machine.
        if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                               kSampleRate, 1, 100000) == 0 &&
            WriteAll(pcm, SineSamples(nFreq, nMs, kSampleRate))) {
            snd_pcm_drain(pcm);
            played = 1;
        }
        snd_pcm_close(pcm);
    }
    return played;
}

int CSystemToneDevice::SpeakerOn(unsigned nDivisor) {
    return nDivisor != 0 ? ConsoleSound(nDivisor) : 0;
}

int CSystemToneDevice::SpeakerOff() {
    return ConsoleSound(0);
}

IToneDevice* SetToneDevice(IToneDevice* pDevice) {
    return g_pDevice.exchange(pDevice != nullptr ? pDevice : &g_SystemDevice);
}

IToneDevice& ToneDevice() {
    return *g_pDevice.load();
}

}  // namespace lumbra
