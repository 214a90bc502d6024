// The interface of the system pasteboard (the X CLIPBOARD selection).
#pragma once

#include "TextInjectionKit/PasteboardItemSnapshot.hpp"

#include <stop_token>
#include <string>
#include <vector>

namespace sayvelo {

/// The pasteboard the paste service saves, writes and restores. None of the operations reports
/// a failure. Implementations say where they may be used; owned by the `PasteService`.
class Pasteboard {
public:
    /// The MIME type of plain text written by `writeString`.
    static constexpr const char *kPlainTextType = "text/plain";

    virtual ~Pasteboard() = default;

    /// The items of the current content, each with every format that yields data.
    virtual std::vector<PasteboardItemSnapshot> snapshot() = 0;
    /// Replaces the whole content by `text` as plain text.
    virtual void writeString(const std::string &text) = 0;
    /// `snapshot()`, then `writeString(text)`; returns the snapshot. One step for a pasteboard
    /// that must reach another thread for each operation.
    virtual std::vector<PasteboardItemSnapshot> replaceWithString(const std::string &text)
    {
        auto saved = snapshot();
        writeString(text);
        return saved;
    }
    /// Replaces the whole content by `items` (an empty list empties the pasteboard).
    virtual void restore(const std::vector<PasteboardItemSnapshot> &items) = 0;
    /// A token whose stop is requested once another application has read what the last
    /// `writeString` put there (already requested when it has), so a wait on the clock can end
    /// early. Any thread.
    virtual std::stop_token stringFetchedToken() = 0;
};

} // namespace sayvelo
