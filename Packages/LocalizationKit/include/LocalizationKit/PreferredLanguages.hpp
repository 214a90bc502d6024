// The user's languages, from the environment variables gettext reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sayvelo {

/// The values of LANGUAGE, LC_ALL, LC_MESSAGES and LANG (empty when unset).
struct LocaleEnvironment {
    std::string_view language;
    std::string_view lcAll;
    std::string_view lcMessages;
    std::string_view lang;

    /// The current process environment.
    static LocaleEnvironment current();
};

/// Table names to try, best first: the first non-empty variable in the order LANGUAGE, LC_ALL,
/// LC_MESSAGES, LANG decides; LANGUAGE may list several languages separated by ":". Each
/// locale name loses its codeset and modifier ("de_DE.UTF-8@euro" gives "de_DE", then "de").
/// "C" and "POSIX" mean no translation. Names that are not plain letters, digits and "_" are
/// dropped, so a language can never name a path.
std::vector<std::string> preferredLanguages(const LocaleEnvironment &environment);

} // namespace sayvelo
