// Secrets kept in memory.
#pragma once

#include "SettingsKit/InMemoryBackend.hpp"
#include "SettingsKit/KeychainStore.hpp"

namespace sayvelo {

/// A `KeychainStore` over a map. Any thread; serialises internally.
class InMemoryKeychainStore final : public InMemoryBackend<KeychainStore> {};

} // namespace sayvelo
