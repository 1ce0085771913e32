#pragma once

#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// Every message box of every subsystem goes through one process-wide message
// sink. Showing a message blocks the calling thread until the operator has
// acknowledged it, on whatever thread the condition was met (a worker thread
// included), exactly as a modal box would. The desktop program installs a
// sink that shows a real box on the window thread; the headless runner prints
// to the terminal; tests install a recorder.
//
// A box can also be ended without the operator: a thread that may be stopped
// (the worker of a verification run) gives its boxes a stop token, and a stop
// requested on it ends the box the thread is blocked in, so that a stop
// reaches the worker in every wait. The caller finds out from its own stop
// flag that the box ended that way.
//
// Texts and captions are Windows-1251 bytes.

namespace lumbra {

enum class MsgIcon { kError, kWarning, kInformation };

struct Message {
    std::string m_Text;
    std::string m_Caption;
    MsgIcon m_Icon = MsgIcon::kInformation;
    // The box asks the operator to do something before the program goes on
    // (connect the current inputs, for instance); a sink without an operator
    // at hand still lets it pass.
    bool m_bAwaitsOperator = false;
    // The stop of the thread that shows the message (see CScopedMessageStop);
    // without one, only the operator ends the box.
    std::stop_token m_Stop;
};

class IMessageSink {
  public:
    virtual ~IMessageSink() = default;
    // Shows the message and returns when the operator has acknowledged it, or
    // promptly once a stop is requested on message.m_Stop (at once when it was
    // requested before). A sink that blocks on an event wakes it from a
    // std::stop_callback on m_Stop; the callback may run on any thread.
    virtual void Show(const Message& message) = 0;
};

// The application name, the caption of every box that names no other.
inline constexpr const char* kAppCaption = "Lumbra";

// Installs the process-wide sink (null restores the terminal sink) and returns
// the one it replaces. Install before any thread shows a message.
IMessageSink* SetMessageSink(IMessageSink* pSink);

// Shows a message through the installed sink, with the calling thread's stop;
// blocks until acknowledged or stopped.
void ShowMessage(std::string_view text, MsgIcon icon, std::string_view caption = kAppCaption,
                 bool bAwaitsOperator = false);

// Gives the boxes that the calling thread shows while the object lives the
// stop token (restoring the thread's previous one afterwards).
class CScopedMessageStop {
  public:
    explicit CScopedMessageStop(std::stop_token stop);
    ~CScopedMessageStop();
    CScopedMessageStop(const CScopedMessageStop&) = delete;
    CScopedMessageStop& operator=(const CScopedMessageStop&) = delete;

  private:
    std::stop_token m_Previous;
};

// Prints each message to standard error in UTF-8: a line with its caption and
// kind, then its text verbatim. A message that awaits the operator waits for
// a line on standard input, and goes on at once when standard input is at its
// end, cannot be read, or the message's stop is requested.
class CTerminalMessageSink : public IMessageSink {
  public:
    void Show(const Message& message) override;

  private:
    std::mutex m_Mutex;       // one message printed at a time
    std::mutex m_InputMutex;  // one wait for a line at a time
};

// Keeps every message shown, for tests. Thread-safe.
class CMessageRecorder : public IMessageSink {
  public:
    void Show(const Message& message) override;

    std::vector<Message> Messages() const;
    std::vector<std::string> Texts() const;
    void Clear();

  private:
    mutable std::mutex m_Mutex;
    std::vector<Message> m_Messages;
};

// Sees every message before the installed sink shows it, whichever sink that
// is, on the thread that shows it; what the sink shows is not changed. The run
// recorder keeps the boxes of a run this way. OnMessage must return at once
// and must not show a message itself.
class IMessageObserver {
  public:
    virtual ~IMessageObserver() = default;
    virtual void OnMessage(const Message& message) = 0;
};

// The kind of a message's icon as a word: "error", "warning", "information".
const char* MessageIconWord(MsgIcon icon);

// Adds an observer (once), or removes it; when RemoveMessageObserver returns,
// the observer is not being called and will not be called again.
void AddMessageObserver(IMessageObserver* pObserver);
void RemoveMessageObserver(IMessageObserver* pObserver);

// Installs a sink for the lifetime of the object and restores the previous
// one afterwards.
class CScopedMessageSink {
  public:
    explicit CScopedMessageSink(IMessageSink& sink) : m_pPrevious(SetMessageSink(&sink)) {}
    ~CScopedMessageSink() { SetMessageSink(m_pPrevious); }
    CScopedMessageSink(const CScopedMessageSink&) = delete;
    CScopedMessageSink& operator=(const CScopedMessageSink&) = delete;

  private:
    IMessageSink* m_pPrevious;
};

}  // namespace lumbra
