#include "platform/message_sink.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/text.h"

namespace lumbra {
namespace {

CTerminalMessageSink& TerminalSink() {
    static CTerminalMessageSink sink;
    return sink;
}

std::atomic<IMessageSink*>& CurrentSink() {
    static std::atomic<IMessageSink*> sink{nullptr};
    return sink;
}

std::stop_token& ThreadStop() {
    thread_local std::stop_token stop;
    return stop;
}

// Reads standard input up to the end of a line, or to its end; returns early
// when the stop is requested. The stop wakes the poll through an eventfd (or,
// should none be had, is looked at every 100 ms).
void AwaitLine(const std::stop_token& stop) {
    int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    {
        std::stop_callback onStop(stop, [wake] {
            uint64_t one = 1;
            if (wake >= 0) {
                (void)!write(wake, &one, sizeof one);
            }
        });
        for (;;) {
            if (stop.stop_requested()) {
                break;
            }
            pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake, POLLIN, 0}};
            int ready = poll(fds, wake >= 0 ? 2 : 1, wake >= 0 ? -1 : 100);
            if (ready < 0 && errno != EINTR) {
                break;
            }
            if (ready <= 0 || fds[1].revents != 0) {
                continue;  // the stop is seen at the top
            }
            if ((fds[0].revents & POLLNVAL) != 0) {
                break;  // no standard input at all
            }
            char c = 0;
            ssize_t n = read(STDIN_FILENO, &c, 1);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            if (n <= 0 || c == '\n') {
                break;
            }
        }
    }  // the callback is gone before its descriptor
    if (wake >= 0) {
        close(wake);
    }
}

// The observers, and the lock that keeps one from being removed while it is
// being called.
struct CObservers {
    std::mutex m_Mutex;
    std::vector<IMessageObserver*> m_List;
};

CObservers& Observers() {
    static CObservers observers;
    return observers;
}

void TellObservers(const Message& message) {
    CObservers& observers = Observers();
    std::lock_guard<std::mutex> lock(observers.m_Mutex);
    for (IMessageObserver* pObserver : observers.m_List) {
        pObserver->OnMessage(message);
    }
}

const char* IconWord(MsgIcon icon) {
    switch (icon) {
        case MsgIcon::kError:
            return "error";
        case MsgIcon::kWarning:
            return "warning";
        case MsgIcon::kInformation:
            break;
    }
    return "information";
}

}  // namespace

IMessageSink* SetMessageSink(IMessageSink* pSink) {
    return CurrentSink().exchange(pSink);
}

void ShowMessage(std::string_view text, MsgIcon icon, std::string_view caption,
                 bool bAwaitsOperator) {
    Message message{std::string(text), std::string(caption), icon, bAwaitsOperator, ThreadStop()};
    TellObservers(message);
    IMessageSink* pSink = CurrentSink().load();
    (pSink != nullptr ? *pSink : TerminalSink()).Show(message);
}

const char* MessageIconWord(MsgIcon icon) {
    return IconWord(icon);
}

void AddMessageObserver(IMessageObserver* pObserver) {
    CObservers& observers = Observers();
    std::lock_guard<std::mutex> lock(observers.m_Mutex);
    if (std::find(observers.m_List.begin(), observers.m_List.end(), pObserver) ==
        observers.m_List.end()) {
        observers.m_List.push_back(pObserver);
    }
}

void RemoveMessageObserver(IMessageObserver* pObserver) {
    CObservers& observers = Observers();
    std::lock_guard<std::mutex> lock(observers.m_Mutex);
    std::erase(observers.m_List, pObserver);
}

CScopedMessageStop::CScopedMessageStop(std::stop_token stop) : m_Previous(ThreadStop()) {
    ThreadStop() = std::move(stop);
}

CScopedMessageStop::~CScopedMessageStop() {
    ThreadStop() = std::move(m_Previous);
}

void CTerminalMessageSink::Show(const Message& message) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // A heading line with the caption and the kind, then the text as it
        // stands (line breaks included), in UTF-8.
        std::fprintf(stderr, "%s (%s):\n%s\n", Cp1251ToUtf8(message.m_Caption).c_str(),
                     IconWord(message.m_Icon), Cp1251ToUtf8(message.m_Text).c_str());
        if (message.m_bAwaitsOperator) {
            std::fprintf(stderr, "(Enter: continue)\n");
        }
        std::fflush(stderr);
    }
    if (message.m_bAwaitsOperator) {
        std::lock_guard<std::mutex> lock(m_InputMutex);
        AwaitLine(message.m_Stop);
    }
}

void CMessageRecorder::Show(const Message& message) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Messages.push_back(message);
}

std::vector<Message> CMessageRecorder::Messages() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Messages;
}

std::vector<std::string> CMessageRecorder::Texts() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<std::string> texts;
    for (const Message& m : m_Messages) {
        texts.push_back(m.m_Text);
    }
    return texts;
}

void CMessageRecorder::Clear() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Messages.clear();
}

}  // namespace lumbra
