#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "tests/support/temp_dir.h"

// A real ALSA "default" device without a sound card: the test's own ALSA
// configuration routes it through the file plugin (over a null slave), so
// what is played ends up as a WAV file that the test can measure.

namespace lumbra::test {

struct WavTone {
    unsigned m_nRate = 0;
    unsigned m_nChannels = 0;
    std::vector<int16_t> m_Samples;

    double DurationMs() const { return m_nRate ? 1000.0 * m_Samples.size() / m_nRate : 0.0; }

    // From the first to the last upward zero crossing, interpolated between
    // samples, so that a cycle cut at either end does not count.
    double FrequencyHz() const {
        double first = -1;
        double last = -1;
        int crossings = 0;
        for (std::size_t i = 1; i < m_Samples.size(); ++i) {
            int a = m_Samples[i - 1];
            int b = m_Samples[i];
            if (a < 0 && b >= 0) {
                double t = (i - 1) + static_cast<double>(-a) / (b - a);
                if (first < 0) {
                    first = t;
                }
                last = t;
                ++crossings;
            }
        }
        return crossings > 1 ? (crossings - 1) * m_nRate / (last - first) : 0.0;
    }
};

class CAlsaFileDevice {
  public:
    CAlsaFileDevice() {
        m_Dir = test::MakeTempDir("lumbra-alsa");
        m_Wav = m_Dir + "/tone.wav";
        m_Config = m_Dir + "/asound.conf";
        Route(
            "pcm.!default {\n"
            "    type file\n"
            "    slave.pcm { type null }\n"
            "    file \"" +
            m_Wav +
            "\"\n"
            "    format \"wav\"\n"
            "}\n");
    }
    ~CAlsaFileDevice() {
        unsetenv("ALSA_CONFIG_PATH");
        std::filesystem::remove_all(m_Dir);
    }

    // Replaces the whole ALSA configuration of this process.
    void Route(const std::string& config) {
        std::ofstream(m_Config) << config;
        setenv("ALSA_CONFIG_PATH", m_Config.c_str(), 1);
    }
    // A default device that names a card this machine does not have.
    void RouteToMissingCard() { Route("pcm.!default { type hw card 29 }\n"); }

    bool HasWav() const { return std::filesystem::exists(m_Wav); }

    WavTone ReadWav() const {
        std::ifstream in(m_Wav, std::ios::binary);
        std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
        WavTone tone;
        auto u16 = [&](std::size_t p) { return unsigned(b[p] | b[p + 1] << 8); };
        auto u32 = [&](std::size_t p) { return u16(p) | u16(p + 2) << 16; };
        EXPECT_GE(b.size(), 12u);
        if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) {
            ADD_FAILURE() << "not a WAV file";
            return tone;
        }
        for (std::size_t p = 12; p + 8 <= b.size();) {
            std::string id(b.begin() + p, b.begin() + p + 4);
            std::size_t size = u32(p + 4);
            std::size_t body = p + 8;
            if (id == "fmt ") {
                EXPECT_EQ(u16(body), 1u) << "PCM";
                tone.m_nChannels = u16(body + 2);
                tone.m_nRate = u32(body + 4);
                EXPECT_EQ(u16(body + 14), 16u) << "bits per sample";
            } else if (id == "data") {
                std::size_t n = std::min(size, b.size() - body) / 2;
                for (std::size_t i = 0; i < n; ++i) {
                    tone.m_Samples.push_back(static_cast<int16_t>(u16(body + 2 * i)));
                }
            }
            p = body + size + (size & 1);
        }
        return tone;
    }

  private:
    std::string m_Dir;
    std::string m_Wav;
    std::string m_Config;
};

}  // namespace lumbra::test
