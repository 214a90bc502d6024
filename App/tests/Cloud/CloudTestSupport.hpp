// Answers of a local product cloud and a keyring that is not there, for the cloud tests.
#pragma once

#include <SettingsKit/KeychainStore.hpp>
#include <SyncKit/AuthSession.hpp>

#include <TestSupport/TestHttpServer.hpp>

#include <cstdint>
#include <string>

namespace sayvelo::test {

/// A keyring with no Secret Service behind it: every call fails as unavailable. Any thread.
class UnavailableKeychain final : public KeychainStore {
public:
    void remove(std::string_view name) override;
    std::optional<std::string> loadData(std::string_view name) override;
    void storeData(std::string_view name, const std::string &bytes) override;
};

AuthSession cloudSession(const std::string &userID, const std::string &accessToken);

/// A 200 answer with `body` as JSON.
ScriptedResponse jsonAnswer(std::string body, int status = 200);
std::string registrationBody(const std::string &deviceId, const std::string &apiKey);
std::string bindBody();
std::string usageBody(const std::string &plan, std::int64_t balance);

} // namespace sayvelo::test
