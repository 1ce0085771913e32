#include "platform/message_sink.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>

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
    Message message{std::string(text), std::string(caption), icon, bAwaitsOperator};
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

void DismissMessages() {
    IMessageSink* pSink = CurrentSink().load();
    (pSink != nullptr ? *pSink : TerminalSink()).DismissAll();
}

void CTerminalMessageSink::Show(const Message& message) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A heading line with the caption and the kind, then the text as it
    // stands (line breaks included), in UTF-8.
    std::fprintf(stderr, "%s (%s):\n%s\n", Cp1251ToUtf8(message.m_Caption).c_str(),
                 IconWord(message.m_Icon), Cp1251ToUtf8(message.m_Text).c_str());
    std::fflush(stderr);
    if (message.m_bAwaitsOperator) {
        std::fprintf(stderr, "(Enter: continue)\n");
        std::fflush(stderr);
        std::string line;
        std::getline(std::cin, line);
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
