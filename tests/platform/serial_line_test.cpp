/*
 * Drives a serial line over a pseudo-terminal: the test writes at the peer's end, and the line
 * under test has the slave end open. The usual path is WaitForData until something arrives, then
 * ReadBlock, which gathers bytes until the line falls quiet, the buffer fills, the guard time runs
 * out or a cancel comes. The outcome is the LineResult, with the byte count and system error
 * handed back through references. Several tests depend on real pauses, so their margins are chosen
 * to tolerate a busy machine.
 */
#include "platform/serial_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "tests/support/pty_peer.h"

namespace lumbra {
namespace {

using Clock = std::chrono::steady_clock;
using test::Bytes;
using test::CPtyPeer;

class SerialLine : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so the tests can rely on an open,
        // configured line.
        ASSERT_EQ(line.OpenDevice(peer.SlavePath()), 0);
        ASSERT_EQ(line.Configure(9600), 0);
    }

    // Declared before the line, so it is destroyed after it and the far end outlives the open
    // descriptor.
    CPtyPeer peer;
    CTermiosLine line;
    uint8_t buffer[1024] = {};
};

TEST_F(SerialLine, IsExclusiveAndReopensAfterClose) {
    CTermiosLine second;
    // The same path is refused while the fixture's line holds it and accepted once that line is
    // closed.
    EXPECT_NE(second.OpenDevice(peer.SlavePath()), 0);
    EXPECT_EQ(line.Close(), 0);
    EXPECT_EQ(second.OpenDevice(peer.SlavePath()), 0);
}

TEST(SerialLineOpen, MissingDeviceGivesTheSystemError) {
    CTermiosLine line;
    EXPECT_EQ(line.OpenDevice("/dev/no-such-line"), ENOENT);
    EXPECT_FALSE(line.IsOpen());
}

TEST_F(SerialLine, ModemLinesOnAPseudoTerminalAreNotAnError) {
    EXPECT_EQ(line.RaiseDtr(), 0);
    EXPECT_EQ(line.RaiseRts(), 0);
}

TEST_F(SerialLine, ABlockEndsOnTheQuietIntervalOnly) {
    // An interval of 200 ms: however busy the machine, the writer's short
    // pause stays inside it and its long one beyond it.
    std::thread writer([&] {
        peer.Write({1, 2, 3});
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
        peer.Write({4, 5});
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        peer.Write({6});
    });
    int error = 0;
    std::size_t count = 0;
    ASSERT_EQ(line.WaitForData(error), LineResult::kOk);
    ASSERT_EQ(line.ReadBlock(buffer, sizeof buffer, 200, 7000, count, error), LineResult::kOk);
    EXPECT_EQ(Bytes(buffer, buffer + count), (Bytes{1, 2, 3, 4, 5}));
    // This read begins roughly 400 ms before the 6 is written, twice the quiet interval, yet must
    // not end empty: the interval counts only from the first byte.
    ASSERT_EQ(line.ReadBlock(buffer, sizeof buffer, 200, 7000, count, error), LineResult::kOk);
    EXPECT_EQ(Bytes(buffer, buffer + count), Bytes{6});
    writer.join();
}

TEST_F(SerialLine, ABlockStopsAtTheBufferSize) {
    peer.Write(Bytes(1500, 0x55));
    int error = 0;
    std::size_t count = 0;
    ASSERT_EQ(line.ReadBlock(buffer, sizeof buffer, 20, 7000, count, error), LineResult::kOk);
    EXPECT_EQ(count, 1024u);
    ASSERT_EQ(line.ReadBlock(buffer, sizeof buffer, 20, 7000, count, error), LineResult::kOk);
    // 1500 bytes less the 1024 already taken; this block ends on the 20 ms of quiet, not on a full
    // buffer.
    EXPECT_EQ(count, 476u);
}

TEST_F(SerialLine, ATrickleLongerThanTheGuardIsATimeout) {
    // A byte every 10 ms: never a pause of the 40 ms interval, so only the
    // 60 ms guard ends the read. A loaded machine may stretch one of the
    // writer's pauses past the interval: such a try shows nothing and is made
    // again.
    for (int nTry = 0; nTry < 10; ++nTry) {
        Clock::duration longest{};
        std::thread writer([&] {
            auto last = Clock::now();
            // Twelve bytes 10 ms apart last about 120 ms, twice the guard, so the writer is still
            // sending when the guard expires.
            for (int i = 0; i < 12; ++i) {
                peer.Write({0x11});
                const auto now = Clock::now();
                longest = std::max(longest, now - last);
                last = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        int error = 0;
        std::size_t count = 0;
        const LineResult result = line.ReadBlock(buffer, sizeof buffer, 40, 60, count, error);
        writer.join();
        // Judged only after the join, since the writer thread updates the value. The limit lies 10
        // ms under the quiet interval to leave a margin.
        if (longest < std::chrono::milliseconds(30)) {
            EXPECT_EQ(result, LineResult::kTimeout);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        line.ReadBlock(buffer, sizeof buffer, 20, 200, count, error);  // what is left
    }
    ADD_FAILURE() << "the machine stretched a pause of 10 ms to 30 ms or more in every try";
}

TEST_F(SerialLine, CancelEndsEveryWaitAtOnce) {
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        line.Cancel();
    });
    auto start = Clock::now();
    int error = 0;
    EXPECT_EQ(line.WaitForData(error), LineResult::kCancelled);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    canceller.join();
    std::size_t count = 0;
    // The cancel persists: this read ends without a second Cancel, and waits work again only after
    // ClearCancel.
    EXPECT_EQ(line.ReadBlock(buffer, sizeof buffer, 20, 7000, count, error),
              LineResult::kCancelled);
    line.ClearCancel();
    peer.Write({7});
    EXPECT_EQ(line.WaitForData(error), LineResult::kOk);
}

TEST_F(SerialLine, AVanishedFarEndIsAnErrorNotAHang) {
    CTermiosLine other;
    CPtyPeer lonely;
    ASSERT_EQ(other.OpenDevice(lonely.SlavePath()), 0);
    lonely.CloseMaster();
    int error = 0;
    auto start = Clock::now();
    // The peer's spare slave keeps the pair alive; without a master the
    // slave reads end of file or EIO.
    LineResult result = other.WaitForData(error);
    // The hang-up may first look like readable data, in which case the error has to come from the
    // read that follows.
    if (result == LineResult::kOk) {
        std::size_t count = 0;
        result = other.ReadBlock(buffer, sizeof buffer, 20, 7000, count, error);
    }
    EXPECT_EQ(result, LineResult::kError);
    EXPECT_NE(error, 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace lumbra
