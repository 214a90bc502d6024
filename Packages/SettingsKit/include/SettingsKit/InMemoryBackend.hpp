// A settings backend that keeps its bytes in a map, for tests and previews.
#pragma once

#include <Core/Assert.hpp>
#include <Core/Mutex.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

/// Holds exactly the bytes the real backend of `Interface` would write. Any thread; serialises
/// internally. Owned by whoever builds the settings store over it.
template <typename Interface> class InMemoryBackend : public Interface {
public:
    void remove(std::string_view name) override
    {
        MutexLock lock(m_mutex);
        m_storage.erase(std::string(name));
    }

    std::optional<std::string> loadData(std::string_view name) override
    {
        MutexLock lock(m_mutex);
        const auto found = m_storage.find(std::string(name));
        if (found == m_storage.end()) {
            return std::nullopt;
        }
        return found->second;
    }

    void storeData(std::string_view name, const std::string &bytes) override
    {
        MutexLock lock(m_mutex);
        m_storage[std::string(name)] = bytes;
    }

    /// A copy of every stored name and its bytes.
    std::map<std::string, std::string> storage() const
    {
        MutexLock lock(m_mutex);
        return m_storage;
    }

private:
    mutable Mutex m_mutex;
    std::map<std::string, std::string> m_storage SAYVELO_GUARDED_BY(m_mutex);
};

} // namespace sayvelo
