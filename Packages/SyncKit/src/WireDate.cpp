// Wire dates, built on the database's date codec so both sides round the same way.
#include "WireDate.hpp"

#include <PersistenceKit/DateCodec.hpp>

#include <chrono>
#include <cstddef>

namespace sayvelo::wire {

std::string formatDate(Instant instant)
{
    // The database form differs only in the separator and the zone letter.
    std::string text = DateCodec::format(instant);
    text[10] = 'T';
    text += 'Z';
    return text;
}

std::optional<Instant> parseDate(std::string_view text)
{
    constexpr std::size_t kFractionStart = 19; // after "yyyy-MM-ddTHH:mm:ss"
    if (text.size() <= kFractionStart || text[kFractionStart] != '.') {
        return DateCodec::parseInternet(text);
    }
    std::size_t end = kFractionStart + 1;
    int milliseconds = 0;
    int digits = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        if (digits < 3) {
            milliseconds = milliseconds * 10 + (text[end] - '0');
        }
        ++digits;
        ++end;
    }
    if (digits == 0) {
        return std::nullopt;
    }
    for (int i = digits; i < 3; ++i) {
        milliseconds *= 10;
    }
    std::string whole(text.substr(0, kFractionStart));
    whole += text.substr(end);
    const auto instant = DateCodec::parseInternet(whole);
    // The whole second may be the last one an instant holds while its fraction is not.
    if (!instant || *instant > Instant::max() - std::chrono::milliseconds(milliseconds)) {
        return std::nullopt;
    }
    return *instant + std::chrono::milliseconds(milliseconds);
}

} // namespace sayvelo::wire
