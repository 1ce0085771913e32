#include "platform/message_sink.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

namespace lumbra {
namespace {

using Clock = std::chrono::steady_clock;

TEST(MessageSink, ABoxCarriesTheStopOfTheThreadThatShowsIt) {
    CMessageRecorder recorder;
    CScopedMessageSink scoped(recorder);
    std::stop_source run;
    ShowMessage("before", MsgIcon::kError);
    {
        CScopedMessageStop stop(run.get_token());
        ShowMessage("during", MsgIcon::kError);
        // Another thread's boxes are not this run's.
        std::thread([] { ShowMessage("elsewhere", MsgIcon::kError); }).join();
    }
    ShowMessage("after", MsgIcon::kError);
    auto messages = recorder.Messages();
    ASSERT_EQ(messages.size(), 4u);
    run.request_stop();
    EXPECT_FALSE(messages[0].m_Stop.stop_possible());
    EXPECT_TRUE(messages[1].m_Stop.stop_requested());
    EXPECT_FALSE(messages[2].m_Stop.stop_possible());
    EXPECT_FALSE(messages[3].m_Stop.stop_possible());
}

// Standard input replaced by a pipe for the life of the object.
class CPipedInput {
  public:
    CPipedInput() {
        EXPECT_EQ(pipe(m_Pipe), 0);
        m_Saved = dup(STDIN_FILENO);
        dup2(m_Pipe[0], STDIN_FILENO);
    }
    ~CPipedInput() {
        dup2(m_Saved, STDIN_FILENO);
        close(m_Saved);
        close(m_Pipe[0]);
        CloseWriteEnd();
    }
    void Type(const std::string& text) {
        EXPECT_EQ(write(m_Pipe[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void CloseWriteEnd() {
        if (m_Pipe[1] >= 0) {
            close(m_Pipe[1]);
            m_Pipe[1] = -1;
        }
    }
    // What is left unread, without waiting.
    std::string Unread() {
        CloseWriteEnd();
        std::string rest;
        char c;
        while (read(m_Pipe[0], &c, 1) == 1) {
            rest += c;
        }
        return rest;
    }

  private:
    int m_Pipe[2] = {-1, -1};
    int m_Saved = -1;
};

// Shows a message that awaits the operator on the terminal sink, on a
// thread of its own; the future is ready when the box has ended.
std::future<void> Prompt(CTerminalMessageSink& sink, std::stop_token stop) {
    return std::async(std::launch::async, [&sink, stop] {
        Message message{"Connect the current outputs", kAppCaption, MsgIcon::kInformation, true,
                        stop};
        sink.Show(message);
    });
}

// In each test the input goes first, so that a prompt left waiting by a
// failure sees the end of its input before the test waits for it.
TEST(TerminalMessageSink, APromptWaitsForALineAndLeavesTheRest) {
    CTerminalMessageSink sink;
    std::future<void> shown;
    CPipedInput input;
    shown = Prompt(sink, {});
    EXPECT_EQ(shown.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    input.Type("ok\nnext");
    EXPECT_EQ(shown.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(input.Unread(), "next");
}

TEST(TerminalMessageSink, APromptGoesOnAtTheEndOfInput) {
    CTerminalMessageSink sink;
    std::future<void> shown;
    CPipedInput input;
    shown = Prompt(sink, {});
    input.CloseWriteEnd();
    EXPECT_EQ(shown.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(TerminalMessageSink, AStopEndsAPromptThatNobodyAnswers) {
    CTerminalMessageSink sink;
    std::stop_source run;
    std::future<void> shown;
    std::future<void> again;
    CPipedInput input;  // open and silent
    shown = Prompt(sink, run.get_token());
    EXPECT_EQ(shown.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    auto stopped = Clock::now();
    run.request_stop();
    EXPECT_EQ(shown.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_LT(Clock::now() - stopped, std::chrono::milliseconds(500));
    // Requested before the box: it does not wait at all.
    again = Prompt(sink, run.get_token());
    EXPECT_EQ(again.wait_for(std::chrono::milliseconds(500)), std::future_status::ready);
    EXPECT_EQ(input.Unread(), "");
}

}  // namespace
}  // namespace lumbra
