// Weak tokens that let a reply find out whether its owner is still alive.
#pragma once

#include <memory>

namespace sayvelo {

/// A copyable token that reports whether the factory that made it still lives. Check it on the
/// thread that owns the factory.
class WeakToken {
public:
    WeakToken() = default;
    bool isAlive() const { return !m_alive.expired(); }

private:
    friend class WeakTokenFactory;
    explicit WeakToken(std::weak_ptr<const bool> alive) : m_alive(std::move(alive)) {}
    std::weak_ptr<const bool> m_alive;
};

/// Hands out tokens that die with it. Make it the owner's last data member so tokens die
/// before the rest of the owner is torn down. Confined to the owner's thread.
class WeakTokenFactory {
public:
    WeakTokenFactory() : m_alive(std::make_shared<const bool>(true)) {}
    WeakTokenFactory(const WeakTokenFactory &) = delete;
    WeakTokenFactory &operator=(const WeakTokenFactory &) = delete;

    WeakToken token() const { return WeakToken(m_alive); }
    /// Kills every token handed out so far; later tokens are alive again.
    void invalidateTokens() { m_alive = std::make_shared<const bool>(true); }

private:
    std::shared_ptr<const bool> m_alive;
};

} // namespace sayvelo
