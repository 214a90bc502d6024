// A pasteboard in memory that records what it is asked.
#pragma once

#include "TextInjectionKit/Pasteboard.hpp"

#include <Core/Assert.hpp>
#include <Core/Mutex.hpp>

#include <optional>
#include <stop_token>

namespace sayvelo {

/// Keeps its items in memory and logs each `snapshot`, `writeString` and `restore`. A test
/// plays the target application with `readString()`. Any thread; serialises internally. Owned
/// by a test or a `PasteService`.
class InMemoryPasteboard final : public Pasteboard {
public:
    /// One logged operation.
    struct Operation {
        enum class Kind { Snapshot, WriteString, Restore };
        Kind kind;
        std::string text;  // WriteString
        int itemCount = 0; // Restore

        static Operation snapshot() { return {Kind::Snapshot, {}, 0}; }
        static Operation writeString(std::string text)
        {
            return {Kind::WriteString, std::move(text), 0};
        }
        static Operation restore(int itemCount) { return {Kind::Restore, {}, itemCount}; }
        friend bool operator==(const Operation &, const Operation &) = default;
    };

    explicit InMemoryPasteboard(std::vector<PasteboardItemSnapshot> initialItems = {});

    std::vector<PasteboardItemSnapshot> snapshot() override;
    /// Replaces the items by one whose "text/plain" holds the UTF-8 bytes of `text`.
    void writeString(const std::string &text) override;
    void restore(const std::vector<PasteboardItemSnapshot> &items) override;
    std::stop_token stringFetchedToken() override;

    /// Reads the plain text as a target application would (not logged); marks what the last
    /// `writeString` put there as fetched. Nothing when the first item has no plain text.
    std::optional<std::string> readString();

    std::vector<PasteboardItemSnapshot> currentItems() const;
    std::vector<Operation> operations() const;

private:
    mutable Mutex m_mutex;
    std::vector<PasteboardItemSnapshot> m_items SAYVELO_GUARDED_BY(m_mutex);
    std::vector<Operation> m_operations SAYVELO_GUARDED_BY(m_mutex);
    std::stop_source m_stringFetched SAYVELO_GUARDED_BY(m_mutex); // one per written string
};

} // namespace sayvelo
