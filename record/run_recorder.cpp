/*
 * Gathers what a run does and leaves it as a record file and a trace file. OnRunStart resets the
 * data, opens the trace and starts listening for messages; the callbacks that follow fill m_Data,
 * raise counters or feed the trace; OnRunEnd stops listening, closes the trace, takes the hashes
 * and writes the record. Frame and block counts are atomic, and the messages, paths and final text
 * are guarded by m_Mutex. The rest of m_Data has no lock and relies on being used from one thread.
 */
#include "record/run_recorder.h"

#include <ctime>

#include "comm/exchange.h"
#include "documents/report_companions.h"
#include "documents/report_file.h"
#include "platform/sha256.h"
#include "platform/text.h"

namespace lumbra {
namespace {

// The device kind as an index of the per-device counts.
int DeviceIndex(int nDevice) {
    // Every kind other than RG40 maps to 0, so the index always fits the arrays of two.
    return nDevice == kDeviceRG40 ? 1 : 0;
}

}  // namespace

CRunRecorder::CRunRecorder() = default;

CRunRecorder::~CRunRecorder() {
    // Needed for a run that started but never reached OnRunEnd: the message sink would otherwise
    // keep a pointer to a destroyed object.
    RemoveMessageObserver(this);
}

std::string CRunRecorder::RecordText() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_RecordText;
}

std::string CRunRecorder::RecordPath() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_RecordPath;
}

std::string CRunRecorder::TracePath() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_TracePath;
}

void CRunRecorder::OnLineBytes(int nDevice, LineDirection direction, const uint8_t* pBytes,
                               std::size_t nCount) {
    // Relaxed order is enough because the counters are plain totals and no other data is published
    // through them.
    const int index = DeviceIndex(nDevice);
    (direction == LineDirection::kTx ? m_nFrames : m_nBlocks)[index].fetch_add(
        1, std::memory_order_relaxed);
    m_Trace.Frame(nDevice, direction, pBytes, nCount);
}

void CRunRecorder::OnExchangeEvent(int nDevice, ExchangeEvent event) {
    // These counts are ordinary integers in m_Data, so unlike OnLineBytes this must not run at the
    // same time as other users of m_Data.
    LinkCounts& counts = m_Data.m_Link[DeviceIndex(nDevice)];
    switch (event) {
        case ExchangeEvent::kRepeat:
            ++counts.m_nRepeats;
            break;
        case ExchangeEvent::kNoAnswer:
            ++counts.m_nLostAnswers;
            break;
        case ExchangeEvent::kBadBlock:
            ++counts.m_nBadBlocks;
            break;
        case ExchangeEvent::kNegative:
            ++counts.m_nNegativeAnswers;
            break;
        case ExchangeEvent::kNotOurs:
            ++counts.m_nForeignAnswers;
            break;
        // A stop raises no counter but still goes into the trace as a note.
        case ExchangeEvent::kStop:
            break;
    }
    m_Trace.Note(nDevice, event);
}

void CRunRecorder::OnRunStart(const RunStart& start) {
    // Without this reset, Operation would find the entries of the previous run under the same
    // numbers and mix the two runs.
    m_Data = RunRecordData{};
    m_Data.m_StartTime = LocalTimeText(std::time(nullptr));
    m_Data.m_Start = start;
    for (int i = 0; i < 2; ++i) {
        m_nFrames[i] = 0;
        m_nBlocks[i] = 0;
    }
    {
        // The paths are settled here for the whole run, so a later SetRecordPath or SetTracePath
        // affects only the next one. m_RecordText is left alone and holds the previous run's text
        // until OnRunEnd replaces it.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Messages.clear();
        m_RecordPath = m_RecordPathSet.empty() ? CompanionPath(start.m_ReportPath, kRecordExtension)
                                               : m_RecordPathSet;
        m_TracePath = m_TracePathSet.empty() ? CompanionPath(start.m_ReportPath, kTraceExtension)
                                             : m_TracePathSet;
    }
    m_nTraceOpenError = 0;
    // TracePath locks m_Mutex itself, and a std::mutex is not recursive, so the block above has to
    // end first. A failed open does not stop the run; its error is kept for OnRunEnd.
    m_Trace.Open(TracePath(), m_nTraceOpenError);
    AddMessageObserver(this);
}

void CRunRecorder::OnMessage(const Message& message) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Messages.push_back(message);
}

void CRunRecorder::OnModel(int nModel) {
    m_Data.m_bModel = true;
    m_Data.m_nModel = nModel;
}

void CRunRecorder::OnSettings(std::span<const uint8_t> settings) {
    m_Data.m_Settings.assign(settings.begin(), settings.end());
}

// Finds the entry for this number or appends one, so the stand signals and the check of operation
// 3 land in the same entry whichever comes first. The reference holds only until the next call,
// since appending may move the vector's contents.
RecordedOperation& CRunRecorder::Operation(int nNumber) {
    for (RecordedOperation& operation : m_Data.m_Operations) {
        if (operation.m_nNumber == nNumber) {
            return operation;
        }
    }
    m_Data.m_Operations.emplace_back();
    m_Data.m_Operations.back().m_nNumber = nNumber;
    return m_Data.m_Operations.back();
}

void CRunRecorder::OnStandSignals(const StandSignals& signals) {
    RecordedOperation& operation = Operation(signals.m_nOperation);
    operation.m_bStand = true;
    operation.m_Stand = signals;
}

void CRunRecorder::OnOperationChecked(int nOperation, const CElemGroup& group, int nVerdict) {
    RecordedOperation& operation = Operation(nOperation);
    operation.m_bChecked = true;
    operation.m_Group = group;
    operation.m_nVerdict = nVerdict;
}

void CRunRecorder::OnReport(int nReportMode, const CReportContext& context, bool bWritten) {
    m_Data.m_bReported = true;
    m_Data.m_nReportMode = nReportMode;
    m_Data.m_Report = context;
    m_Data.m_bReportWritten = bWritten;
}

void CRunRecorder::OnRunEnd(RunResult result) {
    RemoveMessageObserver(this);
    m_Data.m_EndTime = LocalTimeText(std::time(nullptr));
    m_Data.m_Result = result;
    for (int i = 0; i < 2; ++i) {
        m_Data.m_Link[i].m_nFrames = m_nFrames[i].load();
        m_Data.m_Link[i].m_nBlocks = m_nBlocks[i].load();
    }
    const std::string recordPath = RecordPath();
    const std::string tracePath = TracePath();
    std::vector<UnwrittenFile> unwritten;
    // The trace is closed before it is read, so the hash covers its last lines too. If it never
    // opened, the error saved at the start is reported instead.
    int traceError = m_Trace.IsOpen() ? m_Trace.Close() : m_nTraceOpenError;
    std::string bytes;
    // The file is read only when closing gave no error. On failure m_TracePath and its hash stay
    // empty from the reset, and the record shows null for both.
    if (traceError == 0 && ReadWholeFile(tracePath, bytes, traceError)) {
        m_Data.m_TracePath = tracePath;
        m_Data.m_TraceSha256 = Sha256Hex(bytes);
    } else {
        unwritten.push_back({TraceWords(), tracePath, traceError});
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Data.m_Messages = m_Messages;
    }
    int nReadError = 0;
    // A protocol that cannot be read back only leaves its hash empty; it is not listed among the
    // unwritten files.
    if (m_Data.m_bReported && m_Data.m_bReportWritten &&
        ReadWholeFile(m_Data.m_Report.m_OutputPath, bytes, nReadError)) {
        m_Data.m_ProtocolSha256 = Sha256Hex(bytes);
    }
    std::string text = RunRecordJson(m_Data);
    int nError = 0;
    if (!ReplaceFileContents(recordPath, text, nError)) {
        // Put in front so that the box names the record before the trace.
        unwritten.insert(unwritten.begin(), {RecordWords(), recordPath, nError});
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Moved only after the file was attempted, since that call needs the text. RecordText
        // therefore gives the JSON even when the file could not be written.
        m_RecordText = std::move(text);
    }
    // Shown with the lock released and the observer already removed, so this box is not part of
    // the record, whose text is finished by now.
    if (!unwritten.empty()) {
        ShowMessage(UnwrittenFilesText("Не удалось записать:"_w, unwritten), MsgIcon::kWarning,
                    "Предупреждение..."_w);
    }
}

}  // namespace lumbra
