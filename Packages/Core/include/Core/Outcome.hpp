// A value-or-error result that must be read, for failures that cross a thread or callback.
#pragma once

#include "Core/Assert.hpp"

#include <type_traits>
#include <utility>
#include <variant>

namespace sayvelo {

/// Holds either a value of `T` (std::monostate for `void`) or an error of `E`. A debug build
/// asserts when an outcome that holds something is destroyed without `hasValue()` having been
/// asked, unless it was deliberately `discard()`ed. Plain value; confined to the thread that
/// holds it.
template <typename T, typename E>
class [[nodiscard]] Outcome {
public:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    static Outcome success(Value value = Value{}) { return Outcome(std::in_place_index<0>, std::move(value)); }
    static Outcome failure(E error) { return Outcome(std::in_place_index<1>, std::move(error)); }

    Outcome(Outcome &&other) noexcept : m_state(std::move(other.m_state)), m_read(other.m_read)
    {
        other.m_read = true;
    }
    Outcome &operator=(Outcome &&other) noexcept
    {
        checkRead();
        m_state = std::move(other.m_state);
        m_read = other.m_read;
        other.m_read = true;
        return *this;
    }
    Outcome(const Outcome &) = delete;
    Outcome &operator=(const Outcome &) = delete;
    ~Outcome() { checkRead(); }

    bool hasValue() const
    {
        m_read = true;
        return m_state.index() == 0;
    }
    explicit operator bool() const { return hasValue(); }

    /// Lets the outcome go unread, for one that never reached its reader: a reply that a closing
    /// queue dropped, or whose owner was gone. An outcome that was delivered must be read.
    void discard() const { m_read = true; }

    Value &value()
    {
        SAYVELO_ASSERT(m_state.index() == 0 && "value() of a failed outcome");
        m_read = true;
        return std::get<0>(m_state);
    }
    const E &error() const
    {
        SAYVELO_ASSERT(m_state.index() == 1 && "error() of a successful outcome");
        m_read = true;
        return std::get<1>(m_state);
    }

private:
    template <std::size_t I, typename V>
    Outcome(std::in_place_index_t<I> index, V &&v) : m_state(index, std::forward<V>(v))
    {
    }
    void checkRead() const { SAYVELO_ASSERT(m_read && "an Outcome was destroyed unread"); }

    std::variant<Value, E> m_state;
    mutable bool m_read = false;
};

} // namespace sayvelo
