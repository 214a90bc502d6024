// 128-bit universally unique identifiers (random version 4) and their text form.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

/// A UUID value. Plain value; any thread.
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    /// The nil UUID (all zero).
    Uuid() = default;
    explicit Uuid(const Bytes &bytes) : m_bytes(bytes) {}

    /// A new random (version 4, variant 1) UUID from the system's secure random source.
    static Uuid random();
    /// Parses the 8-4-4-4-12 hexadecimal form in either letter case; anything else gives none.
    static std::optional<Uuid> parse(std::string_view text);

    const Bytes &bytes() const { return m_bytes; }
    /// The 36-character form with upper-case letters.
    std::string uppercaseString() const;
    /// The 36-character form with lower-case letters (the identifiers of stored records).
    std::string lowercaseString() const;

    friend bool operator==(const Uuid &, const Uuid &) = default;
    friend auto operator<=>(const Uuid &, const Uuid &) = default;

private:
    Bytes m_bytes{};
};

} // namespace sayvelo

template <>
struct std::hash<sayvelo::Uuid> {
    std::size_t operator()(const sayvelo::Uuid &uuid) const noexcept
    {
        std::size_t h = 1469598103934665603ull;
        for (auto b : uuid.bytes()) {
            h = (h ^ b) * 1099511628211ull;
        }
        return h;
    }
};
