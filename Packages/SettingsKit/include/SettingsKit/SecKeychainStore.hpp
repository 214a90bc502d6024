// Secrets in the desktop keyring, through the Secret Service.
#pragma once

#include "SettingsKit/KeychainStore.hpp"

#include <Core/Log.hpp>

#include <optional>
#include <string>

namespace sayvelo {

class SecKeychainCall;

/// Keeps each setting as one keyring item with the attributes "service" and "account" (the
/// setting's name), plus "access-group" when one is set; the item's secret is the envelope
/// bytes. New items go to the default keyring. It never prompts: no Secret Service, no default
/// keyring, or a locked keyring or item is a `SettingsError::keychainFailure`, and there is no
/// plain-text fallback. Any thread; it has no changeable state. Owned by the settings store.
class SecKeychainStore final : public KeychainStore {
public:
    explicit SecKeychainStore(std::string service,
                              std::optional<std::string> accessGroup = std::nullopt);

    const std::string &service() const { return m_service; }
    const std::optional<std::string> &accessGroup() const { return m_accessGroup; }

    void remove(std::string_view name) override;
    std::optional<std::string> loadData(std::string_view name) override;
    /// Replaces only the secret of an existing item; otherwise adds an item labelled with the
    /// service name.
    void storeData(std::string_view name, const std::string &bytes) override;

private:
    friend class SecKeychainCall;

    const std::string m_service;
    const std::optional<std::string> m_accessGroup;
    const Logger m_log;
};

} // namespace sayvelo
