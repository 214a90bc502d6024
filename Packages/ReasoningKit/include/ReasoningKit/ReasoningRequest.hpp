// One chat request to a model.
#pragma once

#include "ReasoningKit/ReasoningMessage.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sayvelo {

/// One chat request. Plain value; copied freely between threads.
struct ReasoningRequest {
    /// The provider's model identifier, passed through unchanged.
    std::string model;
    /// The conversation, oldest first.
    std::vector<ReasoningMessage> messages;
    /// System prompt / instructions.
    std::optional<std::string> system;
    /// Tools the model may call; empty for none.
    std::vector<ReasoningTool> tools;
    /// Sampling temperature; absent means the provider default.
    std::optional<double> temperature;
    /// Output token limit; absent means the provider default.
    std::optional<std::int64_t> maxTokens;
    /// Whether the caller asks for a streamed answer. Every client streams regardless.
    bool stream = false;

    bool operator==(const ReasoningRequest &) const = default;
};

} // namespace sayvelo
