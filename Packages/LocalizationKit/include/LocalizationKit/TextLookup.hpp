// The lookup behind every L10n text: module translations, then the application's, then English.
#pragma once

#include "LocalizationKit/TextBundle.hpp"

#include <Core/Log.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sayvelo {

/// Finds the module's translation folder once (at the first read), then answers reads without
/// locking. Any thread; the one-time resolution is guarded, later reads only read. The shared
/// instance lives for the whole process.
class TextLookup {
public:
    struct Locations {
        /// The module's folder as installed: "LocalizationKit_LocalizationKit.bundle" in the
        /// application's data folder.
        std::filesystem::path installedModuleBundle;
        /// The same folder in the source tree the program was built from.
        std::filesystem::path buildModuleBundle;
        /// The application's own translation folder.
        std::filesystem::path mainBundle;
        std::vector<std::string> languages;
    };

    explicit TextLookup(Locations locations);

    /// The lookup every L10n text uses, over `standardLocations()`.
    static const TextLookup &shared();

    /// The application's data folder is "../share/sayvelo" beside the executable's folder, or
    /// the executable's folder when that does not exist; languages from the environment.
    static Locations standardLocations();

    /// The module's translation of `key`, else the application's, else `english`. When neither
    /// module folder exists, the first read logs "could not load resource bundle: from <first>
    /// or <second>" once, and the module is never looked for again.
    std::string text(std::string_view key, std::string_view english) const;

private:
    void resolve() const;

    const Locations m_locations;
    const Logger m_log;
    mutable std::once_flag m_resolved;
    mutable std::optional<TextBundle> m_module;
    mutable std::optional<TextBundle> m_main;
};

} // namespace sayvelo
