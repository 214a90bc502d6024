// Date text forms, written by hand so they never depend on the process's locale or time zone.
#include "PersistenceKit/DateCodec.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdint>

namespace sayvelo::DateCodec {
namespace {

using namespace std::chrono;

/// A cursor over the text being parsed; every reader returns false on a mismatch.
struct Cursor {
    // Reads go forward from `pos` and nothing rewinds it, so a caller that gets false gives up on
    // the whole text instead of trying another form from the same place.
    std::string_view text;
    std::size_t pos = 0;

    bool atEnd() const { return pos == text.size(); }
    bool peek(char c) const { return pos < text.size() && text[pos] == c; }
    bool take(char c)
    {
        if (!peek(c)) {
            return false;
        }
        ++pos;
        return true;
    }
    // Reads exactly `count` ASCII digits. A failure part way leaves `pos` behind the digits
    // already read and a partial number in `value`; with a count of 1 a failure consumes nothing,
    // which the fraction loop in `parse` relies on.
    bool digits(int count, int &value)
    {
        value = 0;
        for (int i = 0; i < count; ++i) {
            if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') {
                return false;
            }
            value = value * 10 + (text[pos++] - '0');
        }
        return true;
    }
};

struct Fields {
    // Parts missing from the text stay zero, so a bare date means midnight UTC.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    int offsetMinutes = 0;
};

// Turns local fields into UTC by subtracting the offset: 12:00 with +02:00 becomes 10:00.
std::optional<Instant> toInstant(const Fields &f)
{
    const year_month_day date{year{f.year}, month{static_cast<unsigned>(f.month)},
                              day{static_cast<unsigned>(f.day)}};
    // `ok()` refuses dates the calendar lacks, such as 2023-02-29. Hour 24 and second 60 are
    // refused too.
    if (!date.ok() || f.hour > 23 || f.minute > 59 || f.second > 59) {
        return std::nullopt;
    }
    // Milliseconds hold every year the forms can write; an instant's finer clock does not, so a
    // date it cannot hold is refused rather than wrapped around.
    const sys_time<milliseconds> utc = sys_days{date} + hours{f.hour} + minutes{f.minute} +
                                       seconds{f.second} + milliseconds{f.millisecond} -
                                       minutes{f.offsetMinutes};
    // The limits are rounded inwards, so any millisecond value that passes the check also fits
    // once it is cast to the finer clock.
    constexpr auto kEarliest = ceil<milliseconds>(Instant::min());
    constexpr auto kLatest = floor<milliseconds>(Instant::max());
    if (utc < kEarliest || utc > kLatest) {
        return std::nullopt;
    }
    return time_point_cast<Instant::duration>(utc);
}

bool readDate(Cursor &c, Fields &f)
{
    return c.digits(4, f.year) && c.take('-') && c.digits(2, f.month) && c.take('-') &&
           c.digits(2, f.day);
}

/// "Z" or "+HH:MM" / "-HH:MM".
bool readZone(Cursor &c, Fields &f)
{
    // The offset keeps its default of zero.
    if (c.take('Z')) {
        return true;
    }
    int sign = 0;
    if (c.take('+')) {
        sign = 1;
    } else if (c.take('-')) {
        sign = -1;
    } else {
        return false;
    }
    int h = 0, m = 0;
    if (!c.digits(2, h) || !c.take(':') || !c.digits(2, m) || h > 23 || m > 59) {
        return false;
    }
    // "-05:30" gives -(5 * 60 + 30) = -330, and subtracting that moves the time 330 minutes later.
    f.offsetMinutes = sign * (h * 60 + m);
    return true;
}

} // namespace

Instant truncatedToMilliseconds(Instant instant)
{
    // `floor` goes towards the past on both sides of 1970, whereas a plain cast would go towards
    // zero. `format` rounds the same way, so truncating first does not change its text.
    return time_point_cast<Instant::duration>(floor<milliseconds>(instant));
}

std::string format(Instant instant)
{
    const auto ms = floor<milliseconds>(instant);
    // Flooring to the day keeps the time of day from going negative before 1970: one millisecond
    // before the epoch is 1969-12-31 23:59:59.999.
    const auto dayStart = floor<days>(ms);
    const year_month_day date{dayStart};
    const hh_mm_ss time{ms - dayStart};
    // Zero-padded fields, largest unit first, make text order equal time order for four-digit
    // years.
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       time.hours().count(), time.minutes().count(), time.seconds().count(),
                       time.subseconds().count());
}

// Takes a date alone, or a date and HH:MM with optional seconds, fraction and zone; without a zone
// the time is read as UTC.
std::optional<Instant> parse(std::string_view text)
{
    Cursor c{text};
    Fields f;
    if (!readDate(c, f)) {
        return std::nullopt;
    }
    if (c.take(' ') || c.take('T')) {
        if (!c.digits(2, f.hour) || !c.take(':') || !c.digits(2, f.minute)) {
            return std::nullopt;
        }
        if (c.take(':')) {
            if (!c.digits(2, f.second)) {
                return std::nullopt;
            }
            if (c.take('.')) {
                int digitCount = 0;
                int digit = 0;
                // Digits after the third are read but dropped, so ".123456" gives 123 with no
                // rounding.
                while (!c.atEnd() && c.digits(1, digit)) {
                    if (digitCount < 3) {
                        f.millisecond = f.millisecond * 10 + digit;
                    }
                    ++digitCount;
                }
                if (digitCount == 0) {
                    return std::nullopt;
                }
                // Scales a short fraction up to milliseconds: ".5" is read as 5, then multiplied
                // by ten twice to give 500.
                for (int i = digitCount; i < 3; ++i) {
                    f.millisecond *= 10;
                }
            }
        }
        // A zone is read only after a time; a date followed directly by "Z" fails the check for
        // leftover text below.
        if (!c.atEnd() && !readZone(c, f)) {
            return std::nullopt;
        }
    }
    if (!c.atEnd()) {
        return std::nullopt;
    }
    return toInstant(f);
}

std::optional<Instant> fromUnixSeconds(double secondsSinceEpoch)
{
    // Beyond about ±292 years the nanosecond clock overflows.
    constexpr double kLimit = 9.0e9;
    // This check must come before the cast to an integer, which is undefined for NaN, infinity and
    // values out of range.
    if (!std::isfinite(secondsSinceEpoch) || std::fabs(secondsSinceEpoch) > kLimit) {
        return std::nullopt;
    }
    // Rounds towards the past like the functions above: -0.0005 seconds is -0.5 ms and becomes -1
    // ms.
    const auto ms = static_cast<std::int64_t>(std::floor(secondsSinceEpoch * 1000.0));
    return Instant{time_point_cast<Instant::duration>(sys_time<milliseconds>{milliseconds{ms}})};
}

std::string formatInternet(Instant instant)
{
    // The fraction of a second is dropped, so a round trip through this form keeps whole seconds
    // only.
    const auto s = floor<seconds>(instant);
    const auto dayStart = floor<days>(s);
    const year_month_day date{dayStart};
    const hh_mm_ss time{s - dayStart};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       time.hours().count(), time.minutes().count(), time.seconds().count());
}

std::optional<Instant> parseInternet(std::string_view text)
{
    Cursor c{text};
    Fields f;
    // Stricter than `parse`: "T", seconds and a zone are required, and a fraction is refused
    // because `readZone` meets the dot.
    if (!readDate(c, f) || !c.take('T') || !c.digits(2, f.hour) || !c.take(':') ||
        !c.digits(2, f.minute) || !c.take(':') || !c.digits(2, f.second) || !readZone(c, f) ||
        !c.atEnd()) {
        return std::nullopt;
    }
    return toInstant(f);
}

} // namespace sayvelo::DateCodec
