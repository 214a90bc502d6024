// Editing the custom dictionary and keeping the screen true to what is stored.
#include "Workspace/DictionaryModel.hpp"

#include <Core/UnicodeText.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsError.hpp>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <exception>
#include <utility>

namespace sayvelo {

namespace {

// What a write left behind: the failure, if any, and then the list the store holds.
struct WriteOutcome {
    // Empty means the store took the list; `stored` is then left empty too and must not be read as
    // the dictionary.
    std::optional<std::string> error;
    std::vector<std::string> stored;
};

} // namespace

DictionaryModel::DictionaryModel(SettingsStore &settings, SettingsWorker &worker)
    : SettingsPaneModel(settings, worker)
{
}

void DictionaryModel::setDraft(std::string draft)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Setting the same text again notifies nobody, so a change handler that writes the draft back
    // does not loop.
    if (draft == m_draft) {
        return;
    }
    m_draft = std::move(draft);
    notifyChanged();
}

bool DictionaryModel::canAdd() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    return !trimmedSpacesAndTabs(m_draft).empty();
}

void DictionaryModel::load()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    loadFromStore(
        [](SettingsStore &settings) { return settings.get(SettingKeys::customDictionary()); },
        [this](std::vector<std::string> stored) {
            m_entries = std::move(stored);
            notifyChanged();
        });
}

void DictionaryModel::add()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    auto word = trimmedSpacesAndTabs(m_draft);
    if (word.empty()) {
        return;
    }
    // The trimmed draft is compared with each entry as stored; entries are not trimmed here.
    for (const auto &entry : m_entries) {
        if (equalsIgnoringCase(entry, word)) {
            m_draft.clear();
            notifyChanged();
            return;
        }
    }
    // The list changes on screen first. write() copies `m_entries`, so it has to come after the
    // change.
    m_entries.push_back(std::move(word));
    m_draft.clear();
    notifyChanged();
    write();
}

void DictionaryModel::remove(std::ptrdiff_t index)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // With three entries, 0 to 2 pass; -1 and 3 are ignored.
    if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size()) {
        return;
    }
    m_entries.erase(m_entries.begin() + index);
    notifyChanged();
    write();
}

void DictionaryModel::write()
{
    // The number tells this write's outcome whether it is still the newest. If write 1 fails while
    // write 2 is pending, the error is shown but the list keeps the user's later edit.
    const unsigned generation = ++m_writes;
    // The list is captured by value, so edits made while this write is waiting cannot change what
    // it stores.
    m_worker.run(
        [&settings = m_settings, list = m_entries]() -> WriteOutcome {
            WriteOutcome outcome;
            try {
                settings.set(SettingKeys::customDictionary(), list);
                return outcome;
            } catch (const SettingsError &error) {
                outcome.error = error.userMessage();
            } catch (const std::exception &error) {
                outcome.error = error.what();
            } catch (...) {
                outcome.error = "unknown error";
            }
            // Reached only after a failure: reads back what the store really holds, for the screen
            // to return to.
            outcome.stored = settings.get(SettingKeys::customDictionary());
            return outcome;
        },
        token(),
        [this, generation](WriteOutcome outcome) {
            if (!outcome.error) {
                // A success that is no longer the newest leaves an earlier error standing; the
                // write after it decides. Without an error there is nothing to change on screen,
                // hence no notification.
                if (generation == m_writes && m_writeError) {
                    m_writeError.reset();
                    notifyChanged();
                }
                return;
            }
            m_writeError = std::move(outcome.error);
            // A later change is still being written; its own outcome settles the screen.
            if (generation == m_writes) {
                m_entries = std::move(outcome.stored);
            }
            notifyChanged();
        });
}

std::size_t DictionaryModel::budgetOf(const std::vector<std::string> &entries)
{
    std::string joined;
    for (const auto &entry : entries) {
        const auto word = trimmedSpacesAndTabs(entry);
        if (word.empty()) {
            continue;
        }
        // Testing the joined text, not the position, keeps skipped entries from leaving stray
        // separators: "a", " ", "b" gives "a, b", which counts as 4.
        if (!joined.empty()) {
            joined += ", ";
        }
        joined += word;
    }
    return unicode::graphemeCount(joined);
}

std::string DictionaryModel::trimmedSpacesAndTabs(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    // Both positions are inclusive, hence the + 1: for " ab\t" they are 1 and 2, giving length 2.
    return std::string(text.substr(first, last - first + 1));
}

bool DictionaryModel::equalsIgnoringCase(std::string_view a, std::string_view b)
{
    const auto left = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), a.size()));
    const auto right = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), b.size()));
    // Full case folding can change the length, so "Straße" equals "STRASSE". Nothing is
    // normalized, so a precomposed "é" differs from "e" with a combining accent.
    return left.caseCompare(right, U_FOLD_CASE_DEFAULT) == 0;
}

} // namespace sayvelo
