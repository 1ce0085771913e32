#pragma once

#include <atomic>
#include <cstdint>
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

class CPoverka : public CSoundSignal, public CExchange, public IHM21Engine {
  public:
    static constexpr int kArchiveCountdownSeconds = 130;
    static constexpr int kCurrentCountdownSeconds = 8;
    static constexpr uint32_t kWorkerStopMs = 5000;
    static constexpr int kEntryHM21 = 0;
    static constexpr int kEntryRG40 = 1;
    static constexpr int kEntryOpen = 2;

    // The host must outlive the engine.
    explicit CPoverka(IEngineHost& host);
    ~CPoverka() override;
    CPoverka(const CPoverka&) = delete;
    CPoverka& operator=(const CPoverka&) = delete;

    // Stores the low byte of n as the calculator's network address.
    void SetNetAddress(int n);

    // Starts the verification thread and returns at once: 1 when it started,
    // 0 when a run is already going. m_bRunning reads 1 on return.
    int StartVerification();
    // The operator's stop: the flag first, then the event, so that a stop
    // pressed between two waits is seen by the next one.
    void RequestStop();
    // Blocks until the worker of the last StartVerification has ended
    // (true), or nTimeoutMs pass (false).
    bool WaitForRunEnd(uint32_t nTimeoutMs);
    // RunSequence's result of the last run that ended.
    int LastResult() const { return m_nLastResult.load(); }
    // The calculator model of the last run that ended (0 before any run),
    // for the window's suggested file name.
    int LastModel() const { return m_nLastModel.load(); }

    // Opens the port for the named device ("HM21", anything else is the
    // stand) unless it is open for it already. Never fails: a port that did
    // not open makes the next exchange fail.
    int SelectDevice(const std::string& name) override;
    void SetDeviceKind(int nKind) override { m_DeviceKind = nKind; }
    int GetCommandArray(int nKind) override { return CExchange::GetCommandArray(nKind); }
    int Exchange() override { return CExchange::Exchange(); }
    void SetStatusText(std::string_view text) override { m_Host.SetStatusText(text); }

    // The verification procedure and its read sequences (worker thread).
    int RunSequence();
    int ReadArchiveValues();
    int ReadCurrentValues();
    // Writes the protocol of m_nReportMode (0 acceptance, 1 verification) to
    // the temporary protocol file; any other mode writes nothing, returns 0.
    int CreateReport(const CElemGroup groups[4], int nModel, int nResult);

    // The countdowns keep 130 s and 8 s unless a caller sets others
    // (tests, and runs against simulated devices).
    void SetCountdownSeconds(int nArchive, int nCurrent);
    // Where the protocol of a run is written (the temporary protocol file of
    // the module directory unless set).
    void SetReportPath(const std::string& path) { m_ReportPath = path; }
    const std::string& ReportPath() const;

    // Members in the order the engine builds them. The out-of-tolerance
    // window is the host's; the stop event, the device kind, the current port
    // and the exchange list come with the exchange.
    DeviceEntry m_Devices[3];
    CStandCommands m_Stand;
    CHM21Protocol m_Hm21;
    CComPort m_Port;
    std::atomic<int> m_bRunning{0};
    std::atomic<int> m_bStopRequested{0};
    std::atomic<int> m_bReportShown{0};
    std::atomic<int> m_bReportGenerated{0};
    std::atomic<int> m_nReportMode{0};

  private:
    void ThreadProcedure();
    // Builds one request with build() into the emptied list of the device's
    // builder and sends it. 0 when building or sending failed.
    template <typename Build>
    int Talk(const char* device, int nKind, Build build);
    // Sends the requests of one read sequence, each alone in its exchange,
    // with m_NoAnalysis as each step wants it.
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

    IEngineHost& m_Host;
    std::thread m_pThread;
    CEvent m_hWorkerDone{CEvent::Reset::kManual, true};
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
};

}  // namespace lumbra
