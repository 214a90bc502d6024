// An in-memory paster that counts its calls and fails on demand.
#pragma once

#include "TextInjectionKit/Paster.hpp"

#include <Core/Assert.hpp>
#include <Core/Mutex.hpp>

#include <exception>
#include <utility>

namespace sayvelo {

/// Counts every `invoke()` and, when built with an error, throws that very error each time.
/// Any thread; serialises internally. Owned by the test or service that uses it.
class FakePaster final : public Paster {
public:
    explicit FakePaster(std::exception_ptr errorToThrow = nullptr)
        : m_errorToThrow(std::move(errorToThrow))
    {
    }

    void invoke() override
    {
        {
            MutexLock lock(m_mutex);
            ++m_invocationCount;
        }
        if (m_errorToThrow) {
            std::rethrow_exception(m_errorToThrow);
        }
    }

    const std::exception_ptr &errorToThrow() const { return m_errorToThrow; }
    int invocationCount() const
    {
        MutexLock lock(m_mutex);
        return m_invocationCount;
    }

private:
    const std::exception_ptr m_errorToThrow;
    mutable Mutex m_mutex;
    int m_invocationCount SAYVELO_GUARDED_BY(m_mutex) = 0;
};

} // namespace sayvelo
