#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/message_sink.h"
#include "procedure/run_observer.h"
#include "record/frame_trace.h"
#include "record/run_record.h"

// The run recorder sits beside the engine as its run observer: every run,
// passed, failed or stopped, leaves a run record (JSON) and a frame trace.
// The trace is written as the run goes (CFrameTrace); the record is gathered
// in memory and written at the end of the run as a whole, replacing the file
// atomically, so that it is either absent or complete. By default both lie
// beside the run's protocol ("TempReport.json", "TempReport.trace").
//
// The boxes the run shows are kept through a message observer, from the
// start of the run to its end, whatever thread shows them.
//
// A file that cannot be written does not change the run: after the run one
// box ("Не удалось записать: ...") says which and why.

namespace lumbra {

class CRunRecorder : public IRunObserver, private IMessageObserver {
  public:
    CRunRecorder();
    ~CRunRecorder() override;
    CRunRecorder(const CRunRecorder&) = delete;
    CRunRecorder& operator=(const CRunRecorder&) = delete;

    // Where the record and the trace of the next runs go (file-system paths);
    // empty, the default: beside the run's protocol. Set between runs.
    void SetRecordPath(const std::string& path) { m_RecordPathSet = path; }
    void SetTracePath(const std::string& path) { m_TracePathSet = path; }

    // Of the last run that ended: the record's JSON text (empty before), and
    // where the record and the trace were meant to go.
    std::string RecordText() const;
    std::string RecordPath() const;
    std::string TracePath() const;

    void OnLineBytes(int nDevice, LineDirection direction, const uint8_t* pBytes,
                     std::size_t nCount) override;
    void OnExchangeEvent(int nDevice, ExchangeEvent event) override;
    void OnRunStart(const RunStart& start) override;
    void OnModel(int nModel) override;
    void OnSettings(std::span<const uint8_t> settings) override;
    void OnStandSignals(const StandSignals& stand) override;
    void OnOperationChecked(int nOperation, const CElemGroup& group, int nVerdict) override;
    void OnReport(int nReportMode, const CReportContext& context, bool bWritten) override;
    void OnRunEnd(RunResult result) override;

    // For tests: the trace's writer.
    CFrameTrace& Trace() { return m_Trace; }

  private:
    void OnMessage(const Message& message) override;
    RecordedOperation& Operation(int nNumber);

    std::string m_RecordPathSet;
    std::string m_TracePathSet;

    // Worker thread, from the start of a run to its end.
    RunRecordData m_Data;
    int m_nTraceOpenError = 0;
    // The lines' threads count here.
    std::atomic<uint32_t> m_nFrames[2] = {0, 0};
    std::atomic<uint32_t> m_nBlocks[2] = {0, 0};
    CFrameTrace m_Trace;

    mutable std::mutex m_Mutex;  // the messages, and what a run leaves
    std::vector<Message> m_Messages;
    std::string m_RecordText;
    std::string m_RecordPath;
    std::string m_TracePath;
};

}  // namespace lumbra
