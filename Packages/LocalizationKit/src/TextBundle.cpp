// Loading translation tables, and refusing translations that would break their format text.
#include "LocalizationKit/TextBundle.hpp"

#include "LocalizationKit/L10n.hpp"
#include "Placeholders.hpp"

#include <Core/LeftFile.hpp>

#include <nlohmann/json.hpp>

namespace sayvelo {
namespace {

// Tables are a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxTableBytes = 4 * 1024 * 1024;

std::optional<nlohmann::json> readTable(const std::filesystem::path &file, const Logger &log)
{
    // Read through one descriptor: a pipe put in the table's place after a check would hold
    // the first text lookup, on the main thread, waiting for a writer.
    const auto read = readLeftFile(file, kMaxTableBytes, FileLinks::Follow);
    switch (read.kind) {
    case LeftFile::Kind::Absent:
        return std::nullopt;
    case LeftFile::Kind::Unusable:
        log->warn("l10n.tableUnreadable path={} reason=\"{}\"", file.string(), read.reason);
        return std::nullopt;
    case LeftFile::Kind::Read:
        break;
    }
    auto table = nlohmann::json::parse(read.text, nullptr, false);
    if (table.is_discarded() || !table.is_object()) {
        log->warn("l10n.tableUnreadable path={} reason=notAJsonObject", file.string());
        return std::nullopt;
    }
    return table;
}

bool placeholdersMatch(std::string_view key, const std::string &translation)
{
    const auto *entry = L10n::findText(key);
    if (entry == nullptr) {
        // Not a text of ours: never looked up, so nothing to protect.
        return true;
    }
    const auto expected = l10n::placeholderSignature(entry->english);
    const auto found = l10n::placeholderSignature(translation);
    return expected && found && *expected == *found;
}

} // namespace

std::optional<TextBundle> TextBundle::open(const std::filesystem::path &folder,
                                           const std::vector<std::string> &languages,
                                           const Logger &log)
{
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        return std::nullopt;
    }
    TextBundle bundle(folder);
    for (const auto &language : languages) {
        const auto file = folder / (language + ".json");
        const auto table = readTable(file, log);
        if (!table) {
            continue;
        }
        for (const auto &[key, value] : table->items()) {
            if (!value.is_string()) {
                log->warn("l10n.translationRejected language={} key={} reason=notAString", language,
                          key);
                continue;
            }
            const auto &translation = value.get_ref<const std::string &>();
            if (!placeholdersMatch(key, translation)) {
                log->warn("l10n.translationRejected language={} key={} reason=placeholders",
                          language, key);
                continue;
            }
            bundle.m_strings.emplace(key, translation);
        }
    }
    return bundle;
}

std::string TextBundle::localizedString(std::string_view key, std::string_view value) const
{
    const auto found = m_strings.find(std::string(key));
    return found != m_strings.end() ? found->second : std::string(value);
}

} // namespace sayvelo
