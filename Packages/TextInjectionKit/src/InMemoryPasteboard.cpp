// The in-memory pasteboard.
#include "TextInjectionKit/InMemoryPasteboard.hpp"

#include <utility>

namespace sayvelo {

InMemoryPasteboard::InMemoryPasteboard(std::vector<PasteboardItemSnapshot> initialItems)
    : m_items(std::move(initialItems))
{
}

std::vector<PasteboardItemSnapshot> InMemoryPasteboard::snapshot()
{
    std::lock_guard lock(m_mutex);
    m_operations.push_back(Operation::snapshot());
    return m_items;
}

void InMemoryPasteboard::writeString(const std::string &text)
{
    std::lock_guard lock(m_mutex);
    m_operations.push_back(Operation::writeString(text));
    PasteboardItemSnapshot item;
    item.dataByType[kPlainTextType] = std::vector<std::uint8_t>(text.begin(), text.end());
    m_items = {std::move(item)};
    m_stringFetched = false;
}

void InMemoryPasteboard::restore(const std::vector<PasteboardItemSnapshot> &items)
{
    std::lock_guard lock(m_mutex);
    m_operations.push_back(Operation::restore(static_cast<int>(items.size())));
    m_items = items;
}

bool InMemoryPasteboard::waitForStringFetch(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_fetched.wait_for(lock, limit, [this] { return m_stringFetched; });
}

std::optional<std::string> InMemoryPasteboard::readString()
{
    std::optional<std::string> text;
    {
        std::lock_guard lock(m_mutex);
        if (!m_items.empty()) {
            const auto &data = m_items.front().dataByType;
            if (auto it = data.find(kPlainTextType); it != data.end()) {
                text.emplace(it->second.begin(), it->second.end());
            }
        }
        m_stringFetched = true;
    }
    m_fetched.notify_all();
    return text;
}

std::vector<PasteboardItemSnapshot> InMemoryPasteboard::currentItems() const
{
    std::lock_guard lock(m_mutex);
    return m_items;
}

std::vector<InMemoryPasteboard::Operation> InMemoryPasteboard::operations() const
{
    std::lock_guard lock(m_mutex);
    return m_operations;
}

} // namespace sayvelo
