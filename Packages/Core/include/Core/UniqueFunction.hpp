// A move-only callable wrapper, so tasks can own move-only state (promises, unique_ptrs).
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace sayvelo {

// Hides a callable's concrete type behind a heap-allocated object with one virtual call.
// Construction picks the Model that fits the callable, and calling the wrapper forwards through
// Concept to it; the sole unique_ptr makes the wrapper move-only.
template <typename Signature>
class UniqueFunction;

/// Like std::function, but move-only and able to hold move-only callables.
template <typename R, typename... Args>
class UniqueFunction<R(Args...)> {
public:
    UniqueFunction() = default;
    UniqueFunction(std::nullptr_t) {}

    // Excluding UniqueFunction itself leaves moves to the move constructor instead of wrapping one
    // wrapper in another.
    template <typename F,
              typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, UniqueFunction> &&
                                          std::is_invocable_r_v<R, F &, Args...>>>
    UniqueFunction(F &&f) : m_callable(std::make_unique<Model<std::decay_t<F>>>(std::forward<F>(f)))
    {
    }

    UniqueFunction(UniqueFunction &&) noexcept = default;
    UniqueFunction &operator=(UniqueFunction &&) noexcept = default;

    explicit operator bool() const { return m_callable != nullptr; }

    // Must not be called while empty: the pointer is dereferenced unchecked.
    R operator()(Args... args) { return m_callable->call(std::forward<Args>(args)...); }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual R call(Args... args) = 0;
    };
    template <typename F>
    struct Model final : Concept {
        explicit Model(F &&f) : function(std::move(f)) {}
        // Instantiated only when an lvalue is wrapped, so move-only callables still compile.
        explicit Model(const F &f) : function(f) {}
        R call(Args... args) override { return function(std::forward<Args>(args)...); }
        F function;
    };
    std::unique_ptr<Concept> m_callable;
};

} // namespace sayvelo
