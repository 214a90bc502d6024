// What the engine selection reads of the product cloud: its address and the device key.
#pragma once

#include <string>
#include <string_view>

namespace sayvelo {

class SettingsStore;

/// The product cloud values that Cloud Mode transcription and chat are built from. Any thread;
/// implementations serialise internally. Owned by the composition root.
class ProductCloud {
public:
    virtual ~ProductCloud() = default;
    /// The product cloud API's base address: scheme and host, no path, no trailing slash.
    virtual std::string baseURL() const = 0;
    /// The device key this installation was issued ("cloud.deviceAPIKey"); empty when none.
    /// May block on the keyring: call it off the main thread.
    virtual std::string deviceAPIKey() const = 0;
};

/// The product cloud as the settings hold it: the device key from the keyring and a fixed base
/// address, the same one the cloud client speaks to (`CloudService::configuredBaseURL`). Any
/// thread. Owned by the composition root; borrows the settings store.
class SettingsProductCloud final : public ProductCloud {
public:
    /// The address used when the deployment names none.
    static constexpr std::string_view kDefaultBaseURL = "https://api.sayvelo.ai";

    SettingsProductCloud(const SettingsStore &settings, std::string baseURL);
    std::string baseURL() const override { return m_baseURL; }
    std::string deviceAPIKey() const override;

private:
    const SettingsStore &m_settings;
    const std::string m_baseURL;
};

} // namespace sayvelo
