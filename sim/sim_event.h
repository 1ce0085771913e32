#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumbra {

// One thing a simulated device did with the bytes it was fed: a request it
// took in, an answer to send, a note for the trace (dropped bytes, a request
// left unanswered and why), or the end of the whole simulator (a scenario's
// vanish; its text is the note for the trace).
struct SimEvent {
    enum class Kind { kRequest, kAnswer, kNote, kVanish };
    Kind m_Kind = Kind::kNote;
    std::vector<uint8_t> m_Bytes;
    std::string m_Text;
    int m_nDelayMs = 0;          // answer: wait this long before sending
    std::size_t m_nSplitAt = 0;  // answer: bytes before the pause, 0 for none
    int m_nPauseMs = 0;          // answer: pause after the first m_nSplitAt bytes
};

using SimEvents = std::vector<SimEvent>;

// A request the device took in, as the trace shows it.
inline SimEvent Request(const uint8_t* pFrame, std::size_t nLength) {
    SimEvent e;
    e.m_Kind = SimEvent::Kind::kRequest;
    e.m_Bytes.assign(pFrame, pFrame + nLength);
    return e;
}

// A note for the trace, with the bytes it is about.
inline SimEvent Note(std::string text, std::vector<uint8_t> bytes = {}) {
    SimEvent e;
    e.m_Kind = SimEvent::Kind::kNote;
    e.m_Text = std::move(text);
    e.m_Bytes = std::move(bytes);
    return e;
}

// The simulator ends at this request, unanswered.
inline SimEvent Vanish() {
    SimEvent e;
    e.m_Kind = SimEvent::Kind::kVanish;
    e.m_Text = "vanishes (scenario fault)";
    return e;
}

}  // namespace lumbra
