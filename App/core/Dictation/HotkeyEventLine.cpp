// The line of hotkey events the dictation coordinator handles one at a time.
#include "Dictation/HotkeyEventLine.hpp"

#include <algorithm>
#include <utility>

namespace sayvelo {

HotkeyEventLine::HotkeyEventLine(std::shared_ptr<Channel<HotkeyEvent>> stream, MainQueue &queue,
                                 std::function<ArrivedHotkeyEvent(HotkeyEvent)> onArrival)
    : m_stream(std::move(stream)), m_reader(m_stream, queue, std::move(onArrival))
{
}

Task<std::optional<HotkeyEventLine::Taken>> HotkeyEventLine::next()
{
    std::optional<ArrivedHotkeyEvent> arrived;
    if (m_takenEarly.empty()) {
        arrived = co_await m_reader.next();
    } else {
        arrived.emplace(std::move(m_takenEarly.front()));
        m_takenEarly.pop_front();
    }
    if (!arrived) {
        co_return std::nullopt;
    }
    const bool waited = m_waiting > 0;
    m_waiting -= waited ? 1 : 0;
    co_return Taken{std::move(*arrived), waited};
}

Task<bool> HotkeyEventLine::takeReleaseBehind()
{
    const auto isDictation = [](const ArrivedHotkeyEvent &event) { return event.isDictation(); };
    // Only what is in the stream now: a release still to come means the key is still held.
    while (std::none_of(m_takenEarly.begin(), m_takenEarly.end(), isDictation) &&
           m_stream->size() > 0) {
        auto later = co_await m_reader.next();
        if (!later) {
            break;
        }
        m_takenEarly.push_back(std::move(*later));
    }
    const auto behind = std::find_if(m_takenEarly.begin(), m_takenEarly.end(), isDictation);
    if (behind == m_takenEarly.end() || behind->event.isPressed()) {
        co_return false;
    }
    // The line is the events taken early, then the stream; those in line counted from its front.
    const auto position = static_cast<std::size_t>(behind - m_takenEarly.begin());
    m_waiting -= position < m_waiting ? 1 : 0;
    m_takenEarly.erase(behind);
    co_return true;
}

void HotkeyEventLine::handlingEnded()
{
    m_waiting = m_takenEarly.size() + m_stream->size();
}

} // namespace sayvelo
