// lumbra-cli: one verification run on serial devices, without windows.

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/archive_commands.h"
#include "cli/cli_exit.h"
#include "cli/cli_host.h"
#include "cli/cli_options.h"
#include "cli/port_listing.h"
#include "documents/field_filters.h"
#include "platform/build_info.h"
#include "platform/local_time.h"
#include "platform/message_sink.h"
#include "platform/port_map.h"
#include "platform/text.h"
#include "platform/user_locale.h"
#include "procedure/poverka.h"
#include "record/run_recorder.h"
#include "settings/port_settings.h"
#include "settings/settings_store.h"

namespace {

using namespace lumbra;

// Device paths given on the command line get port numbers of their own, so
// that the operator's port map is left as it is.
constexpr int kCliPortHM21 = 101;
constexpr int kCliPortRG40 = 102;

// Ctrl+C and a termination request stop the run the way the stop button
// does, in whatever it waits for (the connection message included); the
// signals are taken by a thread of their own.
class CStopOnSignal {
  public:
    explicit CStopOnSignal(CPoverka& engine) : m_Engine(engine) {
        m_Thread = std::thread([this] { Watch(); });
    }
    ~CStopOnSignal() {
        m_bDone = true;
        m_Thread.join();
    }

    static void BlockSignals() {
        sigset_t set = Signals();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }

  private:
    static sigset_t Signals() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        return set;
    }
    void Watch() {
        sigset_t set = Signals();
        timespec tick{0, 100 * 1000 * 1000};
        while (!m_bDone) {
            if (sigtimedwait(&set, nullptr, &tick) > 0) {
                m_Engine.RequestStop();
            }
        }
    }

    CPoverka& m_Engine;
    std::atomic<bool> m_bDone{false};
    std::thread m_Thread;
};

// The port map as the settings make it, defaults included.
void ListSerialPorts(const CSettingsStore& settings, const std::vector<std::string>& paths) {
    ListPorts(settings.FilePath(), ReadMappedPorts(settings), paths, stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // The system's error texts in the user's language, numbers with a point.
    UseUserLocale();
    ReadLocalZoneOnce();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (IsArchiveCommand(args)) {
        CSettingsStore settings;
        return RunArchiveCommand(args, settings);
    }
    CliOptions options;
    std::string error;
    if (!ParseCliOptions(args, options, error)) {
        return Usage(error);
    }
    if (options.m_bHelp) {
        std::fputs(CliHelpText(options.m_HelpCommand).c_str(), stdout);
        if (options.m_HelpCommand.empty()) {
            std::fputs(ArchiveHelpText().c_str(), stdout);
        }
        return kExitPassed;
    }
    if (options.m_bVersion) {
        std::fputs(VersionText("lumbra-cli").c_str(), stdout);
        return kExitPassed;
    }

    // Whatever the command line leaves open comes from the settings.
    CSettingsStore settings;
    if (options.m_bPorts) {
        ListSerialPorts(settings, options.m_PortPaths);
        return kExitPassed;
    }
    settings.ApplyPortMap();
    int hm21Port = settings.ReadInt(kKeyCommNumHM21, kDefCommNumHM21);
    int rg40Port = settings.ReadInt(kKeyCommNumRG40, kDefCommNumRG40);
    if (options.m_Hm21Device) {
        hm21Port = kCliPortHM21;
        PortMap().SetDevicePath(hm21Port, *options.m_Hm21Device);
    }
    if (options.m_Rg40Device) {
        rg40Port = kCliPortRG40;
        PortMap().SetDevicePath(rg40Port, *options.m_Rg40Device);
    }
    // The settings' texts pass the filters the pane applies when it loads them
    // into its fields; the options have passed the same rules already.
    int netAddress = NetNumValue(options.m_NetAddress
                                     ? *options.m_NetAddress
                                     : FilterNetNum(settings.ReadString(kKeyNetNum, kDefNetNum)));
    std::string serial = options.m_SerialNumber
                             ? *options.m_SerialNumber
                             : FilterPriborNo(settings.ReadString(kKeyPriborNo, kDefPriborNo));
    std::string surname = options.m_Surname ? Utf8ToCp1251(*options.m_Surname)
                                            : settings.ReadString(kKeyFamily, kDefFamily);
    int mode = options.m_nReportMode ? *options.m_nReportMode
                                     : settings.ReadInt(kKeyPoverkaMode, kDefPoverkaMode);

    CStopOnSignal::BlockSignals();
    CTerminalMessageSink sink;
    CScopedMessageSink scoped(sink);
    // With --json the record takes the place of the progress texts.
    CCliHost host(options.m_bJson ? nullptr : stdout, serial, surname);
    CRunRecorder recorder;
    recorder.SetRecordPath(options.m_RecordPath.value_or(""));
    recorder.SetTracePath(options.m_TracePath.value_or(""));
    int result;
    bool bReport;
    {
        CPoverka engine(host);
        EngineSetup setup;
        setup.m_nPortHM21 = hm21Port;
        setup.m_nPortRG40 = rg40Port;
        setup.m_nNetAddress = netAddress;
        setup.m_nReportMode = mode;
        if (options.m_nCountdownSeconds) {
            SetShortCountdowns(setup, *options.m_nCountdownSeconds);
        }
        if (options.m_ReportPath) {
            setup.m_ReportPath = *options.m_ReportPath;
        }
        ApplyEngineSetup(engine, setup);
        engine.SetRunObserver(&recorder);
        engine.StartVerification();
        // Watching only from here on, a signal that came during the set-up
        // (blocked, so it waits) stops this run instead of being cleared
        // by its start.
        CStopOnSignal stopper(engine);
        engine.WaitForRunEnd(kInfinite);
        result = engine.LastResult();
        bReport = engine.m_bReportGenerated.load() != 0;
    }
    if (options.m_bJson) {
        std::fputs(recorder.RecordText().c_str(), stdout);
    } else if (bReport) {
        std::printf("%s\n", host.ShownLocation().c_str());
    }
    if (bReport) {
        return result != 0 ? kExitPassed : kExitOutOfTolerance;
    }
    return kExitFailed;
}
