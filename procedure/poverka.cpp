/*
 * Runs a verification on a worker thread and reports it to the host and the observer.
 * StartVerification starts ThreadProcedure, which calls RunSequence; each exchange there goes
 * through Talk, which points the one shared port at the calculator or the stand, builds the
 * commands and sends them. The calculator's answers gather in m_Hm21, are taken into one group per
 * operation, checked, and handed to CreateReport. A step that fails or is stopped returns 0, which
 * ends the sequence. While m_bRunning is set, changes to the devices and the observer are refused.
 */
#include "procedure/poverka.h"

#include <cstdio>
#include <ctime>

#include "catalogue/additional_input.h"
#include "documents/report_generator.h"
#include "platform/message_sink.h"
#include "platform/module_directory.h"
#include "platform/port_map.h"
#include "platform/text.h"
#include "platform/thread_priority.h"
#include "procedure/tolerance_check.h"
#include "stand/measure_tables.h"

namespace lumbra {
namespace {

// Operations 1 and 2; the current-value operations 3 and 4 are added only for model 4.
constexpr int kArchiveOperations = 2;

// The kind of answers a device gives: "HM21" the calculator's, any other
// name the stand's (as SelectDevice takes the names).
int DeviceKindOf(const std::string& name) {
    return name == kDeviceNameHM21 ? kDeviceHM21 : kDeviceRG40;
}

// The observer of an engine that has none.
class CNoRunObserver final : public IRunObserver {
  public:
    void OnLineBytes(int, LineDirection, const uint8_t*, std::size_t) override {}
    void OnExchangeEvent(int, ExchangeEvent) override {}
    void OnRunStart(const RunStart&) override {}
    void OnModel(int) override {}
    void OnSettings(std::span<const uint8_t>) override {}
    void OnStandSignals(const StandSignals&) override {}
    void OnOperationChecked(int, const CElemGroup&, int) override {}
    void OnReport(int, const CReportContext&, bool) override {}
    void OnRunEnd(RunResult) override {}
};

StandSignals ArchiveSignals(int nOperation, const CStandCommands& stand) {
    StandSignals signals;
    signals.m_nOperation = nOperation;
    signals.m_MeraR = stand.m_MeraR;
    signals.m_MeraNNumber = stand.m_MeraNNumber;
    signals.m_MeraNImpulses = stand.m_MeraNImpulses;
    signals.m_MeraNPeriod = stand.m_MeraNPeriod;
    signals.m_MeraNDuration = stand.m_MeraNDuration;
    return signals;
}

StandSignals CurrentSignals(int nOperation, const CStandCommands& stand) {
    StandSignals signals;
    signals.m_nOperation = nOperation;
    // Marks m_MeraI as the part filled in; ArchiveSignals leaves this flag at its default.
    signals.m_bCurrents = true;
    signals.m_MeraI = stand.m_MeraI;
    return signals;
}

}  // namespace

CPoverka::CPoverka(IEngineHost& host) : m_Host(host) {
    m_Hm21.m_pPort = &m_Port;
    // The exchange is given pointers into m_Hm21 and m_Stand, and the address of the stop flag
    // below, so these members must stay where they are as long as it works.
    SetSource(kDeviceHM21, &m_Hm21.m_Commands);
    SetSource(kDeviceRG40, &m_Stand.m_Commands);
    SetAnswerAnalysis(&m_Hm21);
    SetLinkStatusLine(&m_Host);
    SetStopRequestFlag(&m_bStopRequested);
}

CPoverka::~CPoverka() {
    if (m_pThread.joinable()) {
        if (m_bRunning.load() != 0) {
            RequestStop();
        }
        // The stop ends every wait of a run: an answer wait and a countdown
        // at their stop event, a message box through the run's message stop
        // (whatever sink shows it). So the worker ends within the stop time;
        // it is joined in any case, so that nothing it uses is freed under it.
        WaitForRunEnd(kWorkerStopMs);
        // m_bRunning drops to 0 before the worker's last calls to the host, so a run that no
        // longer counts as running may still be using this object. Only after the join may the
        // port be closed.
        m_pThread.join();
    }
    m_Port.Close();
    m_Host.HideOutOfTol();
}

void CPoverka::SetNetAddress(int n) {
    // Only the low byte is kept: 300 becomes 44.
    m_Hm21.m_NetAddress = static_cast<uint8_t>(n & 0xFF);
}

int CPoverka::SetDevice(int nEntry, const DeviceEntry& entry) {
    if (m_bRunning.load() != 0) {
        return 0;
    }
    // Only the entry is written here. The port follows when SelectDevice next compares the entry
    // with the line that is open.
    m_Devices[nEntry] = entry;
    return 1;
}

int CPoverka::SetPortHM21(int nPort) {
    return SetDevice(kEntryHM21, {kDeviceNameHM21, nPort, kBaudHM21});
}

int CPoverka::SetPortRG40(int nPort) {
    return SetDevice(kEntryRG40, {kDeviceNameRG40, nPort, kBaudRG40});
}

PortTest CPoverka::TestOpenPort(int nEntry, int nPort, PortAfterTest after) {
    // Runs start on the thread that tests, so no run can begin in between.
    if (m_bRunning.load() != 0) {
        return PortTest::kRefused;
    }
    const int nBaud = nEntry == kEntryHM21 ? kBaudHM21 : kBaudRG40;
    m_Port.SetBaudRate(nBaud);
    m_Port.SetPortNumber(nPort);
    const bool bOpened = m_Port.Open() != kInvalidHandle;
    if (after == PortAfterTest::kClosed) {  // a line left half set up as well
        m_Port.Close();
    }
    // The port is open on the tested line now, or on none: the next run's
    // first device opens its own line unless it is this one.
    m_Devices[kEntryOpen] =
        bOpened && after == PortAfterTest::kLeftOpen
            ? DeviceEntry{nEntry == kEntryHM21 ? kDeviceNameHM21 : kDeviceNameRG40, nPort, nBaud}
            : DeviceEntry{};
    return bOpened ? PortTest::kOpened : PortTest::kNotOpened;
}

void CPoverka::SetCountdownSeconds(int nArchive, int nCurrent) {
    // A negative count becomes 0, and with 0 the loop in Countdown does not run at all: it
    // succeeds at once.
    m_nArchiveSeconds = nArchive < 0 ? 0 : nArchive;
    m_nCurrentSeconds = nCurrent < 0 ? 0 : nCurrent;
}

const std::string& CPoverka::ReportPath() const {
    if (m_ReportPath.empty()) {
        // Worked out on the first call that finds no path set, then kept for the life of the
        // process, so the returned reference stays valid.
        static const std::string temp = TempReportPath();
        return temp;
    }
    return m_ReportPath;
}

int CPoverka::SetRunObserver(IRunObserver* pObserver) {
    // Refused during a run, so that the observer told of the start is also the one told of the
    // end.
    if (m_bRunning.load() != 0) {
        return 0;
    }
    m_pRunObserver = pObserver;
    SetLineObserver(pObserver);
    // This covers the line that may be open already; SelectDevice passes the observer on again for
    // each line it opens.
    m_Port.SetLineObserver(pObserver, DeviceKindOf(m_Devices[kEntryOpen].m_DeviceName));
    return 1;
}

IRunObserver& CPoverka::Observer() {
    // Stands in for a null observer, so that the run can report each step without testing the
    // pointer. It holds no state, and all engines can share it.
    static CNoRunObserver none;
    return m_pRunObserver != nullptr ? *m_pRunObserver : none;
}

// Called on the worker while m_bRunning is set, when SetDevice refuses changes, so the paths
// described are those the run will use.
RunStart CPoverka::DescribeStart() {
    RunStart start;
    start.m_ReportPath = ReportPath();
    start.m_nReportMode = m_nReportMode.load();
    start.m_nNetAddress = m_Hm21.m_NetAddress;
    start.m_DevicePathHM21 = PortMap().DevicePath(m_Devices[kEntryHM21].m_nComPort);
    start.m_DevicePathRG40 = PortMap().DevicePath(m_Devices[kEntryRG40].m_nComPort);
    start.m_PriborNo = m_Host.PriborNoText();
    start.m_Family = m_Host.FamilyText();
    return start;
}

int CPoverka::StartVerification() {
    if (m_bRunning.load() != 0) {
        return 0;
    }
    // Assigning over a std::thread that is still joinable would terminate the program. The join
    // also waits out a worker that has cleared m_bRunning but is still showing its closing texts.
    if (m_pThread.joinable()) {
        m_pThread.join();  // the last run has ended; release its thread
    }
    // Cleared here, before the worker exists, so that a stop pressed at once
    // after the start is not wiped out by the worker starting up.
    m_bStopRequested = 0;
    m_hStopEvent.ResetEvent();
    m_hWorkerDone.ResetEvent();
    std::stop_token boxStop;
    {
        // A stop source that was once asked to stop stays so, hence a new one for each run. The
        // mutex keeps RequestStop from using the source while it is being replaced.
        std::lock_guard<std::mutex> lock(m_BoxStopMutex);
        m_BoxStop = std::stop_source();
        boxStop = m_BoxStop.get_token();
    }
    // Set before the thread exists, so that a second start straight after this one is refused even
    // if the worker has not yet run.
    m_bRunning = 1;
    m_pThread = std::thread([this, boxStop] {
        // Built on the worker itself and alive until ThreadProcedure returns, so that it covers
        // every message box of the run.
        CScopedMessageStop scoped(boxStop);
        ThreadProcedure();
    });
    return 1;
}

void CPoverka::RequestStop() {
    // The flag is set before the event, so that a wait ended by the event finds the flag already
    // set.
    m_bStopRequested = 1;
    m_hStopEvent.Set();
    std::lock_guard<std::mutex> lock(m_BoxStopMutex);
    m_BoxStop.request_stop();
}

bool CPoverka::WaitForRunEnd(uint32_t nTimeoutMs) {
    // The event is the last thing ThreadProcedure sets, after the closing texts. The thread itself
    // may still be returning then, so this does not replace the join.
    return WaitForOne(m_hWorkerDone, nTimeoutMs) == WaitResult::kFirst;
}

void CPoverka::ThreadProcedure() {
    m_bRunning = 1;
    // Cleared for each run, as a flag left from the last one would make a broken-off run look as
    // if it had a protocol.
    m_bReportGenerated = 0;
    m_Host.SetButtonText("Прекратить"_w);
    m_Host.EnablePortLists(false);
    m_Host.HideOutOfTol();
    m_Host.SetStatusColour(StatusColour::kNormal);

    Observer().OnRunStart(DescribeStart());
    int r = RunSequence();
    // RunSequence returns 0 both for a failed verdict and for a run that broke off, and the report
    // flag tells them apart. Result 0 with a report is kOutOfTolerance; without one it is kStopped
    // if a stop was requested, otherwise kFailed.
    if (m_bReportGenerated.load() != 0) {
        Observer().OnRunEnd(r != 0 ? RunResult::kPassed : RunResult::kOutOfTolerance);
    } else {
        Observer().OnRunEnd(m_bStopRequested.load() != 0 ? RunResult::kStopped
                                                         : RunResult::kFailed);
    }

    m_Host.HideOutOfTol();
    m_Host.EnablePortLists(true);
    m_Host.SetButtonText("Начать поверку"_w);
    // Stored before m_bRunning drops, so that whoever sees the run ended finds the results of this
    // run.
    m_nLastResult = r;
    m_nLastModel = m_Hm21.m_Model;
    // Before the run stops counting as running: a press of the start button
    // from then on must find its protocol shown and ask first.
    if (m_bReportGenerated.load() != 0) {
        m_bReportShown = 1;
    }
    m_bRunning = 0;
    if (r != 0) {
        m_Host.SetStatusText("Поверка\r\nзавершена\r\nуспешно"_w);
        m_Host.SetStatusColour(StatusColour::kNormal);
    } else {
        m_Host.SetStatusColour(StatusColour::kFailure);
        m_Host.SetStatusText(m_bStopRequested.load() != 0
                                 ? "-> Принудительный\r\n-> выход\r\n-> из поверки!"_w
                                 : "Процедура\r\nзавершена\r\nне успешно"_w);
    }
    if (m_bReportGenerated.load() != 0) {
        m_Host.ShowLocation(ReportPath());
        // The signal sounds on a thread of its own, so the end of the run does not wait for it.
        // The lambda captures nothing of the engine. Assigning a new jthread stops and joins the
        // one of an earlier run if it is still held.
        m_EndOfRunSignal = std::jthread([] {
            CSoundSignal signal;
            signal.EndOfRunSignal();
        });
    }
    m_hWorkerDone.Set();
}

int CPoverka::SelectDevice(const std::string& name) {
    const DeviceEntry& entry = m_Devices[name == kDeviceNameHM21 ? kEntryHM21 : kEntryRG40];
    DeviceEntry& open = m_Devices[kEntryOpen];
    // A port whose threads ended on a line that hung up is opened again, so
    // that a bench whose cable was pulled and put back works in the next run.
    if (open.m_DeviceName == name && open.m_nComPort == entry.m_nComPort &&
        open.m_nBaudRate == entry.m_nBaudRate && m_Port.IsServing() != 0) {
        return 1;
    }
    m_Port.Close();
    m_Port.SetPortNumber(entry.m_nComPort);
    m_Port.SetBaudRate(entry.m_nBaudRate);
    m_Port.SetLineObserver(m_pRunObserver, DeviceKindOf(name));
    m_Port.Open();
    // Recorded whether or not the port opened. If it is not serving, the IsServing test above
    // makes the next call try again.
    open = DeviceEntry{name, entry.m_nComPort, entry.m_nBaudRate};
    m_pCurPort = &m_Port;
    m_Hm21.m_pPort = &m_Port;
    return 1;
}

void CPoverka::Status(const char* format, int nOperation, int nSeconds) {
    char text[160];
    // Texts with fewer placeholders than arguments are fine, as printf ignores the surplus. A text
    // longer than the buffer is cut, not overrun.
    std::snprintf(text, sizeof text, format, nOperation, nSeconds);
    m_Host.SetStatusText(text);
}

void CPoverka::StampArchDate(int& nMinute, int& nSecond) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // The run is on a worker thread, so the caller's own buffer is used instead of the shared one
    // of localtime.
    localtime_r(&now, &local);
    // Day, month, year within the century, hour: tm_mon 2 is stored as 3, and tm_year 124 as 24.
    // Minute and second go back to the caller, since only the end command sends them.
    m_Hm21.m_ArchDate[0] = static_cast<uint8_t>(local.tm_mday);
    m_Hm21.m_ArchDate[1] = static_cast<uint8_t>(local.tm_mon + 1);
    m_Hm21.m_ArchDate[2] = static_cast<uint8_t>((local.tm_year + 1900 - 2000) & 0xFF);
    m_Hm21.m_ArchDate[3] = static_cast<uint8_t>(local.tm_hour);
    nMinute = local.tm_min;
    nSecond = local.tm_sec;
}

// One whole exchange with one device. The port is switched and the old commands are dropped before
// build runs, so only what build adds is sent. The first part that returns 0 skips the rest. build
// is called before Talk returns, so it may capture the caller's locals by reference.
int CPoverka::Talk(const char* device, int nKind, const std::function<int()>& build) {
    SelectDevice(device);
    m_DeviceKind = nKind;
    if (nKind == kDeviceHM21) {
        m_Hm21.m_Commands.RemoveAll();
    } else {
        m_Stand.m_Commands.RemoveAll();
    }
    return build() != 0 && GetCommandArray(nKind) != 0 && Exchange() != 0 ? 1 : 0;
}

int CPoverka::Countdown(int nOperation, int nSeconds) {
    SetCurrentThreadBelowNormal(true);
    // For 3 seconds the host sees 3, 2, 1 and then 0, with a wait of up to a second after each of
    // the first three.
    for (int s = nSeconds; s >= 1; --s) {
        Status("Операция №%d\r\nОжидание.\r\nОсталось %d сек."_w, nOperation, s);
        m_Host.CountdownProgress(s, nSeconds);
        // Waiting on the stop event instead of sleeping lets a stop end the countdown within the
        // current second.
        if (m_bStopRequested.load() != 0 || WaitForOne(m_hStopEvent, 1000) == WaitResult::kFirst) {
            m_Host.CountdownProgress(0, nSeconds);
            return 0;
        }
    }
    m_Host.CountdownProgress(0, nSeconds);
    SetCurrentThreadBelowNormal(false);
    return 1;
}

// Only kSelectType and kReadType use m_nType; the 0 in the other steps is not read. A request
// outside the list gives 0, which makes Talk fail before anything is sent.
int CPoverka::BuildRequest(const ReadStep& step) {
    switch (step.m_Request) {
        case Request::kFormatProbe:
            return m_Hm21.BuildFormatProbe();
        case Request::kReadProps:
            return m_Hm21.BuildReadProps();
        case Request::kSelectType:
            return m_Hm21.BuildSelectType(step.m_nType);
        case Request::kPropGroup:
            return m_Hm21.BuildPropGroup();
        case Request::kWriteDate:
            return m_Hm21.BuildWriteDate(m_Hm21.m_ArchDate);
        case Request::kReadType:
            return m_Hm21.BuildReadType(step.m_nType);
        case Request::kReadGroup:
            return m_Hm21.BuildReadGroup();
        case Request::kWriteActive:
            return m_Hm21.BuildWriteActive();
    }
    return 0;
}

// Sends each step as an exchange of its own, in table order, and gives up at the first failure.
// The analysis flag is set before each step, because it governs how that step's answer is taken.
template <std::size_t N>
int CPoverka::SendReadSteps(const ReadStep (&steps)[N]) {
    int result = 1;
    for (const ReadStep& step : steps) {
        m_Hm21.m_NoAnalysis = step.m_bNoAnalysis;
        if (TalkToHM21([&] { return BuildRequest(step); }) == 0) {
            result = 0;
            break;
        }
    }
    // Never left set: a run that failed half-way would otherwise have the
    // next run accept its model answer unread.
    m_Hm21.m_NoAnalysis = 0;
    return result;
}

int CPoverka::ReadArchiveValues() {
    // Each row holds the request, its data type and the value for m_NoAnalysis. Properties, date
    // and type read are each sent twice, first with the flag set and later with it clear, so the
    // rows may not be merged or reordered.
    static constexpr ReadStep kSteps[] = {
        {Request::kFormatProbe, 0, 1},
        {Request::kReadProps, 0, 1},
        {Request::kSelectType, kDataTypeProps, 0},
        {Request::kPropGroup, 0, 0},
        {Request::kReadProps, 0, 0},
        {Request::kSelectType, 0, 0},
        {Request::kWriteDate, 0, 1},
        {Request::kReadType, 0, 1},
        {Request::kReadGroup, 0, 0},
        {Request::kWriteActive, 0, 0},
        {Request::kWriteDate, 0, 0},
        {Request::kReadType, 0, 0},
    };
    return SendReadSteps(kSteps);
}

int CPoverka::ReadCurrentValues() {
    // No date is written here, unlike in the archive table. The type read comes first with the
    // flag set and last with it clear, after the group has been read and written active.
    static constexpr ReadStep kSteps[] = {
        {Request::kSelectType, kDataTypeCurrent, 0},
        {Request::kReadType, kDataTypeCurrent, 1},
        {Request::kReadGroup, 0, 0},
        {Request::kWriteActive, 0, 0},
        {Request::kReadType, 0, 0},
    };
    return SendReadSteps(kSteps);
}

void CPoverka::ShowOutOfTolerance(const CElemGroup& group, int nIndex) {
    char caption[32];
    std::snprintf(caption, sizeof caption, "Операция №%d"_w, nIndex + 1);
    // Emptied first, so that the list of an earlier operation does not stand under the new
    // caption.
    m_Host.SetOutOfTolText("");
    m_Host.SetOutOfTolCaption(caption);
    m_Host.SetOutOfTolText(BuildOutOfTolList(group, nIndex));
    m_Host.ShowOutOfTol();
}

// Returns 0 only when the operations broke off; values out of tolerance still give 1, with the
// outcome in verdicts.
int CPoverka::CurrentValueOperations(CElemGroup groups[4], int verdicts[2]) {
    ConnectionSignal();
    ShowMessage("Выполните необходимые подключения для поверки по текущим значениям!"_w,
                MsgIcon::kInformation, kAppCaption, true);
    if (m_bStopRequested.load() != 0) {
        return 0;  // the stop ended the message, not the operator
    }
    // n is the number shown to the operator, and the indexes derive from it: n = 4 uses row 1 of
    // the currents, groups[3] and verdicts[1].
    for (int n = 3; n <= 4; ++n) {
        Status("Операция №%d\r\nУстановка мер тока на RG40\r\n"_w, n);
        int ok = Talk(kDeviceNameRG40, kDeviceRG40, [&] {
            // The row must be copied into the stand before the command is built; if the copy
            // fails, nothing is built or sent.
            return CopyMeraIRow(n - 3, m_Stand) != 0 && m_Stand.BuildSetCurrents() != 0;
        });
        if (ok == 0) {
            return 0;
        }
        Observer().OnStandSignals(CurrentSignals(n, m_Stand));
        Status("Операция №%d\r\nОжидание 8 секунд\r\n"_w, n);
        if (Countdown(n, m_nCurrentSeconds) == 0) {
            return 0;
        }
        Status("Операция №%d\r\nСчитывание текущих\r\n"_w, n);
        if (ReadCurrentValues() == 0) {
            return 0;
        }
        // Taken over now, because the next operation reads into m_Elements again.
        groups[n - 1] = m_Hm21.m_Elements;
        // A failed pressure check shows only in the verdict and the protocol.
        verdicts[n - 3] = CheckTolerance(m_Hm21, groups[n - 1], n - 1);
        Observer().OnOperationChecked(n, groups[n - 1], verdicts[n - 3]);
    }
    return 1;
}

// Returns the overall verdict once a report is written, and 0 when any step before that breaks
// off.
int CPoverka::RunSequence() {
    Status("Поверка"_w);
    CElemGroup groups[4];
    int archiveVerdicts[2] = {0, 0};
    int currentVerdicts[2] = {0, 0};

    for (int i = 0; i < kArchiveOperations; ++i) {
        const int n = i + 1;
        // Model and settings are read once, before the first operation. The model later decides on
        // operations 3 and 4, and the settings supply a byte of the report.
        if (i == 0) {
            Status("Операция №%d\r\nПолучение модели HM21\r\n"_w, n);
            if (TalkToHM21([&] { return m_Hm21.BuildReadModel(); }) == 0) {
                return 0;
            }
            Observer().OnModel(m_Hm21.m_Model);
            if (m_Hm21.ReadSettings(this) == 0) {
                return 0;
            }
            Observer().OnSettings(m_Hm21.m_Settings);
        }

        Status("Операция №%d\r\nУстановка сигналов на RG40\r\n"_w, n);
        int ok = Talk(kDeviceNameRG40, kDeviceRG40, [&] {
            return CopyMeraRow(i, m_Stand) != 0 && m_Stand.BuildSetSignals() != 0;
        });
        if (ok == 0) {
            return 0;
        }
        Observer().OnStandSignals(ArchiveSignals(n, m_Stand));

        Status("Операция №%d\r\nКоманда 'Начать поверку'\r\n"_w, n);
        int minute = 0;
        int second = 0;
        if (TalkToHM21([&] {
                // Stamped while the command is being built, after the port is switched, so the
                // time is fresh. ReadArchiveValues later writes this same m_ArchDate, so the hour
                // asked for is that of the start even if it turns during the countdown.
                StampArchDate(minute, second);
                return m_Hm21.BuildPoverka(kPoverkaStart, m_Hm21.m_ArchDate, 0, 0);
            }) == 0) {
            return 0;
        }

        Status("Операция №%d\r\nКоманда 'Пуск импульсов'\r\n"_w, n);
        // The pulses start only after the calculator has taken the start command; the other way
        // round, some could come before it.
        if (Talk(kDeviceNameRG40, kDeviceRG40, [&] { return m_Stand.BuildStartPulses(); }) == 0) {
            return 0;
        }

        if (Countdown(n, m_nArchiveSeconds) == 0) {
            return 0;
        }

        Status("Операция №%d\r\nСчитывание значений\r\n"_w, n);
        if (ReadArchiveValues() == 0) {
            return 0;
        }
        groups[i] = m_Hm21.m_Elements;
        archiveVerdicts[i] = CheckTolerance(m_Hm21, groups[i], i);
        Observer().OnOperationChecked(n, groups[i], archiveVerdicts[i]);
        // A failed check does not end the run: the window shows the values and the remaining
        // operations still follow, so that the protocol covers them.
        if (archiveVerdicts[i] == 0) {
            m_Host.SetStatusColour(StatusColour::kFailure);
            ShowOutOfTolerance(groups[i], i);
        }

        // The current-value operations run inside the second archive operation, before its end
        // command goes out below.
        if (i == 1 && m_Hm21.m_Model == 4 && CurrentValueOperations(groups, currentVerdicts) == 0) {
            return 0;
        }

        Status("Команда 'Закончить поверку'\r\n"_w);
        if (TalkToHM21([&] {
                StampArchDate(minute, second);
                return m_Hm21.BuildPoverka(kPoverkaEnd, m_Hm21.m_ArchDate, minute, second);
            }) == 0) {
            return 0;
        }
    }

    Status("Генерация отчета\r\n"_w);
    int verdict = archiveVerdicts[0] != 0 && archiveVerdicts[1] != 0 ? 1 : 0;
    // For other models the current verdicts are still 0 and must not count. With model 4, archive
    // verdicts 1 and 1 and current verdicts 1 and 0 give 0.
    if (m_Hm21.m_Model == 4) {
        verdict = verdict != 0 && currentVerdicts[0] != 0 && currentVerdicts[1] != 0 ? 1 : 0;
    }
    if (CreateReport(groups, m_Hm21.m_Model, verdict) == 0) {
        return 0;
    }
    // Set only once the report is written, since ThreadProcedure shows the protocol on the
    // strength of this flag.
    m_bReportGenerated = 1;
    return verdict;
}

int CPoverka::CreateReport(const CElemGroup groups[4], int nModel, int nResult) {
    CReportContext context;
    // Asked for again here, so the report carries the texts as they stand at the end of the run,
    // which may differ from those in DescribeStart.
    context.m_PriborNo = m_Host.PriborNoText();
    context.m_Family = m_Host.FamilyText();
    context.m_AddInputSetting = m_Hm21.m_Settings[kAdditionalInputByte];
    context.m_Date = LocalDateNow();
    context.m_OutputPath = ReportPath();
    // Read once, so that the report and the observer get the same mode even if it is changed
    // meanwhile.
    const int nMode = m_nReportMode.load();
    // The qualifier is needed: inside the class the plain name finds this method and hides the
    // free function.
    const int written = lumbra::CreateReport(nMode, groups, nModel, nResult, context);
    Observer().OnReport(nMode, context, written != 0);
    return written;
}

}  // namespace lumbra
