/*
 * Tests start a simulator with their own arguments, open its device paths as the program would and
 * compare the raw answers byte for byte. Ready() has to hold before a path is used, and a path
 * must be closed before it is opened again, because CSlaveLine takes it exclusively. Request and
 * AnswerOf add the CRC to HM21 frames, while RG40 frames are written out whole. Scenarios and
 * traces pass through temporary files, and a trace is read only after Terminate() has ended its
 * writer.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "tests/sim/sim_process.h"

// The real lumbra-sim process, driven over its pseudo-terminals with
// hand-written frames.

namespace lumbra::test {
namespace {

using Clock = std::chrono::steady_clock;

// The lead-in FF FF and the CRC 98 3E are spelled out, so this frame does not lean on the helper
// that computes the CRC for other requests.
const Bytes kModel = FromHex("FF FF 00 03 3F F9 00 00 98 3E");
// Answers carry no lead-in. The third byte, 0x10, counts 16 data bytes: they begin with the
// letters HM21 and end with the model, at index 18 of the frame.
const Bytes kModelAnswer = AnswerOf("00 03 10 48 4D 32 31 01 02 00 00 00 00 00 00 00 00 00 03");
const Bytes kY = {'Y', 0x0D, 0x0A};
const Bytes kN = {'N', 0x0D, 0x0A};

// The test name and process id keep parallel runs from sharing a file. It must be called from
// inside a running test, as current_test_info() is null elsewhere.
std::string TempPath(const std::string& leaf) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + "sim_" + info->name() + "_" + std::to_string(getpid()) + "_" +
           leaf;
}

// The leaf is fixed, so a second call in the same test overwrites the first scenario. That works
// as long as the simulator using the earlier one has already read it.
std::string WriteScenario(const std::string& json) {
    std::string path = TempPath("scenario.json");
    std::ofstream(path) << json;
    return path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The inner blocks matter: each closes its line before the next round opens it again, so the
// simulator sees its peer go away and come back three times.
TEST(SimLineTest, KeepsServingWhileTheProgramReopensItsSide) {
    CSimProcess sim({});
    ASSERT_TRUE(sim.Ready());
    for (int round = 0; round < 3; ++round) {
        {
            CSlaveLine hm21(sim.Hm21Path());
            ASSERT_TRUE(hm21.IsOpen());
            EXPECT_EQ(Hex(hm21.Ask(kModel)), Hex(kModelAnswer)) << "round " << round;
        }
        {
            CSlaveLine rg40(sim.Rg40Path());
            ASSERT_TRUE(rg40.IsOpen());
            EXPECT_EQ(Hex(rg40.Ask(FromHex("57 64 04 0D 0A"))), Hex(kY)) << "round " << round;
        }
    }
    // Zero means the simulator handled SIGTERM and exited by itself; death by the signal would
    // give 128 + 15 = 143.
    EXPECT_EQ(sim.Terminate(), 0);
}

TEST(SimLineTest, LinksModelAndAddressFromTheCommandLine) {
    std::string dir = TempPath("links");
    mkdir(dir.c_str(), 0700);
    {
        CSimProcess sim({"--link-dir", dir, "--model", "4", "--address", "5"});
        ASSERT_TRUE(sim.Ready());
        char target[256] = {};
        // readlink writes no terminating zero. The zeroed buffer with one byte held back supplies
        // it.
        ASSERT_GT(readlink((dir + "/HM21").c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(sim.Hm21Path(), target);
        CSlaveLine hm21(dir + "/HM21");
        // The simulator was started with address 5, so the right reaction to address 0 is silence
        // and not an error answer.
        EXPECT_TRUE(hm21.Ask(Request("00 03 3F F9 00 00")).empty()) << "address 0 is not ours";
        Bytes a = hm21.Ask(Request("05 03 3F F9 00 00"));
        // 3 head bytes, 16 data bytes and 2 CRC bytes make 21; the check also guards the index 18
        // below.
        ASSERT_EQ(a.size(), 21u) << Hex(a);
        EXPECT_EQ(a[18], 4);
        CSlaveLine rg40(dir + "/RG40");
        EXPECT_EQ(Hex(rg40.Ask(FromHex("43 01 0D 0A"))), Hex(kY));
        EXPECT_EQ(sim.Terminate(), 0);
    }
    struct stat st {};
    // lstat looks at the link itself. stat would follow it to a pseudo-terminal that is gone by
    // now, and so would fail even if the link had been left behind.
    EXPECT_NE(lstat((dir + "/HM21").c_str(), &st), 0) << "links are removed at exit";
    rmdir(dir.c_str());
}

// Operation 1 of a run as the program talks it, frame by frame, with the
// trace of both lines.
TEST(SimLineTest, ArchiveOperationOverBothLines) {
    std::string trace = TempPath("trace.txt");
    std::string scenario = WriteScenario(R"({"active": ["t1.1", "t2.1", "dt.1", "V1.1", "НС.1"]})");
    CSimProcess sim({"--scenario", scenario, "--trace", trace});
    ASSERT_TRUE(sim.Ready());
    // Sends a run of frames one at a time and wants a Y for each before the next goes out, as a
    // real dialogue would. The line is opened afresh for each call and closed on return, so calls
    // can alternate with HM21 traffic.
    auto stand = [&](const char* hex) {
        CSlaveLine rg40(sim.Rg40Path());
        Bytes frames = FromHex(hex);
        for (std::size_t i = 0; i < frames.size();) {
            // A register write is 5 bytes, as in 57 64 04 0D 0A; the other commands used here, 43
            // and 50, have no register byte and take 4.
            std::size_t len = frames[i] == 'W' ? 5 : 4;
            Bytes f(frames.begin() + static_cast<long>(i),
                    frames.begin() + static_cast<long>(i + len));
            EXPECT_EQ(Hex(rg40.Ask(f)), Hex(kY)) << Hex(f);
            i += len;
        }
    };
    stand("57 64 04 0D 0A 50 01 0D 0A 57 6A 10 0D 0A 57 6B 00 0D 0A 57 65 00 0D 0A 57 66 80 0D 0A");
    {
        // This scope releases the exclusive hold on the HM21 path, which is opened again further
        // down for the rest of the dialogue.
        CSlaveLine hm21(sim.Hm21Path());
        EXPECT_EQ(Hex(hm21.Ask(Request("00 10 3F F2 00 00 07 02 11 03 19 0E 00 00"))), Hex(kAck));
    }
    stand("43 01 0D 0A");
    CSlaveLine hm21(sim.Hm21Path());
    Bytes probe = hm21.Ask(Request("00 10 3F FF 00 00 06 80 00 00 00 00 00"));
    EXPECT_EQ(Hex(probe), Hex(kAck));
    Bytes format = hm21.Ask(Request("00 03 3F FE 00 00"));
    // The size check guards the index below. After the 3 head bytes, index 64 is offset 61 of the
    // data.
    ASSERT_GT(format.size(), 64u) << Hex(format);
    EXPECT_EQ(format[64], 0);
    EXPECT_EQ(Hex(hm21.Ask(Request("00 10 3F FD 00 01 02 06 00"))), Hex(kAck));
    // The length byte 5A is 90, for 15 entries of 6 bytes. Adding or dropping an entry means
    // changing it too.
    EXPECT_EQ(Hex(hm21.Ask(Request(
                  "00 10 3F FF 00 00 5A "
                  "2C 00 00 40 07 00 2D 00 00 40 07 00 2E 00 00 40 07 00 2F 00 00 40 07 00 "
                  "30 00 00 40 07 00 35 00 00 40 07 00 38 00 00 40 07 00 "
                  "39 00 00 40 01 00 3B 00 00 40 01 00 3C 00 00 40 01 00 3D 00 00 40 01 00 "
                  "42 00 00 40 01 00 46 00 00 40 01 00 45 00 00 40 01 00 4C 00 00 40 01 00"))),
              Hex(kAck));
    Bytes props = hm21.Ask(Request("00 03 3F FE 00 00"));
    // 92 is 3 head bytes, 87 data bytes and 2 CRC bytes, and the count byte must agree with it.
    ASSERT_EQ(props.size(), 92u) << Hex(props);
    EXPECT_EQ(props[2], 87);
    EXPECT_EQ(Hex(hm21.Ask(Request("00 10 3F FD 00 01 02 00 00"))), Hex(kAck));
    EXPECT_EQ(Hex(hm21.Ask(Request("00 10 3F FB 00 00 04 11 03 19 0E"))), Hex(kAck));
    EXPECT_FALSE(hm21.Ask(Request("00 03 3F FE 00 00")).empty());
    // 1E is 30 bytes: five descriptors of 6 bytes, one for each active element of the scenario.
    // The fields are 16 bits wide with the low byte first, and the third gives the value's size,
    // which is 4 for the descriptor of type 3 and 2 for the others.
    EXPECT_EQ(Hex(hm21.Ask(Request("00 03 3F FC 00 00"))),
              Hex(AnswerOf("00 03 1E 00 00 01 00 02 00 01 00 01 00 02 00 03 00 01 00 04 00 "
                           "0E 00 01 00 02 00 4D 00 01 00 02 00")));
    // The active group without the fault flag.
    EXPECT_EQ(Hex(hm21.Ask(Request("00 10 3F FF 00 00 18 00 00 01 00 02 00 01 00 01 00 02 00 "
                                   "03 00 01 00 04 00 0E 00 01 00 02 00"))),
              Hex(kAck));
    EXPECT_EQ(Hex(hm21.Ask(Request("00 10 3F FB 00 00 04 11 03 19 0E"))), Hex(kAck));
    // 66.65, 64.65, 64.00, 2.00: the middles of the first test point.
    EXPECT_EQ(Hex(hm21.Ask(Request("00 03 3F FE 00 00"))),
              Hex(AnswerOf("00 03 12 09 1A C0 00 41 19 C0 00 00 19 00 00 C0 00 C8 00 C0 00")));
    EXPECT_EQ(sim.Terminate(), 0);

    // The simulator has exited by now, so the trace is complete.
    std::string t = ReadFile(trace);
    // The text ends in a space because the CRC bytes follow it in the trace; the lead-in is traced
    // too.
    EXPECT_NE(t.find(" HM21 RX FF FF 00 03 3F FC 00 00 "), std::string::npos) << t;
    EXPECT_NE(t.find(" RG40 RX 57 64 04 0D 0A\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" RG40 TX 59 0D 0A\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" HM21 TX 00 03 12 09 1A C0 00"), std::string::npos) << t;
}

// The settings read of a run: model, then per block a select and a read;
// the trace tells a person why a broken request went unanswered.
TEST(SimLineTest, SettingsBlocksAndTheTraceOfBadRequests) {
    std::string trace = TempPath("trace.txt");
    CSimProcess sim({"--address", "3", "--trace", trace});
    ASSERT_TRUE(sim.Ready());
    CSlaveLine hm21(sim.Hm21Path());
    Bytes model = hm21.Ask(Request("03 03 3F F9 00 00"));
    ASSERT_EQ(model.size(), 21u) << Hex(model);
    EXPECT_EQ(model[18], 3);
    Bytes settings;
    for (int i = 0; i < 8; ++i) {
        char sel[64];
        // The eight selects run from 28 05 to 2F 05, and each is followed by a read of 0x80 = 128
        // bytes, which gives 1024 bytes in all.
        std::snprintf(sel, sizeof sel, "03 10 3F F7 00 02 02 %02X 05", 0x28 + i);
        EXPECT_EQ(Hex(hm21.Ask(Request(sel))), Hex(AnswerOf("03 10 00"))) << "block " << i;
        Bytes a = hm21.Ask(Request("03 03 3F F8 00 80"));
        ASSERT_EQ(a.size(), 133u) << "block " << i << ": " << Hex(a);
        EXPECT_EQ(Hex(Bytes(a.begin(), a.begin() + 3)), "03 03 80");
        // Drops the 3 head bytes and the CRC, so that the blocks join into one image that can be
        // indexed across block borders.
        settings.insert(settings.end(), a.begin() + 3, a.begin() + 131);
    }
    // Index 193 lies in the second block, at offset 193 - 128 = 65.
    EXPECT_EQ(settings[193], 2) << "the additional input is DI";
    EXPECT_EQ(settings[0], 3);
    // Both ends of the image fit index * 7 + 3 cut to 8 bits: index 0 gives 3, and 1023 gives
    // 7164, which leaves 252.
    EXPECT_EQ(settings[1023], static_cast<uint8_t>(1023 * 7 + 3));

    Bytes bad = Request("03 03 3F F9 00 00");
    // One flipped bit in the last CRC byte is enough to make the frame invalid while its length
    // stays right.
    bad.back() ^= 0x40;
    EXPECT_TRUE(hm21.Ask(bad, 300).empty());
    EXPECT_TRUE(hm21.Ask(Request("00 03 3F F9 00 00"), 300).empty());
    EXPECT_EQ(sim.Terminate(), 0);
    std::string t = ReadFile(trace);
    EXPECT_NE(t.find(" HM21 DROP " + Hex(bad) + " | dropped bytes: bad CRC, no answer\n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find(" HM21 NOTE address 0 is not ours, no answer\n"), std::string::npos) << t;
}

// One row of the fault table. Requests and answers pair up by index, so both lists need the same
// length. m_bStand sends the row to the RG40 line instead of the HM21 line.
struct FaultCase {
    const char* m_Name;
    const char* m_Scenario;
    bool m_bStand;
    std::vector<Bytes> m_Requests;
    std::vector<Bytes> m_Answers;  // empty: no answer
};

TEST(SimLineTest, EveryFaultOfTheScenarioFormat) {
    Bytes corrupted = kModelAnswer;
    // The badCrc fault spoils only the two CRC bytes, by these fixed masks, and leaves the data as
    // it was. The test can therefore expect an exact frame.
    corrupted[corrupted.size() - 2] ^= 0xA5;
    corrupted[corrupted.size() - 1] ^= 0x5A;
    Bytes w = FromHex("57 64 04 0D 0A");
    Bytes group = Request("00 03 3F FC 00 00");
    // A fault without "count" strikes once: with "nth" 2 the first and third requests are still
    // answered. An exception answer sets the top bit of the function, so 10 comes back as 90,
    // followed by the code. The unhandled type 44 appears as an extra descriptor, 2C 00, after
    // that of the active element.
    const FaultCase cases[] = {
        {"no answer to the 2nd model request",
         R"({"faults": [{"request": "model", "nth": 2, "action": "noAnswer"}]})",
         false,
         {kModel, kModel, kModel},
         {kModelAnswer, {}, kModelAnswer}},
        {"no answer at all",
         R"({"faults": [{"count": "all", "action": "noAnswer"}]})",
         false,
         {kModel, group},
         {{}, {}}},
        {"bad CRC",
         R"({"faults": [{"request": "model", "action": "badCrc"}]})",
         false,
         {kModel, kModel},
         {corrupted, kModelAnswer}},
        {"exception code",
         R"({"faults": [{"request": "writeDate", "action": "exception", "code": 5}]})",
         false,
         {Request("00 10 3F FB 00 00 04 11 03 19 0E")},
         {AnswerOf("00 90 05")}},
        {"unhandled descriptor type",
         R"({"active": ["V1.1"], "unhandledType": 44})",
         false,
         {group},
         {AnswerOf("00 03 0C 03 00 01 00 04 00 2C 00 01 00 04 00")}},
        {"no answer to a values read, the probe read still answered",
         R"({"faults": [{"request": "readValues", "count": "all", "action": "noAnswer"}]})",
         false,
         {Request("00 10 3F FD 00 01 02 04 00"), Request("00 03 3F FE 00 00"),
          Request("00 10 3F FF 00 00 06 80 00 00 00 00 00"), Request("00 03 3F FE 00 00")},
         {kAck,
          {},
          kAck,
          [] {
              // The probe read and the values read are the same bytes, 00 03 3F FE; what was
              // written before tells them apart. So the fault silences the first read, while the
              // one after the probe write gets its 0x40 = 64 zero bytes.
              Bytes probe = FromHex("00 03 40");
              probe.resize(3 + 64, 0);
              return WithCrc(probe);
          }()}},
        {"stand answering N four times",
         R"({"faults": [{"device": "RG40", "request": "W", "count": 4, "action": "negative"}]})",
         true,
         {w, w, w, w, w},
         {kN, kN, kN, kN, kY}},
        {"stand silent on its 2nd start",
         R"({"faults": [{"device": "RG40", "request": "C", "nth": 2, "action": "noAnswer"}]})",
         true,
         {FromHex("43 01 0D 0A"), FromHex("43 01 0D 0A"), w},
         {kY, {}, kY}},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.m_Name);
        // A new process for each row makes the fault counters start again, and rows cannot
        // influence each other.
        CSimProcess sim({"--scenario", WriteScenario(c.m_Scenario)});
        ASSERT_TRUE(sim.Ready());
        CSlaveLine line(c.m_bStand ? sim.Rg40Path() : sim.Hm21Path());
        for (std::size_t i = 0; i < c.m_Requests.size(); ++i) {
            // Proving silence costs the whole wait, so the rows without an answer use a shorter
            // one.
            Bytes a = line.Ask(c.m_Requests[i], c.m_Answers[i].empty() ? 400 : 1000);
            EXPECT_EQ(Hex(a), Hex(c.m_Answers[i])) << "request " << i + 1;
        }
    }
}

TEST(SimLineTest, SplitAndDelayedAnswers) {
    // The pauses of the splits are long beside the quiet gaps that end a
    // block: a reader held up longer than a pause (a loaded machine) would
    // take both parts for one block.
    CSimProcess sim({"--scenario", WriteScenario(R"({"faults": [
        {"request": "model", "action": "split", "splitAt": 5, "pauseMs": 600},
        {"request": "model", "nth": 2, "action": "delay", "pauseMs": 400},
        {"device": "RG40", "action": "split", "pauseMs": 600}]})")});
    ASSERT_TRUE(sim.Ready());
    CSlaveLine hm21(sim.Hm21Path());
    // A 20 ms quiet gap ends a block, as the program's port at 9600 baud does.
    auto t = Clock::now();
    hm21.Write(kModel);
    Bytes first = hm21.Read(1000, 20);
    Bytes second = hm21.Read(1000, 20);
    // The clock started before the request was written, so the total must contain the whole 600 ms
    // pause between the parts.
    EXPECT_GE(MsSince(t), 600);
    EXPECT_EQ(Hex(first), Hex(Bytes(kModelAnswer.begin(), kModelAnswer.begin() + 5)));
    EXPECT_EQ(Hex(second), Hex(Bytes(kModelAnswer.begin() + 5, kModelAnswer.end())));

    hm21.Write(kModel);
    // 250 ms lies well inside the 400 ms delay, and the next read then has time enough to catch
    // the answer.
    EXPECT_TRUE(hm21.Read(250, 20).empty()) << "the delayed answer came early";
    EXPECT_EQ(Hex(hm21.Read(1000, 20)), Hex(kModelAnswer));

    CSlaveLine rg40(sim.Rg40Path());
    rg40.Write(FromHex("43 01 0D 0A"));
    // Without "splitAt" the answer breaks after its first byte: Y alone, then CR LF. The gap of 83
    // ms is longer than on HM21 but still far below the 600 ms pause.
    EXPECT_EQ(Hex(rg40.Read(1000, 83)), "59");
    EXPECT_EQ(Hex(rg40.Read(1000, 83)), "0D 0A");
}

// A vanish is the simulator killed at that request: unanswered, and both
// lines hang up on the program's side.
TEST(SimLineTest, AVanishKillsTheSimulatorAtItsRequest) {
    std::string trace = TempPath("trace.txt");
    CSimProcess sim(
        {"--trace", trace, "--scenario",
         WriteScenario(R"({"faults": [{"request": "settingsRead", "action": "vanish"}]})")});
    ASSERT_TRUE(sim.Ready());
    CSlaveLine hm21(sim.Hm21Path());
    // Opened before the vanish although nothing is sent on it: the test needs a descriptor on each
    // line that can see the hang-up.
    CSlaveLine rg40(sim.Rg40Path());
    EXPECT_EQ(Hex(hm21.Ask(kModel)), Hex(kModelAnswer));
    EXPECT_TRUE(hm21.Ask(Request("00 03 3F F8 00 80"), 500).empty());
    for (CSlaveLine* pLine : {&hm21, &rg40}) {
        EXPECT_TRUE(pLine->HungUp(2000));
    }
    // The process is already dead and only waits to be reaped, so the status shows SIGKILL, 128 +
    // 9 = 137, and not the SIGTERM sent here.
    EXPECT_EQ(sim.Terminate(), 128 + SIGKILL);
    // The note must have reached the file before the kill, since nothing can be flushed
    // afterwards.
    EXPECT_NE(ReadFile(trace).find(" HM21 NOTE vanishes (scenario fault)\n"), std::string::npos);
}

// Both lines busy at once while the machine is loaded: every answer must come
// whole, in one block, and within the program's round-trip time.
TEST(SimLineTest, ServesBothLinesUnderLoadWithoutSplitting) {
    CSimProcess sim({});
    ASSERT_TRUE(sim.Ready());
    std::atomic<bool> bStop{false};
    std::vector<std::thread> load;
    for (int i = 0; i < 4; ++i) {
        load.emplace_back([&] {
            // volatile keeps the compiler from dropping the counting, so that the four threads
            // really use processor time.
            volatile unsigned x = 0;
            while (!bStop) {
                x = x + 1;
            }
        });
    }
    std::atomic<int> failures{0};
    auto hm21 = [&] {
        CSlaveLine line(sim.Hm21Path());
        Bytes request = Request("00 03 3F FC 00 00");
        Bytes expected;
        for (int i = 0; i < 150; ++i) {
            auto t = Clock::now();
            line.Write(request);
            Bytes a = line.Read(1000, 20);
            // The first answer serves as the reference for the other rounds; its own size is
            // checked after the loop. An empty one counts as a failure at once.
            if (i == 0) {
                expected = a;
            }
            if (a.empty() || a != expected || MsSince(t) > 1000) {
                ++failures;
                ADD_FAILURE() << "HM21 round " << i << ": " << Hex(a);
            }
        }
        // 36 descriptors of 6 bytes, with 3 head bytes and 2 CRC bytes around them, make 221.
        EXPECT_EQ(expected.size(), 3u + 6 * 36 + 2) << Hex(expected);
    };
    auto rg40 = [&] {
        CSlaveLine line(sim.Rg40Path());
        for (int i = 0; i < 150; ++i) {
            auto t = Clock::now();
            line.Write(FromHex("57 6A 10 0D 0A"));
            // A gap of 20 ms inside the answer would end this read early, and the short block
            // would then differ from kY.
            Bytes a = line.Read(1000, 20);
            if (a != kY || MsSince(t) > 1000) {
                ++failures;
                ADD_FAILURE() << "RG40 round " << i << ": " << Hex(a);
            }
        }
    };
    std::thread a(hm21), b(rg40);
    a.join();
    b.join();
    // Set only after both clients are done, so the load lasts for the whole exchange; the spinning
    // threads would otherwise never end and could not be joined.
    bStop = true;
    for (auto& t : load) {
        t.join();
    }
    EXPECT_EQ(failures, 0);
}

// Only lower bounds are checked. The clock starts before the request is written, and a busy
// machine can add time but never take any away.
TEST(SimLineTest, PacedAnswersTakeTheirLineTime) {
    CSimProcess sim({"--pace"});
    ASSERT_TRUE(sim.Ready());
    CSlaveLine hm21(sim.Hm21Path());
    // 21 bytes of 11 bits at 9600 bit/s: 24 ms.
    auto t = Clock::now();
    EXPECT_EQ(Hex(hm21.Ask(kModel)), Hex(kModelAnswer));
    EXPECT_GE(MsSince(t), 24);
    // 3 bytes at 2400 bit/s: 14 ms.
    CSlaveLine rg40(sim.Rg40Path());
    t = Clock::now();
    EXPECT_EQ(Hex(rg40.Ask(FromHex("43 01 0D 0A"))), Hex(kY));
    EXPECT_GE(MsSince(t), 14);
}

TEST(SimLineTest, GarbageOnTheLinesNeitherCrashesNorStopsIt) {
    CSimProcess sim({});
    ASSERT_TRUE(sim.Ready());
    // The fixed seed gives the same noise in every run, so a failure can be repeated.
    std::mt19937 random(7);
    Bytes noise(65536);
    for (auto& b : noise) {
        b = static_cast<uint8_t>(random());
    }
    {
        CSlaveLine hm21(sim.Hm21Path());
        CSlaveLine rg40(sim.Rg40Path());
        // 64 KiB is far more than a pseudo-terminal buffers, so Write returns only if the
        // simulator keeps reading.
        hm21.Write(noise);
        rg40.Write(noise);
        // Truncated frames too.
        hm21.Write(Bytes(kModel.begin(), kModel.begin() + 7));
        rg40.Write(FromHex("57 64"));
        hm21.Read(300);
        rg40.Read(300);
    }
    // Opening the line again flushes whatever answers the noise may have provoked. The first whole
    // request must then succeed, even though 7 bytes of a cut-off one came before it.
    CSlaveLine hm21(sim.Hm21Path());
    EXPECT_EQ(Hex(hm21.Ask(kModel)), Hex(kModelAnswer));
    CSlaveLine rg40(sim.Rg40Path());
    // A stray 'W' from the noise may still be waiting; a second frame gets through.
    rg40.Ask(FromHex("57 64 04 0D 0A"));
    EXPECT_EQ(Hex(rg40.Ask(FromHex("57 64 04 0D 0A"))), Hex(kY));
    EXPECT_EQ(sim.Terminate(), 0);
}

// RunSim waits for the process to end, which fits invocations that print something and stop. A
// failed start has to be visible in three ways: a nonzero status, a message on stderr and nothing
// on stdout.
TEST(SimLineTest, HelpAndBadInvocations) {
    std::string out, err;
    EXPECT_EQ(RunSim({"--help"}, out, err), 0);
    for (const char* part :
         {"--scenario FILE", "--link-dir DIR", "--pace", "--trace FILE", "HM21 <device path>",
          "RG40 <device path>", "Trace:", "\"faults\"", "noAnswer", "badCrc", "exception",
          "negative", "split", "vanish", "unhandledType", "at address 0", "\"address\": 0,"}) {
        EXPECT_NE(out.find(part), std::string::npos) << part;
    }
    struct Case {
        std::vector<std::string> m_Args;
        const char* m_Message;
    } cases[] = {
        {{"--bogus"}, "unknown argument \"--bogus\""},
        {{"--model"}, "--model needs a value"},
        {{"--address", "x1"}, "--address needs a number 0..255"},
        {{"--scenario", "/nonexistent/s.json"}, "/nonexistent/s.json: cannot be read"},
        {{"--scenario", WriteScenario("{\"faults\": [{\"action\": \"fly\"}]}")},
         "fault 1: HM21 action must be"},
        {{"--trace", "/nonexistent/dir/trace.txt"}, "cannot write the trace"},
    };
    for (const Case& c : cases) {
        int rc = RunSim(c.m_Args, out, err);
        EXPECT_NE(rc, 0) << c.m_Args[0];
        EXPECT_NE(err.find(c.m_Message), std::string::npos) << c.m_Args[0] << ": " << err;
        // CSimProcess takes the device paths from stdout, so an error must not leave anything
        // there that could be read as one.
        EXPECT_EQ(out, "") << "no device lines on failure";
    }
}

}  // namespace
}  // namespace lumbra::test
