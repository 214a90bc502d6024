// The position of a step-by-step wizard within its fixed list of steps.
#pragma once

#include "Core/Assert.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace sayvelo {

/// An ordered, non-empty list of steps and the current one; moves never leave the list.
/// Plain value without locking; its owner serialises access.
template <typename Step>
class WizardFlow {
public:
    /// `steps` must not be empty. The index is clamped into the list.
    WizardFlow(std::vector<Step> steps, std::ptrdiff_t currentIndex)
        : m_steps(std::move(steps))
    {
        SAYVELO_ASSERT(!m_steps.empty() && "a wizard needs at least one step");
        const auto last = static_cast<std::ptrdiff_t>(m_steps.size()) - 1;
        m_currentIndex = std::max<std::ptrdiff_t>(std::min(currentIndex, last), 0);
    }

    const std::vector<Step> &steps() const { return m_steps; }
    std::ptrdiff_t currentIndex() const { return m_currentIndex; }
    const Step &current() const { return m_steps[static_cast<std::size_t>(m_currentIndex)]; }
    bool isFirst() const { return m_currentIndex == 0; }
    bool isLast() const { return m_currentIndex == static_cast<std::ptrdiff_t>(m_steps.size()) - 1; }

    /// Moves to the next step unless on the last; returns the (new) current step.
    const Step &advance()
    {
        if (!isLast()) {
            ++m_currentIndex;
        }
        return current();
    }

    /// Moves to the previous step unless on the first; returns the (new) current step.
    const Step &back()
    {
        if (!isFirst()) {
            --m_currentIndex;
        }
        return current();
    }

    /// Moves to the first occurrence of `step`; a step not in the list changes nothing.
    void jump(const Step &step)
    {
        const auto it = std::find(m_steps.begin(), m_steps.end(), step);
        if (it != m_steps.end()) {
            m_currentIndex = it - m_steps.begin();
        }
    }

    friend bool operator==(const WizardFlow &, const WizardFlow &) = default;

private:
    std::vector<Step> m_steps;
    std::ptrdiff_t m_currentIndex = 0;
};

} // namespace sayvelo
