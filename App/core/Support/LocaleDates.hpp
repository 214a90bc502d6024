// Dates and times as the user's locale writes them, in the user's time zone.
#pragma once

#include <Core/AppClock.hpp>

#include <string>
#include <string_view>

namespace sayvelo {

/// The locale and time zone dates are shown in; empty names mean the user's own (the process's
/// default locale and time zone). Tests name fixed ones so their texts do not depend on the
/// machine. Plain value; any thread.
struct LocaleSettings {
    /// An ICU locale name such as "en_US".
    std::string locale;
    /// An Olson time zone name such as "Europe/Berlin".
    std::string timeZone;
};

/// `when` written with a skeleton of date fields ("MMMdjmm": abbreviated month, day, the
/// locale's hour with its AM/PM marker where it uses one, minutes); the locale orders and
/// punctuates the fields. Empty when the skeleton cannot be used. Any thread.
std::string formatDateSkeleton(Instant when, std::string_view skeleton,
                               const LocaleSettings &settings = {});

/// `when` written with a fixed pattern ("MMM d, EEEE") in the locale's names. Any thread.
std::string formatDatePattern(Instant when, std::string_view pattern,
                              const LocaleSettings &settings = {});

/// `when` relative to `now` in words with wide units, named where the locale has a name
/// ("yesterday", "3 hours ago", "in 5 minutes", "now"). The unit is the largest calendar unit
/// (year, month, week, day, hour, minute, second) in which the two moments differ. Any thread.
std::string relativeDateText(Instant when, Instant now, const LocaleSettings &settings = {});

/// The first moment of the calendar day that holds `when`. Any thread.
Instant startOfDay(Instant when, const LocaleSettings &settings = {});

/// The hour of the day (0 to 23) at `when`. Any thread.
int hourOfDay(Instant when, const LocaleSettings &settings = {});

} // namespace sayvelo
