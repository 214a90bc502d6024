// User preferences kept in memory.
#pragma once

#include "SettingsKit/DefaultsStore.hpp"
#include "SettingsKit/InMemoryBackend.hpp"

namespace sayvelo {

/// A `DefaultsStore` over a map. Any thread; serialises internally.
class InMemoryDefaultsStore final : public InMemoryBackend<DefaultsStore> {};

} // namespace sayvelo
