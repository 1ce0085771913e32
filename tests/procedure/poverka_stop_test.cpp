// A stop reaches the worker in whatever it waits for, a message box included:
// the operator's stop and the engine's destruction end the box the worker is
// blocked in, and the run ends as stopped, against lumbra-sim.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/message_sink.h"
#include "platform/text.h"
#include "procedure/poverka.h"
#include "tests/procedure/recording_host.h"
#include "tests/procedure/sim_bench.h"

namespace lumbra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kForced = "-> Принудительный\r\n-> выход\r\n-> из поверки!"_w;
const char* const kConnect =
    "Выполните необходимые подключения для поверки по текущим значениям!"_w;

// A message sink with nobody at the screen: a box stays open until a stop
// ends it, the way the window's boxes block the worker on an event.
// Release() lets every box go at the end of a test, so that a box that
// nothing else ends cannot hold the test for ever.
class CUnansweredSink : public IMessageSink {
  public:
    void Show(const Message& message) override {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Shown.push_back(message.m_Text);
        }
        CEvent ended(CEvent::Reset::kManual);
        {
            std::stop_callback onStop(message.m_Stop, [&ended] { ended.Set(); });
            WaitForTwo(ended, m_Released, kInfinite);
        }
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_nEnded;
    }
    void Release() { m_Released.Set(); }
    // Waits until a box with this text is shown.
    bool WaitFor(const std::string& text, int nSeconds) {
        auto deadline = Clock::now() + std::chrono::seconds(nSeconds);
        while (Clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                for (const std::string& shown : m_Shown) {
                    if (shown == text) {
                        return true;
                    }
                }
            }
            usleep(10 * 1000);
        }
        return false;
    }
    int Ended() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_nEnded;
    }

  private:
    CEvent m_Released{CEvent::Reset::kManual};
    std::mutex m_Mutex;
    std::vector<std::string> m_Shown;
    int m_nEnded = 0;
};

class EngineStop : public ::testing::Test {
  protected:
    void TearDown() override {
        m_Sink.Release();
        m_pEngine.reset();
    }

    void Start(const std::string& scenario) {
        ASSERT_TRUE(m_Bench.StartSim(scenario));
        m_pEngine = m_Bench.MakeEngine(m_Host, 1000);
        ASSERT_EQ(m_pEngine->StartVerification(), 1);
    }

    // Runs action on a thread of its own and waits up to nSeconds for it;
    // false (after releasing every box, so that the action can end) when it
    // took longer.
    template <typename Action>
    bool Within(double nSeconds, Action action) {
        auto done = std::async(std::launch::async, action);
        if (done.wait_for(std::chrono::duration<double>(nSeconds)) == std::future_status::ready) {
            return true;
        }
        m_Sink.Release();
        done.wait();
        return false;
    }

    // Whether the stand was sent a current measure (W 60, the first current
    // output): the current-value operations began.
    bool CurrentsSent() const { return m_Bench.Trace().find("RG40 RX 57 60") != std::string::npos; }

    CUnansweredSink m_Sink;
    CScopedMessageSink m_Scoped{m_Sink};
    test::CRecordingHost m_Host;
    test::CSimBench m_Bench;
    std::unique_ptr<CPoverka> m_pEngine;
};

TEST_F(EngineStop, AStopAtTheConnectionMessageEndsItAndTheRun) {
    Start(R"({"model": 4})");
    ASSERT_TRUE(m_Sink.WaitFor(kConnect, 60));
    m_pEngine->RequestStop();
    EXPECT_TRUE(Within(2, [&] { return m_pEngine->WaitForRunEnd(kInfinite); }));
    EXPECT_EQ(m_Sink.Ended(), 1);
    EXPECT_EQ(m_Host.Last("status"), kForced);
    EXPECT_EQ(m_Host.Last("colour"), "failure");
    EXPECT_EQ(m_pEngine->m_bReportGenerated.load(), 0);
    EXPECT_TRUE(m_Host.Texts("show").empty());
    EXPECT_FALSE(CurrentsSent());
    EXPECT_FALSE(fs::exists(m_Bench.ReportPath()));
}

TEST_F(EngineStop, AStopAtAFailureMessageEndsItAsStopped) {
    Start(R"({"faults": [{"request": "model", "count": "all", "action": "noAnswer"}]})");
    ASSERT_TRUE(m_Sink.WaitFor(
        "Прибор не отвечает!\r\n\r\nВНИМАНИЕ:\r\nУбедитесь в том, что:\r\n -на вычислителе HM21 "
        "установлена скорость обмена 9600 бит/сек.;\r\n -сетевой адрес вычислителя, "
        "установленный в программе, совпадает с действительным сетевым адресом вычислителя."_w,
        30));
    m_pEngine->RequestStop();
    EXPECT_TRUE(Within(2, [&] { return m_pEngine->WaitForRunEnd(kInfinite); }));
    EXPECT_EQ(m_Host.Last("status"), kForced);
    EXPECT_EQ(m_pEngine->m_bReportGenerated.load(), 0);
}

TEST_F(EngineStop, DestroyingTheEngineEndsTheBoxTheWorkerIsBlockedIn) {
    Start(R"({"model": 4})");
    ASSERT_TRUE(m_Sink.WaitFor(kConnect, 60));
    auto start = Clock::now();
    EXPECT_TRUE(Within(CPoverka::kWorkerStopMs / 1000.0, [&] { m_pEngine.reset(); }));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(m_Sink.Ended(), 1);
    EXPECT_EQ(m_Host.Last("status"), kForced);
    EXPECT_FALSE(CurrentsSent());
}

}  // namespace
}  // namespace lumbra
