// The engine as a window drives it, against lumbra-sim: a press of the start
// button right after a run, the model the window's save dialog reads while a
// run goes on, and the seconds of a countdown for a progress bar.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/event.h"
#include "platform/message_sink.h"
#include "platform/port_map.h"
#include "platform/text.h"
#include "procedure/engine_setup.h"
#include "procedure/poverka.h"
#include "tests/documents/temp_folder.h"
#include "tests/procedure/recording_host.h"
#include "tests/sim/sim_process.h"

namespace lumbra {
namespace {

using Clock = std::chrono::steady_clock;
using test::CSimProcess;

// Each simulator gets port numbers of its own, so that the engine reopens
// its port for the new lines.
constexpr int kFirstPort = 31;

const char* const kPassed = "Поверка\r\nзавершена\r\nуспешно"_w;
const char* const kWaiting = "Ожидание."_w;

// Records the countdown's seconds besides everything else.
class CCountdownHost : public test::CRecordingHost {
  public:
    void CountdownProgress(int nSecondsLeft, int nSecondsTotal) override {
        std::lock_guard<std::mutex> lock(m_CountdownMutex);
        m_Countdown.emplace_back(nSecondsLeft, nSecondsTotal);
    }
    std::vector<std::pair<int, int>> Countdown() const {
        std::lock_guard<std::mutex> lock(m_CountdownMutex);
        return m_Countdown;
    }

  private:
    mutable std::mutex m_CountdownMutex;
    std::vector<std::pair<int, int>> m_Countdown;
};

class EngineInAWindow : public ::testing::Test {
  protected:
    void TearDown() override {
        m_pEngine.reset();
        m_pSim.reset();
        PortMap().Reset();
    }

    // A simulator of the model on the engine's two ports; the engine is made
    // on the first call.
    void StartSim(int nModel) {
        m_pSim.reset();
        m_pSim = std::make_unique<CSimProcess>(
            std::vector<std::string>{"--model", std::to_string(nModel), "--address", "1"});
        ASSERT_TRUE(m_pSim->Ready());
        m_Setup.m_nPortHM21 = kFirstPort + 2 * m_nSims;
        m_Setup.m_nPortRG40 = m_Setup.m_nPortHM21 + 1;
        ++m_nSims;
        PortMap().SetDevicePath(m_Setup.m_nPortHM21, m_pSim->Hm21Path());
        PortMap().SetDevicePath(m_Setup.m_nPortRG40, m_pSim->Rg40Path());
        if (!m_pEngine) {
            m_pEngine = std::make_unique<CPoverka>(m_Host);
            m_pEngine->SetAnswerTimeoutMs(1000);
        }
        m_Setup.m_nNetAddress = 1;
        m_Setup.m_nArchiveSeconds = 0;
        m_Setup.m_nCurrentSeconds = 0;
        m_Setup.m_ReportPath = m_Dir / "TempReport.tmp";
        ASSERT_EQ(ApplyEngineSetup(*m_pEngine, m_Setup), 1);
    }

    bool WaitFor(const std::function<bool()>& pred, int nMs = 60000) {
        auto deadline = Clock::now() + std::chrono::milliseconds(nMs);
        while (!pred()) {
            if (Clock::now() > deadline) {
                return false;
            }
            usleep(1000);
        }
        return true;
    }

    CMessageRecorder m_Recorder;
    CScopedMessageSink m_Scoped{m_Recorder};
    CCountdownHost m_Host;
    EngineSetup m_Setup;
    int m_nSims = 0;
    test::CTempFolder m_Dir;
    std::unique_ptr<CSimProcess> m_pSim;
    std::unique_ptr<CPoverka> m_pEngine;
};

// The window decides on a press by the engine's flags alone: once the run no
// longer counts as running, its protocol must already count as shown, and a
// new start must not wait for the end-of-run signal the last worker plays.
TEST_F(EngineInAWindow, APressRightAfterARunSeesItsProtocolAndDoesNotWait) {
    StartSim(3);
    std::atomic<int> nSeenRunning{-1};
    std::atomic<int> nSeenShown{-1};
    m_Host.OnStatus([&](const std::string& text) {
        if (text == kPassed) {  // set after the run stopped counting as running
            nSeenRunning = m_pEngine->m_bRunning.load();
            nSeenShown = m_pEngine->m_bReportShown.load();
        }
    });
    ASSERT_EQ(m_pEngine->StartVerification(), 1);
    ASSERT_TRUE(WaitFor([&] { return !m_Host.Texts("show").empty(); }));
    EXPECT_EQ(nSeenRunning.load(), 0);
    EXPECT_EQ(nSeenShown.load(), 1) << "a press here would skip the actions dialog";

    // The press: the pane clears the flag (the operator chose to go on) and starts.
    m_pEngine->m_bReportShown = 0;
    const auto before = Clock::now();
    ASSERT_EQ(m_pEngine->StartVerification(), 1);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before);
    EXPECT_LT(took.count(), 200) << "the start waited for the last run's end signal";
    EXPECT_EQ(m_pEngine->m_bRunning.load(), 1);
    ASSERT_TRUE(m_pEngine->WaitForRunEnd(90000));
    EXPECT_EQ(m_pEngine->LastResult(), 1);
    EXPECT_EQ(m_Host.Texts("show").size(), 2u);
    EXPECT_TRUE(m_Recorder.Messages().empty());
}

// The model of the suggested file name is that of the last run that ended,
// read by the window thread at any time, also while the next run reads
// another calculator's model.
TEST_F(EngineInAWindow, TheModelOfTheLastRunIsHandedOverWhenTheRunEnds) {
    EXPECT_EQ(CPoverka(m_Host).LastModel(), 0);
    StartSim(1);
    ASSERT_EQ(m_pEngine->StartVerification(), 1);
    ASSERT_TRUE(m_pEngine->WaitForRunEnd(90000));
    EXPECT_EQ(m_pEngine->LastModel(), 1);

    StartSim(3);
    m_pEngine->SetCountdownSeconds(2, 0);
    CEvent counting(CEvent::Reset::kManual);
    CEvent goOn(CEvent::Reset::kManual);
    m_Host.OnStatus([&](const std::string& text) {
        if (text.find(kWaiting) != std::string::npos) {
            counting.Set();
        }
    });
    ASSERT_EQ(m_pEngine->StartVerification(), 1);
    ASSERT_EQ(WaitForOne(counting, 60000), WaitResult::kFirst);
    // The worker has read model 3 by now; the window still sees model 1.
    EXPECT_EQ(m_pEngine->LastModel(), 1);
    ASSERT_TRUE(m_pEngine->WaitForRunEnd(90000));
    EXPECT_EQ(m_pEngine->LastModel(), 3);
}

TEST_F(EngineInAWindow, ACountdownReportsItsSecondsAndItsEnd) {
    StartSim(3);
    m_pEngine->SetCountdownSeconds(2, 0);
    ASSERT_EQ(m_pEngine->StartVerification(), 1);
    ASSERT_TRUE(m_pEngine->WaitForRunEnd(90000));
    const std::vector<std::pair<int, int>> once = {{2, 2}, {1, 2}, {0, 2}};
    std::vector<std::pair<int, int>> both = once;
    both.insert(both.end(), once.begin(), once.end());
    EXPECT_EQ(m_Host.Countdown(), both);

    // A stop during a countdown ends it too.
    m_pEngine->SetCountdownSeconds(30, 0);
    m_Host.OnStatus([&](const std::string& text) {
        if (text.find(kWaiting) != std::string::npos) {
            m_pEngine->RequestStop();
        }
    });
    ASSERT_EQ(m_pEngine->StartVerification(), 1);
    ASSERT_TRUE(m_pEngine->WaitForRunEnd(90000));
    auto calls = m_Host.Countdown();
    ASSERT_GE(calls.size(), 8u);
    EXPECT_EQ(calls.back(), std::make_pair(0, 30));
}

}  // namespace
}  // namespace lumbra
