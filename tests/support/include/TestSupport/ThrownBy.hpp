// Catching the error a call throws, so tests can compare it as a value.
#pragma once

#include <stdexcept>
#include <utility>

namespace sayvelo::test {

/// Runs `call` and returns the `Error` it throws. When it throws nothing, throws
/// std::logic_error, which fails the test that asked.
template <typename Error, typename Call> Error thrownBy(Call &&call)
{
    try {
        std::forward<Call>(call)();
    } catch (const Error &error) {
        return error;
    }
    throw std::logic_error("the call threw nothing");
}

} // namespace sayvelo::test
