// Pasting the dictated text at the cursor, as the dictation pipeline uses it.
#pragma once

#include <string>

namespace sayvelo {

class PasteService;

/// Pastes a text into the focused application. Blocks while it pastes: any thread but the main
/// one. Owned by the composition root.
class DictationPaster {
public:
    virtual ~DictationPaster() = default;
    /// Throws `TextInjectionError` (or the paster's own error) when the paste fails.
    virtual void paste(const std::string &text) = 0;
    /// On the main thread, right before `paste(text)`: does there what the paste would have to
    /// visit the main thread for (the clipboard), so the paste need not wait for it. Never
    /// throws; nothing to do by default.
    virtual void stage(const std::string &text) { (void)text; }
};

/// The application's paste service. Any thread but the GUI thread; borrows the service.
class PasteServiceDictationPaster final : public DictationPaster {
public:
    explicit PasteServiceDictationPaster(PasteService &service) : m_service(service) {}
    void paste(const std::string &text) override;
    void stage(const std::string &text) override;

private:
    PasteService &m_service;
};

} // namespace sayvelo
