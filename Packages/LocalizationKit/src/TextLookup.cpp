// Resolution of the translation folders and the three-step lookup.
#include "LocalizationKit/TextLookup.hpp"

#include "LocalizationKit/L10n.hpp"
#include "LocalizationKit/PreferredLanguages.hpp"

namespace sayvelo {
namespace {

constexpr const char *kModuleBundleName = "LocalizationKit_LocalizationKit.bundle";

// Follows the link to the running program, so the result does not depend on where it was started;
// the working directory is used only when the link cannot be read.
std::filesystem::path executableFolder()
{
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path(error) : executable.parent_path();
}

} // namespace

TextLookup::TextLookup(Locations locations)
    : m_locations(std::move(locations)), m_log(Log::make("L10n"))
{
}

const TextLookup &TextLookup::shared()
{
    static const TextLookup lookup(standardLocations());
    return lookup;
}

// A program in /opt/x/bin looks in /opt/x/share/sayvelo; when that is no directory, the bundles
// are expected beside the program.
TextLookup::Locations TextLookup::standardLocations()
{
    const auto folder = executableFolder();
    std::error_code error;
    auto dataFolder = (folder / ".." / "share" / "sayvelo").lexically_normal();
    if (!std::filesystem::is_directory(dataFolder, error)) {
        dataFolder = folder;
    }
    return {dataFolder / kModuleBundleName, std::filesystem::path(SAYVELO_L10N_BUILD_BUNDLE),
            dataFolder / "translations", preferredLanguages(LocaleEnvironment::current())};
}

void TextLookup::resolve() const
{
    const auto &languages = m_locations.languages;
    m_module = TextBundle::open(m_locations.installedModuleBundle, languages, m_log);
    // Only a missing folder leads to the build tree. An installed folder without a table for these
    // languages still opens, as an empty bundle.
    if (!m_module) {
        m_module = TextBundle::open(m_locations.buildModuleBundle, languages, m_log);
    }
    if (!m_module) {
        m_log->warn("could not load resource bundle: from {} or {}",
                    m_locations.installedModuleBundle.string(),
                    m_locations.buildModuleBundle.string());
    }
    m_main = TextBundle::open(m_locations.mainBundle, languages, m_log);
}

std::string TextLookup::text(std::string_view key, std::string_view english) const
{
    // Folders are read at the first lookup, not at construction, and concurrent first callers wait
    // until both bundles are set. Later calls reuse them.
    std::call_once(m_resolved, [this] { resolve(); });
    const auto marker = L10n::missingTextMarker;
    if (m_module) {
        // The marker as fallback tells "no translation" apart from an empty one, which is returned
        // as it is.
        auto found = m_module->localizedString(key, marker);
        if (found != marker) {
            return found;
        }
    }
    if (m_main) {
        auto found = m_main->localizedString(key, marker);
        if (found != marker) {
            return found;
        }
    }
    return std::string(english);
}

} // namespace sayvelo
