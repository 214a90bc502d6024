// The tools an agent may call: their descriptions for the model and dispatch of its calls.
#pragma once

#include "ReasoningKit/ReasoningMessage.hpp"
#include "ReasoningKit/ReasoningStreamEvent.hpp"

#include <Core/Assert.hpp>
#include <Core/Mutex.hpp>

#include <exception>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sayvelo {

/// A failed tool dispatch.
class ToolError : public std::exception {
public:
    enum class Kind { Unknown, InvalidArguments };

    /// No tool of `name` is registered.
    static ToolError unknown(std::string name) { return ToolError(Kind::Unknown, std::move(name)); }
    /// A handler rejects its argument text.
    static ToolError invalidArguments(std::string reason)
    {
        return ToolError(Kind::InvalidArguments, std::move(reason));
    }

    Kind kind() const { return m_kind; }
    /// The requested name (`Unknown`) or the reason (`InvalidArguments`).
    const std::string &text() const { return m_text; }
    const char *what() const noexcept override { return m_description.c_str(); }

    friend bool operator==(const ToolError &a, const ToolError &b)
    {
        return a.m_kind == b.m_kind && a.m_text == b.m_text;
    }

private:
    ToolError(Kind kind, std::string text);
    Kind m_kind;
    std::string m_text;
    std::string m_description;
};

/// The tools of one agent chat. Any thread; serialises internally. Handlers run outside the
/// registry's lock, so registrations and other dispatches go on while a handler runs. Shared
/// (std::shared_ptr) by the chat and every orchestrator it creates.
class ToolRegistry {
public:
    /// Runs a tool: receives the call's arguments as raw JSON text, returns the result text for
    /// the model, and throws to fail. Called from any thread, possibly concurrently.
    using Handler = std::function<std::string(const std::string &argumentsJSON)>;

    struct Tool {
        std::string name;
        std::string description;
        /// The JSON Schema of the arguments, as JSON text, passed to the model unchanged.
        std::string parametersJSON;
        Handler handler;
    };

    /// Stores `tool` under its name, replacing any tool of the same name.
    void registerTool(Tool tool);
    /// Registers each tool in order; a later tool replaces an earlier one of the same name.
    void registerAll(std::vector<Tool> tools);
    /// Every registered tool as the model sees it, sorted by name.
    std::vector<ReasoningTool> describeForReasoner() const;
    /// Runs the handler of `call.name` (exact match) with `call.argumentsJSON` unchanged and
    /// returns its result. Throws `ToolError::unknown(call.name)` when no such tool exists; a
    /// handler's exception passes through unchanged.
    std::string dispatch(const ReasoningStreamEvent::ToolCall &call) const;

private:
    mutable Mutex m_mutex;
    std::map<std::string, Tool> m_tools SAYVELO_GUARDED_BY(m_mutex);
};

} // namespace sayvelo
