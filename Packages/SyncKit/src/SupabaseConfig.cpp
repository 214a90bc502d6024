// Reading and judging the backend configuration.
#include "SyncKit/SupabaseConfig.hpp"

#include "WebAddress.hpp"

namespace sayvelo {
namespace {

// Reads the backend address and key, asking the deployment lookup first and the environment
// second, and judges whether they can be used. An entry that is present wins even when it is
// empty, and a lookup that is not set counts as having no entry. Loading demands only an address
// that parses, while isConfigured() also demands a key and a secure address, so a loaded
// configuration may still be unconfigured.
std::string entryOrEnvironment(const SupabaseConfig::Lookup &deployment,
                               const SupabaseConfig::Lookup &environment,
                               std::string_view entryName, std::string_view variableName)
{
    if (auto entry = deployment ? deployment(entryName) : std::nullopt) {
        return *entry;
    }
    if (auto variable = environment ? environment(variableName) : std::nullopt) {
        return *variable;
    }
    return {};
}

} // namespace

const char *SupabaseConfigError::what() const noexcept
{
    switch (m_kind) {
    case Kind::MissingURL:
        return "The backend address is missing or is not an address.";
    case Kind::MissingAnonKey:
        return "The backend's public key is missing.";
    }
    return "The backend configuration is incomplete.";
}

SupabaseConfig SupabaseConfig::load(const Lookup &deployment, const Lookup &environment)
{
    auto url = entryOrEnvironment(deployment, environment, "SupabaseURL", "SUPABASE_URL");
    // A missing key arrives as an empty string and does not stop loading; isConfigured() then
    // answers false.
    auto key = entryOrEnvironment(deployment, environment, "SupabaseAnonKey", "SUPABASE_ANON_KEY");
    if (url.empty() || !parseWebAddress(url)) {
        throw SupabaseConfigError(SupabaseConfigError::Kind::MissingURL);
    }
    return SupabaseConfig{std::move(url), std::move(key)};
}

bool SupabaseConfig::isConfigured() const
{
    // A key containing "$(" is taken for an unfilled placeholder, so "$(KEY)" counts as not
    // configured.
    return !anonKey.empty() && anonKey.find("$(") == std::string::npos && hasSecureAddress();
}

bool SupabaseConfig::hasSecureAddress() const
{
    const auto address = parseWebAddress(url);
    if (!address || !address->host || address->host->empty()) {
        return false;
    }
    // Plain http is accepted for a loopback host only.
    return address->scheme == "https" || (address->scheme == "http" && address->isLoopback());
}

std::string SupabaseConfig::callbackURL(const std::optional<std::string> &configured)
{
    if (configured) {
        constexpr std::string_view blanks = " \t\n\r\v\f";
        const auto first = configured->find_first_not_of(blanks);
        if (first != std::string::npos) {
            const auto last = configured->find_last_not_of(blanks);
            // For two blanks, seven characters and a newline, first is 2 and last is 8, so the
            // length is 8 - 2 + 1 = 7.
            auto trimmed = configured->substr(first, last - first + 1);
            if (parseWebAddress(trimmed)) {
                return trimmed;
            }
        }
    }
    return std::string(kDefaultCallbackURL);
}

} // namespace sayvelo
