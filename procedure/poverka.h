#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "calculator/hm21_engine.h"
#include "calculator/hm21_protocol.h"
#include "catalogue/elem_group.h"
#include "comm/com_port.h"
#include "comm/exchange.h"
#include "platform/event.h"
#include "procedure/engine_host.h"
#include "procedure/engine_setup.h"
#include "procedure/run_observer.h"
#include "procedure/sound_signal.h"
#include "stand/stand_commands.h"

// CPoverka is the verification engine: it owns the one serial port through
// which both devices are reached, the two device entries, the stand command
// builder, the heat-calculator protocol object, the exchange, the stop event
// and the run flags. It starts the worker thread of a run, which carries out
// the run sequence and reaches windows only through the engine host.

namespace lumbra {

struct DeviceEntry {
    std::string m_DeviceName;
    int m_nComPort = 0;
    int m_nBaudRate = 0;
};

inline constexpr const char* kDeviceNameHM21 = "HM21";
inline constexpr const char* kDeviceNameRG40 = "RG40";
inline constexpr int kBaudHM21 = 9600;
inline constexpr int kBaudRG40 = 2400;

// What a port test came to (CPoverka::TestOpenPort).
enum class PortTest { kOpened, kNotOpened, kRefused };
// What a port test does with the port after it: close it, or leave it as it
// is (open until the next selection of a device closes it).
enum class PortAfterTest { kClosed, kLeftOpen };

class CPoverka : public CSoundSignal, public CExchange, public IHM21Engine {
  public:
    static constexpr uint32_t kWorkerStopMs = 5000;
    static constexpr int kEntryHM21 = 0;
    static constexpr int kEntryRG40 = 1;
    static constexpr int kEntryOpen = 2;

    // The host must outlive the engine.
    explicit CPoverka(IEngineHost& host);
    ~CPoverka() override;
    CPoverka(const CPoverka&) = delete;
    CPoverka& operator=(const CPoverka&) = delete;

    // What the control pane changes between runs (ApplyEngineSetup sets
    // them all). The low byte of n is the calculator's network address.
    void SetNetAddress(int n);
    // The device entries of the two ports, with their fixed names and line
    // speeds; the port is reopened at the next selection of the device.
    // Refused (0) while a run goes on.
    int SetPortHM21(int nPort);
    int SetPortRG40(int nPort);
    // The port test of the port lists: opens port nPort at the line speed of
    // entry nEntry (kEntryHM21 or kEntryRG40) on the engine's one port,
    // closing what it had open; kClosed closes it again in any case (a line
    // that opened and could not be set up too), kLeftOpen leaves it as it is.
    // kRefused while a run goes on: the run's port is not touched then.
    PortTest TestOpenPort(int nEntry, int nPort, PortAfterTest after);
    // text, with the advice of the last port test that failed for want of
    // the device's group (CComPort::WithAccessHint).
    std::string WithAccessHint(const std::string& text) const {
        return m_Port.WithAccessHint(text);
    }
    // May change at any time; a run writes the protocol of the mode it finds
    // at its end.
    void SetReportMode(int nMode) { m_nReportMode = nMode; }
    int GetReportMode() const { return m_nReportMode.load(); }
    // Entry kEntryHM21, kEntryRG40 or kEntryOpen (the device the port is
    // open for).
    const DeviceEntry& GetDevice(int nEntry) const { return m_Devices[nEntry]; }

    // Starts the verification thread and returns at once: 1 when it started,
    // 0 when a run is already going. m_bRunning reads 1 on return.
    int StartVerification();
    // The operator's stop: the flag first, then the event, so that a stop
    // pressed between two waits is seen by the next one; then the run's
    // message stop, which ends a box the worker is blocked in.
    void RequestStop();
    // Blocks until the worker of the last StartVerification has ended
    // (true), or nTimeoutMs pass (false).
    bool WaitForRunEnd(uint32_t nTimeoutMs);
    // RunSequence's result of the last run that ended.
    int LastResult() const { return m_nLastResult.load(); }
    // The calculator model of the last run that ended (0 before any run),
    // for the window's suggested file name.
    int LastModel() const { return m_nLastModel.load(); }
    // Tells the observer (null: none) the steps of every run and the frames
    // of its lines; it must outlive the engine. Refused (0) while a run goes
    // on.
    int SetRunObserver(IRunObserver* pObserver);

    // Opens the port for the named device ("HM21", anything else is the
    // stand) unless it is open for it already. Never fails: a port that did
    // not open makes the next exchange fail.
    int SelectDevice(const std::string& name);
    // One conversation with a device: select its line, say whose answers
    // come, empty the device's list, build the request into it with build(),
    // copy the list into the exchange list and exchange it. 0 when building
    // or sending failed (after the message of what failed).
    int Talk(const char* device, int nKind, const std::function<int()>& build);
    int TalkToHM21(const std::function<int()>& build) override {
        return Talk(kDeviceNameHM21, kDeviceHM21, build);
    }
    void SetStatusText(std::string_view text) override { m_Host.SetStatusText(text); }

    // The verification procedure and its read sequences (worker thread).
    int RunSequence();
    int ReadArchiveValues();
    int ReadCurrentValues();
    // Writes the protocol of m_nReportMode (0 acceptance, 1 verification) to
    // the temporary protocol file; any other mode writes nothing, returns 0.
    int CreateReport(const CElemGroup groups[4], int nModel, int nResult);

    // The countdowns (130 s and 8 s unless set) and where the protocol of a
    // run is written (the temporary protocol file of the module directory
    // unless set); both come with the set-up (ApplyEngineSetup).
    void SetCountdownSeconds(int nArchive, int nCurrent);
    void SetReportPath(const std::string& path) { m_ReportPath = path; }
    const std::string& ReportPath() const;

  private:
    // Stores a device entry while no run goes on (0 during a run).
    int SetDevice(int nEntry, const DeviceEntry& entry);
    DeviceEntry m_Devices[3];

  public:
    // Members in the order the engine builds them (m_Devices above). The
    // out-of-tolerance window is the host's; the stop event, the device kind,
    // the current port and the exchange list come with the exchange.
    CStandCommands m_Stand;
    CHM21Protocol m_Hm21;
    CComPort m_Port;
    std::atomic<int> m_bRunning{0};
    std::atomic<int> m_bStopRequested{0};
    std::atomic<int> m_bReportShown{0};
    std::atomic<int> m_bReportGenerated{0};

  private:
    std::atomic<int> m_nReportMode{0};

    void ThreadProcedure();
    // Sends the requests of one read sequence to the calculator, each alone
    // in its conversation, with m_NoAnalysis as each step wants it.
    enum class Request {
        kFormatProbe,
        kReadProps,
        kSelectType,
        kPropGroup,
        kWriteDate,
        kReadType,
        kReadGroup,
        kWriteActive
    };
    struct ReadStep {
        Request m_Request;
        int m_nType;  // data type of kSelectType and kReadType
        int m_bNoAnalysis;
    };
    template <std::size_t N>
    int SendReadSteps(const ReadStep (&steps)[N]);
    int BuildRequest(const ReadStep& step);
    // Counts nSeconds down on the status field, a second at a time; 0 when
    // a stop comes.
    int Countdown(int nOperation, int nSeconds);
    int CurrentValueOperations(CElemGroup groups[4], int verdicts[2]);
    void Status(const char* format, int nOperation = 0, int nSeconds = 0);
    void StampArchDate(int& nMinute, int& nSecond);
    void ShowOutOfTolerance(const CElemGroup& group, int nIndex);
    IRunObserver& Observer();
    RunStart DescribeStart();

    IEngineHost& m_Host;
    std::thread m_pThread;
    CEvent m_hWorkerDone{CEvent::Reset::kManual, true};
    // The stop the boxes of the current run's worker carry; a new one for
    // every run, since a requested stop stays requested.
    std::mutex m_BoxStopMutex;
    std::stop_source m_BoxStop;
    std::atomic<int> m_nLastResult{0};
    // Handed over from the worker when a run ends: the calculator's model is
    // written by the worker and read by the window at any time.
    std::atomic<int> m_nLastModel{0};
    // The end-of-run signal plays on a thread of its own, so that the worker
    // is done (and a new start never waits) while the tones still sound.
    // Joined before the next signal and when the engine goes.
    std::jthread m_EndOfRunSignal;
    int m_nArchiveSeconds = kArchiveCountdownSeconds;
    int m_nCurrentSeconds = kCurrentCountdownSeconds;
    std::string m_ReportPath;
    IRunObserver* m_pRunObserver = nullptr;
};

}  // namespace lumbra
