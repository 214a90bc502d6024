// The cloud tests' answers and keyring.
#include "CloudTestSupport.hpp"

#include <SettingsKit/SettingsError.hpp>

#include <nlohmann/json.hpp>

namespace sayvelo::test {

// Supplies the cloud tests with a keyring that fails and with the data of a pretend cloud. The
// three keyring operations throw the same unavailable failure before touching their arguments, so
// a caller meets it on reads, writes and removals alike. The body builders return plain JSON text,
// and jsonAnswer wraps such text in a response that a test can queue on its server. bindBody and
// usageBody name the same user and email, so an account bound with one matches the usage reported
// by the other.
void UnavailableKeychain::remove(std::string_view)
{
    throw SettingsError::keychainFailure(SettingsError::kStatusNotAvailable);
}

std::optional<std::string> UnavailableKeychain::loadData(std::string_view)
{
    throw SettingsError::keychainFailure(SettingsError::kStatusNotAvailable);
}

void UnavailableKeychain::storeData(std::string_view, const std::string &)
{
    throw SettingsError::keychainFailure(SettingsError::kStatusNotAvailable);
}

AuthSession cloudSession(const std::string &userID, const std::string &accessToken)
{
    return AuthSession(userID, userID + "@example.com", accessToken, "refresh",
                       Instant{std::chrono::seconds(1'800'000'000)});
}

ScriptedResponse jsonAnswer(std::string body, int status)
{
    ScriptedResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

std::string registrationBody(const std::string &deviceId, const std::string &apiKey)
{
    return nlohmann::json{{"deviceId", deviceId}, {"apiKey", apiKey}}.dump();
}

std::string bindBody()
{
    return R"({"deviceId": "d-1", "userId": "u-1", "userEmail": "ada@example.com",
               "plan": "free", "creditBalance": 100})";
}

// The five counters are all different, so a decoder that swaps two of them gives a visibly wrong
// record.
std::string usageBody(const std::string &plan, std::int64_t balance)
{
    return nlohmann::json{{"userId", "u-1"},
                          {"email", "ada@example.com"},
                          {"plan", plan},
                          {"creditBalance", balance},
                          {"hasStripeCustomer", false},
                          {"monthToDate",
                           {{"input_tokens", 1},
                            {"output_tokens", 2},
                            {"audio_seconds", 3.5},
                            {"credits_spent", 4},
                            {"request_count", 5}}},
                          {"periodStart", "2026-12-01"}}
        .dump();
}

} // namespace sayvelo::test
