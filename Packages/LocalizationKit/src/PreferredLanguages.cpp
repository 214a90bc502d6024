// Locale names from the environment, turned into translation table names.
#include "LocalizationKit/PreferredLanguages.hpp"

#include <algorithm>
#include <cstdlib>

namespace sayvelo {
namespace {

// The view points into the environment's own storage, so it holds only until that variable
// changes. Unset and empty variables both give an empty view.
std::string_view variable(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr ? std::string_view(value) : std::string_view();
}

// TextBundle::open appends ".json" to these names to form a file path, so separators and dots must
// not get through.
bool isTableName(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

// Cutting at the first "." or "@" comes before the checks, so "C.UTF-8" is dropped as "C", and
// "pt_BR.UTF-8@latin" adds "pt_BR", then "pt".
void addLocale(std::string_view locale, std::vector<std::string> &out)
{
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale == "C" || locale == "POSIX" || !isTableName(locale)) {
        return;
    }
    const auto addOnce = [&](std::string_view name) {
        if (std::find(out.begin(), out.end(), name) == out.end()) {
            out.emplace_back(name);
        }
    };
    addOnce(locale);
    const auto territory = locale.find('_');
    if (territory != std::string_view::npos && territory > 0) {
        addOnce(locale.substr(0, territory));
    }
}

} // namespace

LocaleEnvironment LocaleEnvironment::current()
{
    return {variable("LANGUAGE"), variable("LC_ALL"), variable("LC_MESSAGES"), variable("LANG")};
}

std::vector<std::string> preferredLanguages(const LocaleEnvironment &environment)
{
    std::vector<std::string> languages;
    for (const auto value :
         {environment.language, environment.lcAll, environment.lcMessages, environment.lang}) {
        if (value.empty()) {
            continue;
        }
        std::size_t start = 0;
        // A trailing ":" leaves `start` equal to the size; that last, empty entry is still cut
        // out, and addLocale drops it.
        while (start <= value.size()) {
            const auto end = std::min(value.find(':', start), value.size());
            addLocale(value.substr(start, end - start), languages);
            start = end + 1;
        }
        // The first set variable decides even when it adds nothing: LC_ALL=C with LANG=de_DE gives
        // an empty list.
        break;
    }
    return languages;
}

} // namespace sayvelo
