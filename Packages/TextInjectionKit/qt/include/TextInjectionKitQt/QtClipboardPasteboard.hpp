// The system clipboard (X CLIPBOARD selection) as the paste service's pasteboard, through Qt.
#pragma once

#include <TextInjectionKit/Pasteboard.hpp>

#include <cstdint>
#include <memory>

namespace sayvelo {

/// Saves, writes and restores the clipboard through `QClipboard`. QClipboard belongs to the GUI
/// thread, and the clipboard owner must keep answering the target's requests during a paste,
/// so an operation called from another thread is handed to the GUI thread and the caller waits
/// for it; the GUI thread never waits for the caller. Sees the target fetch the written text
/// through the clipboard data's own `retrieveData`. Needs a running QGuiApplication. Any
/// thread (the paste service's worker; the GUI thread for a staged paste); owned by the
/// `PasteService`.
class QtClipboardPasteboard final : public Pasteboard {
public:
    QtClipboardPasteboard();
    ~QtClipboardPasteboard() override;

    /// One item holding every format the clipboard offers that yields data; none when empty.
    std::vector<PasteboardItemSnapshot> snapshot() override;
    void writeString(const std::string &text) override;
    /// The snapshot and the write in one visit to the GUI thread.
    std::vector<PasteboardItemSnapshot> replaceWithString(const std::string &text) override;
    /// Offers the formats of every item as the one clipboard content; empties it for none.
    void restore(const std::vector<PasteboardItemSnapshot> &items) override;
    std::stop_token stringFetchedToken() override;

    /// Shared with the clipboard data the adapter writes, which may outlive the adapter.
    struct FetchState;

private:
    // Each on the GUI thread.
    static std::vector<PasteboardItemSnapshot> takeSnapshot();
    void write(const std::string &text, std::uint64_t generation);
    std::uint64_t nextWriteGeneration();

    std::shared_ptr<FetchState> m_fetch;
};

} // namespace sayvelo
