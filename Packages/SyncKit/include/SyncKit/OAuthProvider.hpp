// The providers of a browser sign-in.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

/// A browser sign-in provider with its raw text. Compares and hashes by that text.
/// Immutable value; any thread.
class OAuthProvider {
public:
    static OAuthProvider google() { return OAuthProvider("google"); }
    static OAuthProvider github() { return OAuthProvider("github"); }
    static OAuthProvider apple() { return OAuthProvider("apple"); }

    /// Every provider: google, github, apple.
    static std::array<OAuthProvider, 3> allCases() { return {google(), github(), apple()}; }

    /// The provider whose raw text is exactly `rawValue` (case-sensitive), or none.
    static std::optional<OAuthProvider> fromRawValue(std::string_view rawValue);

    std::string_view rawValue() const { return m_rawValue; }

    friend bool operator==(const OAuthProvider &a, const OAuthProvider &b)
    {
        return a.m_rawValue == b.m_rawValue;
    }

private:
    explicit OAuthProvider(std::string_view rawValue) : m_rawValue(rawValue) {}

    // Always one of the three literals above, which live for the whole program.
    std::string_view m_rawValue;
};

} // namespace sayvelo

template <> struct std::hash<sayvelo::OAuthProvider> {
    std::size_t operator()(const sayvelo::OAuthProvider &provider) const noexcept
    {
        return std::hash<std::string_view>{}(provider.rawValue());
    }
};
