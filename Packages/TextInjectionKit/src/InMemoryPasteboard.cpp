// The in-memory pasteboard.
#include "TextInjectionKit/InMemoryPasteboard.hpp"

#include <utility>

namespace sayvelo {

// Keeps the items in memory behind one mutex and logs each snapshot, write and restore in call
// order. readString plays the target's fetch: it stops the source that the last writeString made,
// which wakes whoever waits on its token. readString and currentItems leave no trace in the log.
InMemoryPasteboard::InMemoryPasteboard(std::vector<PasteboardItemSnapshot> initialItems)
    : m_items(std::move(initialItems))
{
}

std::vector<PasteboardItemSnapshot> InMemoryPasteboard::snapshot()
{
    MutexLock lock(m_mutex);
    m_operations.push_back(Operation::snapshot());
    return m_items;
}

void InMemoryPasteboard::writeString(const std::string &text)
{
    MutexLock lock(m_mutex);
    m_operations.push_back(Operation::writeString(text));
    PasteboardItemSnapshot item;
    item.dataByType[kPlainTextType] = std::vector<std::uint8_t>(text.begin(), text.end());
    m_items = {std::move(item)};
    // A stop request can't be withdrawn, so each write needs a new source. Tokens taken before
    // this line still belong to the previous text.
    m_stringFetched = std::stop_source();
}

void InMemoryPasteboard::restore(const std::vector<PasteboardItemSnapshot> &items)
{
    MutexLock lock(m_mutex);
    // Logs only the number of items: restoring two gives restore(2), whatever they hold.
    m_operations.push_back(Operation::restore(static_cast<int>(items.size())));
    m_items = items;
}

std::stop_token InMemoryPasteboard::stringFetchedToken()
{
    MutexLock lock(m_mutex);
    return m_stringFetched.get_token();
}

std::optional<std::string> InMemoryPasteboard::readString()
{
    std::optional<std::string> text;
    std::stop_source fetched;
    {
        MutexLock lock(m_mutex);
        if (!m_items.empty()) {
            const auto &data = m_items.front().dataByType;
            if (auto it = data.find(kPlainTextType); it != data.end()) {
                text.emplace(it->second.begin(), it->second.end());
            }
        }
        // The copy shares its stop state with the tokens handed out. A read that finds no plain
        // text counts as a fetch too.
        fetched = m_stringFetched;
    }
    // Outside the lock: the request runs the wake-ups of whoever waits on the token.
    fetched.request_stop();
    return text;
}

std::vector<PasteboardItemSnapshot> InMemoryPasteboard::currentItems() const
{
    MutexLock lock(m_mutex);
    return m_items;
}

std::vector<InMemoryPasteboard::Operation> InMemoryPasteboard::operations() const
{
    MutexLock lock(m_mutex);
    return m_operations;
}

} // namespace sayvelo
