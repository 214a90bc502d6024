// Tool registry.
#include "ReasoningKit/ToolRegistry.hpp"

namespace sayvelo {

// Keeps the tools a model may call and runs them by name. Tools are registered under a mutex,
// described to the reasoner in name order, and dispatched with the raw argument JSON. An
// unregistered name throws a `ToolError`, and a handler's own exceptions pass through to the
// caller.
ToolError::ToolError(Kind kind, std::string text) : m_kind(kind), m_text(std::move(text))
{
    switch (m_kind) {
    case Kind::Unknown:
        m_description = "unknown tool \"" + m_text + "\"";
        break;
    case Kind::InvalidArguments:
        m_description = "invalid arguments: " + m_text;
        break;
    }
}

void ToolRegistry::registerTool(Tool tool)
{
    MutexLock lock(m_mutex);
    // Copied first because `tool` is moved from in the call below. Registering a name again
    // replaces the earlier tool.
    auto name = tool.name;
    m_tools.insert_or_assign(std::move(name), std::move(tool));
}

void ToolRegistry::registerAll(std::vector<Tool> tools)
{
    MutexLock lock(m_mutex);
    for (auto &tool : tools) {
        auto name = tool.name;
        m_tools.insert_or_assign(std::move(name), std::move(tool));
    }
}

std::vector<ReasoningTool> ToolRegistry::describeForReasoner() const
{
    MutexLock lock(m_mutex);
    std::vector<ReasoningTool> described;
    described.reserve(m_tools.size());
    // The map keeps names in byte order, which is the order the model is shown.
    for (const auto &[name, tool] : m_tools) {
        described.push_back({tool.name, tool.description, tool.parametersJSON});
    }
    return described;
}

std::string ToolRegistry::dispatch(const ReasoningStreamEvent::ToolCall &call) const
{
    // The handler is copied out and called after the lock is released, so a slow tool does not
    // block the registry and a handler may itself use it.
    Handler handler;
    {
        MutexLock lock(m_mutex);
        const auto found = m_tools.find(call.name);
        if (found == m_tools.end()) {
            throw ToolError::unknown(call.name);
        }
        handler = found->second.handler;
    }
    return handler(call.argumentsJSON);
}

} // namespace sayvelo
