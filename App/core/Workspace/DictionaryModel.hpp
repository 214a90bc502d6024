// The custom dictionary as the user edits it: entries, the draft and the prompt budget.
#pragma once

#include "Settings/SettingsPaneModel.hpp"

#include <Core/Assert.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sayvelo {

/// The words and phrases the speech engine should recognise, shown in stored order. The list is
/// read from the settings worker each time the page is shown and written there whole after
/// every change. A write that fails is reported through `writeError()` and the list goes back
/// to what is stored, so the screen never shows words the next dictation will not use.
/// Main thread only; owned by the page.
class DictionaryModel final : public SettingsPaneModel {
public:
    /// The length, in user-perceived characters, the recognition prompt keeps.
    static constexpr std::size_t characterBudget = 800;

    DictionaryModel(SettingsStore &settings, SettingsWorker &worker);

    const std::vector<std::string> &entries() const { return m_entries; }

    const std::string &draft() const { return m_draft; }
    void setDraft(std::string draft);
    /// Whether the draft holds anything besides spaces and tabs.
    bool canAdd() const;

    /// Characters the list takes in the prompt: entries trimmed of spaces and tabs, empty ones
    /// dropped, joined with ", ".
    std::size_t budget() const { return budgetOf(m_entries); }
    bool isOverBudget() const { return budget() > characterBudget; }

    /// Why the last write failed, until a later write or load succeeds.
    const std::optional<std::string> &writeError() const { return m_writeError; }

    /// Reads the stored list; the draft is left as it is.
    void load();
    /// Appends the trimmed draft unless it is empty (the draft stays) or already listed
    /// ignoring case (the draft is cleared, nothing is written).
    void add();
    /// Removes the entry at `index`; an index outside the list does nothing.
    void remove(std::ptrdiff_t index);

    static std::size_t budgetOf(const std::vector<std::string> &entries);
    /// `text` without spaces and tabs at either end; line breaks stay.
    static std::string trimmedSpacesAndTabs(std::string_view text);
    /// Whether `a` and `b` are the same text under Unicode case folding.
    static bool equalsIgnoringCase(std::string_view a, std::string_view b);

private:
    void write();

    std::vector<std::string> m_entries;
    std::string m_draft;
    std::optional<std::string> m_writeError;
    // Counts writes, so a failure is only undone on screen when no later change is on its way.
    unsigned m_writes = 0;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
};

} // namespace sayvelo
