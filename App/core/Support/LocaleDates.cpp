// ICU calendars and formatters behind the application's date texts.
#include "Support/LocaleDates.hpp"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <memory>

namespace sayvelo {
namespace {

// Turns moments into localised date texts and calendar values through ICU. Every call builds its
// own calendar or formatter from the LocaleSettings, where an empty locale or zone name selects
// ICU's default. The two absolute formats meet in formatWith(), while the relative text, the start
// of day and the hour begin with calendarAt(). ICU failures surface as plain values: an empty
// text, the unchanged moment or hour 0.
icu::Locale localeOf(const LocaleSettings &settings)
{
    return settings.locale.empty() ? icu::Locale::getDefault()
                                   : icu::Locale::createFromName(settings.locale.c_str());
}

// The caller owns the returned zone; both callers hand it straight to an ICU call that adopts it.
// For an unknown name ICU supplies a zone that behaves like GMT, not null.
icu::TimeZone *timeZoneOf(const LocaleSettings &settings)
{
    return settings.timeZone.empty()
               ? icu::TimeZone::createDefault()
               : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(settings.timeZone));
}

// UDate counts milliseconds since the epoch as a double. The cast cuts toward zero, so 1999.6 ms
// becomes 1999.
UDate toUDate(Instant when)
{
    return static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count());
}

Instant fromUDate(UDate date)
{
    return Instant(std::chrono::milliseconds(static_cast<long long>(date)));
}

std::unique_ptr<icu::Calendar> calendarAt(Instant when, const LocaleSettings &settings)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(timeZoneOf(settings), localeOf(settings), status));
    // Has to come before setTime(), since there may be no calendar to call after a failure.
    if (U_FAILURE(status)) {
        return nullptr;
    }
    calendar->setTime(toUDate(when), status);
    return U_SUCCESS(status) ? std::move(calendar) : nullptr;
}

std::string formatWith(icu::SimpleDateFormat &format, Instant when, const LocaleSettings &settings)
{
    // The format takes ownership of the zone. Without this step it would print in ICU's default
    // zone and ignore the settings.
    format.adoptTimeZone(timeZoneOf(settings));
    icu::UnicodeString text;
    format.format(toUDate(when), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

// A skeleton names the wanted fields but not their order, which the locale decides: "yMMMd" puts
// the month first in US English and the day first in German.
std::string formatDateSkeleton(Instant when, std::string_view skeleton,
                               const LocaleSettings &settings)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto locale = localeOf(settings);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) {
        return {};
    }
    const auto pattern = generator->getBestPattern(
        icu::UnicodeString::fromUTF8(icu::StringPiece(skeleton.data(),
                                                      static_cast<int32_t>(skeleton.size()))),
        status);
    icu::SimpleDateFormat format(pattern, locale, status);
    // One check covers both steps above, because ICU calls given a failed status do nothing and
    // leave it set.
    if (U_FAILURE(status)) {
        return {};
    }
    return formatWith(format, when, settings);
}

// Here the order and punctuation are the caller's: "dd/MM" stays day first in every locale, and
// the locale only supplies names and digits.
std::string formatDatePattern(Instant when, std::string_view pattern,
                              const LocaleSettings &settings)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(
        icu::UnicodeString::fromUTF8(
            icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        localeOf(settings), status);
    if (U_FAILURE(status)) {
        return {};
    }
    return formatWith(format, when, settings);
}

std::string relativeDateText(Instant when, Instant now, const LocaleSettings &settings)
{
    // The calendar starts at now, so past moments give negative differences and future ones
    // positive.
    auto calendar = calendarAt(now, settings);
    if (!calendar) {
        return {};
    }
    struct Step {
        UCalendarDateFields field;
        URelativeDateTimeUnit unit;
    };
    static constexpr Step kSteps[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},         {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},  {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    };
    UErrorCode status = U_ZERO_ERROR;
    const UDate target = toUDate(when);
    // Walks from the largest unit down, as a calendar's component difference does: the first
    // unit in which the moments differ by a whole amount names the distance.
    double offset = 0;
    // If no step differs, the moments are less than a second apart and the formatter gets 0
    // seconds, "now" in English.
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const auto &step : kSteps) {
        // Counts whole units and moves the calendar forward by that count, so later steps still
        // measure from now only because the loop stops at the first non-zero result. For a moment
        // 50 hours ago, year, month and week give 0 and the day gives -2: "2 days ago", with the
        // other 2 hours dropped.
        const int32_t difference = calendar->fieldDifference(target, step.field, status);
        if (U_FAILURE(status)) {
            return {};
        }
        if (difference != 0) {
            offset = difference;
            unit = step.unit;
            break;
        }
    }
    icu::RelativeDateTimeFormatter formatter(localeOf(settings), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) {
        return {};
    }
    icu::UnicodeString text;
    // Prefers words to numbers where the locale has them, so -1 day reads "yesterday" in English.
    formatter.format(offset, unit, text, status);
    if (U_FAILURE(status)) {
        return {};
    }
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The day is that of the settings' zone: at +02:00, 23:30 UTC on 1 May is already 01:30 on 2 May,
// so the result is 22:00 UTC on 1 May.
Instant startOfDay(Instant when, const LocaleSettings &settings)
{
    auto calendar = calendarAt(when, settings);
    if (!calendar) {
        return when;
    }
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    // Without this, 09:30:15.250 would become 00:00:00.250.
    calendar->set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    // The set() calls only record fields; the moment is computed here, so this is where a failure
    // shows.
    const UDate start = calendar->getTime(status);
    return U_SUCCESS(status) ? fromUDate(start) : when;
}

// Ranges from 0 to 23 in the settings' zone; 0 means either the hour after midnight or an ICU
// failure.
int hourOfDay(Instant when, const LocaleSettings &settings)
{
    auto calendar = calendarAt(when, settings);
    if (!calendar) {
        return 0;
    }
    UErrorCode status = U_ZERO_ERROR;
    const int32_t hour = calendar->get(UCAL_HOUR_OF_DAY, status);
    return U_SUCCESS(status) ? hour : 0;
}

} // namespace sayvelo
