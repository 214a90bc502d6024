// Waiting for a condition with a deadline, instead of sleeping a fixed time.
#pragma once

#include <chrono>
#include <functional>

namespace sayvelo::test {

/// Checks `condition` every few milliseconds until it holds or `timeout` passes; returns whether
/// it held. For conditions another process or thread brings about.
bool eventually(const std::function<bool()> &condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace sayvelo::test
