#pragma once

#include <mutex>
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
};

class IMessageSink {
  public:
    virtual ~IMessageSink() = default;
    // Returns when the message has been acknowledged.
    virtual void Show(const Message& message) = 0;
    // Closes the messages being shown and lets later ones pass at once: the
    // program is going away and nobody will acknowledge them.
    virtual void DismissAll() {}
};

// The application name, the caption of every box that names no other.
inline constexpr const char* kAppCaption = "Lumbra";

// Installs the process-wide sink (null restores the terminal sink) and returns
// the one it replaces. Install before any thread shows a message.
IMessageSink* SetMessageSink(IMessageSink* pSink);

// Shows a message through the installed sink; blocks until acknowledged.
void ShowMessage(std::string_view text, MsgIcon icon, std::string_view caption = kAppCaption,
                 bool bAwaitsOperator = false);

// Asks the installed sink to close what it shows (see IMessageSink).
void DismissMessages();

// Prints each message to standard error in UTF-8: a line with its caption and
// kind, then its text verbatim. Messages that await the operator wait for a line on standard input,
// and go on at once when standard input is at its end.
class CTerminalMessageSink : public IMessageSink {
  public:
    void Show(const Message& message) override;

  private:
    std::mutex m_Mutex;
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
