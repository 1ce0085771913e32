// The port set-up over fake sys, dev, by-id and proc trees with real
// pseudo-terminals behind them: the rows of COM 1..6 (device, adapter,
// access, state), the refusals of a new mapping, the [Ports] section written
// and read back by another store, the watcher following adapters that come
// and go, and the pane's tool tips and start-up note.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/port_map.h"
#include "platform/port_setup.h"
#include "platform/port_watcher.h"
#include "platform/text.h"
#include "settings/port_settings.h"
#include "settings/settings_store.h"
#include "tests/support/fake_serial_tree.h"
#include "tests/support/pty_peer.h"
#include "tests/support/temp_dir.h"

namespace lumbra {
namespace {

namespace fs = std::filesystem;
using test::CFakeSerialTree;
using test::CPtyPeer;
using test::FakeUsbAdapter;

const FakeUsbAdapter kFtdi{"ttyUSB0", "FTDI", "FT232R USB UART", "A10K3ZQ1"};
const FakeUsbAdapter kProlific{"ttyUSB1", "Prolific", "USB-Serial Controller", "PL0002", "067b",
                               "2303",    "pl2303"};

std::string Utf8(const std::string& cp1251) {
    return Cp1251ToUtf8(cp1251);
}

class PortSetup : public ::testing::Test {
  protected:
    void SetUp() override {
        m_Dir = test::MakeTempDir("lumbra-ports");
        ASSERT_FALSE(m_Dir.empty());
        m_pTree = std::make_unique<CFakeSerialTree>(m_Dir + "/tree");
        m_Ftdi = m_pTree->Plug(kFtdi, m_FtdiPty.SlavePath());
        m_Prolific = m_pTree->Plug(kProlific, m_ProlificPty.SlavePath());
        m_pTree->HoldWithLock(m_ProlificPty.SlavePath(), 4242, "minicom");
        m_Missing = m_Dir + "/tree/by-id/usb-Gone_Adapter_0009-if00-port0";
        PortMap().Reset();
    }
    void TearDown() override {
        PortMap().Reset();
        fs::remove_all(m_Dir);
    }

    CSettingsStore Store() const { return CSettingsStore(m_Dir + "/Lumbra.ini"); }
    // COM 1: the FTDI adapter by its stable name, COM 2: the Prolific one by
    // its node, COM 4: an adapter that is not plugged in.
    CPortSetup MappedSetup() {
        CSettingsStore store = Store();
        store.WritePortPath(1, m_Ftdi);
        store.WritePortPath(2, m_pTree->Node(kProlific.m_Name));
        store.WritePortPath(4, m_Missing);
        const std::vector<MappedPort> map = ReadMappedPorts(store);
        CPortSetup setup(map);
        setup.SetDevices(ScanSerialDevices(map, m_pTree->Roots()));
        return setup;
    }

    std::string m_Dir;
    CPtyPeer m_FtdiPty, m_ProlificPty;
    std::unique_ptr<CFakeSerialTree> m_pTree;
    std::string m_Ftdi, m_Prolific, m_Missing;
};

TEST_F(PortSetup, RowsShowTheDeviceTheAdapterTheAccessAndTheHolder) {
    const CPortSetup setup = MappedSetup();
    const std::string ftdiNode = fs::canonical(m_FtdiPty.SlavePath()).string();
    const struct {
        int m_nPort;
        std::string m_Device, m_Description, m_Access, m_State;
    } rows[] = {
        {1, ftdiNode, "FTDI FT232R USB UART, № A10K3ZQ1, USB 0403:6001, драйвер ftdi_sio",
         "открывается", "свободен"},
        {2, fs::canonical(m_ProlificPty.SlavePath()).string(),
         "Prolific USB-Serial Controller, № PL0002, USB 067b:2303, драйвер pl2303", "открывается",
         "занят: 4242 (minicom)"},
        {3, "не назначен", "", "", ""},
        {4, "отсутствует (запись сохраняется)", "", "", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.m_nPort);
        const PortRowText text = setup.RowText(r.m_nPort);
        EXPECT_EQ(Utf8(text.m_Device), r.m_Device);
        EXPECT_EQ(Utf8(text.m_Description), r.m_Description);
        EXPECT_EQ(Utf8(text.m_Access), r.m_Access);
        EXPECT_EQ(Utf8(text.m_State), r.m_State);
    }

    // Every row offers no device and both adapters by their stable names; the
    // row whose entry is missing keeps offering it.
    const std::vector<std::string> offered = {"", m_Ftdi, m_Prolific};
    EXPECT_EQ(setup.Choices(1), offered);
    EXPECT_EQ(setup.Choices(3), offered);
    std::vector<std::string> withMissing = offered;
    withMissing.push_back(m_Missing);
    EXPECT_EQ(setup.Choices(4), withMissing);
    EXPECT_EQ(setup.Chosen(2), m_pTree->Node(kProlific.m_Name));
    EXPECT_EQ(Utf8(CPortSetup::ChoiceText("")), "не назначен");
}

TEST_F(PortSetup, RefusesTwoNumbersOnOneDeviceAndADeviceThatWent) {
    const struct {
        const char* m_pCase;
        std::vector<std::pair<int, std::string>> m_Choices;
        bool m_bUnplugProlific;
        std::string m_Message;  // empty: accepted
    } cases[] = {
        {"same name twice",
         {{3, "ftdi"}},
         false,
         "COM 1 и COM 3 назначены одному устройству " + m_Ftdi +
             ". Каждому номеру нужно своё устройство."},
        {"stable name and node of one device",
         {{1, "prolific"}},
         false,
         "COM 1 и COM 2 назначены одному устройству " + m_Prolific +
             ". Каждому номеру нужно своё устройство."},
        {"unplugged after the scan",
         {{5, "prolific"}, {2, ""}},
         true,
         "Устройство " + m_Prolific +
             ", выбранное для COM 5, отключено. Подключите его снова или выберите другое."},
        {"missing entry kept, others moved", {{1, "prolific"}, {2, "ftdi"}}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_pCase);
        CPortSetup setup = MappedSetup();
        for (const auto& [nPort, which] : c.m_Choices) {
            setup.Choose(nPort, which == "ftdi" ? m_Ftdi : which == "prolific" ? m_Prolific : "");
        }
        if (c.m_bUnplugProlific) {
            m_pTree->Unplug(kProlific);
        }
        const PortSetupCheck check = setup.Check();
        EXPECT_EQ(check.m_bAccepted, c.m_Message.empty());
        EXPECT_EQ(Utf8(check.m_Message), c.m_Message);
        if (c.m_bUnplugProlific) {
            m_pTree->Plug(kProlific, m_ProlificPty.SlavePath());
        }
    }
}

// What OK keeps: another store reads the new section back, the process's
// port map follows at once, and a fresh map made from the file agrees.
TEST_F(PortSetup, TheWrittenSectionReadsBackInAnotherStore) {
    CPortSetup setup = MappedSetup();
    setup.Choose(1, m_Prolific);
    setup.Choose(2, "");
    setup.Choose(6, m_Ftdi);
    ASSERT_TRUE(setup.Check().m_bAccepted);
    CSettingsStore store = Store();
    ASSERT_EQ(WritePortSetup(store, setup), 1);

    const CSettingsStore other(store.FilePath());
    const std::string expected[] = {m_Prolific, "", "", m_Missing, "", m_Ftdi};
    for (int n = 1; n <= 6; ++n) {
        EXPECT_EQ(other.ReadPortPath(n), expected[n - 1]) << n;
        EXPECT_EQ(PortMap().DevicePath(n),
                  expected[n - 1].empty() ? CPortMap::DefaultPath(n) : expected[n - 1])
            << n;
    }
    PortMap().Reset();
    other.ApplyPortMap();
    EXPECT_EQ(PortMap().DevicePath(1), m_Prolific);
    EXPECT_EQ(PortMap().DevicePath(2), "/dev/ttyS1");
    EXPECT_EQ(PortMap().DevicePath(4), m_Missing);

    // Unchanged rows write nothing: the file stays as it is.
    const auto before = fs::last_write_time(store.FilePath());
    CPortSetup again(ReadMappedPorts(other));
    ASSERT_EQ(WritePortSetup(store, again), 1);
    EXPECT_EQ(fs::last_write_time(store.FilePath()), before);
}

// The watcher hands on a listing when an adapter is plugged in and again
// when it is pulled out, and nothing while nothing changes.
TEST_F(PortSetup, TheWatcherFollowsAdaptersComingAndGoing) {
    std::mutex mutex;
    std::vector<std::vector<SerialDeviceInfo>> listings;
    const auto count = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return listings.size();
    };
    const auto waitFor = [&](std::size_t n) {
        for (int i = 0; i < 2000 && count() < n; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return count() >= n;
    };
    const auto names = [&](std::size_t i) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        for (const SerialDeviceInfo& d : listings.at(i)) {
            out.push_back(StableName(d));
        }
        return out;
    };
    m_pTree->Unplug(kProlific);
    const FakeUsbAdapter extra{"ttyACM0", "Bench", "CDC", "C0003", "2341", "0043", "cdc_acm"};
    CPtyPeer extraPty;
    {
        CPortWatcher watcher({}, m_pTree->Roots(), 50, [&](std::vector<SerialDeviceInfo> l) {
            std::lock_guard<std::mutex> lock(mutex);
            listings.push_back(std::move(l));
        });
        ASSERT_TRUE(waitFor(1));
        EXPECT_EQ(names(0), std::vector<std::string>{m_Ftdi});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(count(), 1u) << "a listing without a change";

        // An adapter's device comes a moment before its stable link, as
        // the system makes them: a listing may come between the two, and
        // the next one names it by its link.
        const std::string byId = m_pTree->Plug(extra, extraPty.SlavePath());
        const auto latestIs = [&](const std::vector<std::string>& expected) {
            for (int i = 0; i < 2000; ++i) {
                if (count() > 0 && names(count() - 1) == expected) {
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return false;
        };
        ASSERT_TRUE(latestIs({byId, m_Ftdi})) << names(count() - 1).front();
        const std::size_t nPlugged = count();
        m_pTree->Unplug(extra);
        ASSERT_TRUE(waitFor(nPlugged + 1));
        EXPECT_TRUE(latestIs({m_Ftdi}));
    }
    // Gone with the watcher: no call after it.
    const std::size_t n = count();
    m_pTree->Plug(extra, extraPty.SlavePath());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(count(), n);
}

TEST_F(PortSetup, ToolTipsAndTheNoteWhenNoPortIsUsable) {
    const struct {
        MappedPort m_Port;
        std::string m_Tip;
    } tips[] = {
        {{3, m_Dir + "/no-ttyS2", false}, "не назначен"},
        {{4, m_Missing, true}, m_Missing + "\r\nустройство отсутствует"},
        {{1, m_Ftdi, true},
         m_Ftdi + "\r\n" + fs::canonical(m_FtdiPty.SlavePath()).string() +
             "\r\nFTDI FT232R USB UART, № A10K3ZQ1, USB 0403:6001, драйвер ftdi_sio"},
    };
    for (const auto& t : tips) {
        EXPECT_EQ(Utf8(PortToolTip(t.m_Port, m_pTree->Roots())), t.m_Tip);
    }

    std::vector<MappedPort> none;
    for (int n = 1; n <= 6; ++n) {
        none.push_back({n, m_Dir + "/none" + std::to_string(n), n == 2});
    }
    EXPECT_EQ(Utf8(NoUsablePortNote(none)),
              "Нет доступного порта: ни один из COM 1…COM 6 не ведёт к устройству, которое можно "
              "открыть. Назначьте порты: «Вид», «Порты...».");
    none[4].m_Path = m_FtdiPty.SlavePath();
    EXPECT_EQ(NoUsablePortNote(none), "");
}

}  // namespace
}  // namespace lumbra
