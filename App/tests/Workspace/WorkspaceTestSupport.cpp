// The failing settings store of the dictionary tests.
#include "WorkspaceTestSupport.hpp"

#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsError.hpp>

namespace sayvelo::test {

// Gives the dictionary tests an in-memory store that can be told to fail, and a way to let a write
// and its reply finish. A refused write throws before the bytes reach the base class, so the old
// value stays. The fixture keeps a plain pointer to the backend its settings store owns, which
// lets tests set the flag and look beneath the store.
void FailingDefaults::storeData(std::string_view name, const std::string &bytes)
{
    if (failWrites) {
        throw SettingsError::fileFailed("disk full");
    }
    InMemoryBackend<DefaultsStore>::storeData(name, bytes);
}

DictionaryFixture::DictionaryFixture()
{
    auto backend = std::make_unique<FailingDefaults>();
    // Taken before the move, which leaves `backend` null.
    defaults = backend.get();
    settings = std::make_unique<SettingsStore>(std::move(backend),
                                               std::make_unique<InMemoryKeychainStore>());
}

void DictionaryFixture::settle()
{
    // The worker goes first because its replies land on the queue. In the other order they would
    // be left there.
    worker.waitUntilIdleForTesting();
    queue.runUntilIdle();
}

std::optional<std::vector<std::string>> DictionaryFixture::stored() const
{
    // Asks the backend directly, so a key that was never written is told apart from a stored empty
    // list.
    if (!defaults->loadData(SettingKeys::customDictionary().name)) {
        return std::nullopt;
    }
    return settings->get(SettingKeys::customDictionary());
}

void DictionaryFixture::store(const std::vector<std::string> &words)
{
    settings->set(SettingKeys::customDictionary(), words);
}

} // namespace sayvelo::test
