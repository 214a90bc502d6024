// A folder of translation tables, one JSON file per language, standing in for a resource bundle.
#pragma once

#include <Core/Log.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sayvelo {

/// The translations of one folder: "<folder>/<language>.json" holds a JSON object from text key
/// to translated text. Loaded once when opened and only read afterwards. Any thread.
class TextBundle {
public:
    /// Loads the tables of `languages` (best first; a better language's entry wins). Nothing
    /// when `folder` is not a directory. A missing table is skipped quietly; an unreadable or
    /// malformed table (anything but a regular file of at most 4 MiB holding a JSON object; a
    /// pipe is never waited on), an entry that is not a string, and a translation whose
    /// placeholders differ from its English text are skipped and logged once, here.
    static std::optional<TextBundle> open(const std::filesystem::path &folder,
                                          const std::vector<std::string> &languages,
                                          const Logger &log);

    /// The translation of `key`, or `value` when there is none.
    std::string localizedString(std::string_view key, std::string_view value) const;

    const std::filesystem::path &path() const { return m_folder; }

private:
    explicit TextBundle(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    std::filesystem::path m_folder;
    std::unordered_map<std::string, std::string> m_strings;
};

} // namespace sayvelo
