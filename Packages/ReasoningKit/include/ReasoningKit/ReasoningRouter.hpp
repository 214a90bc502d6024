// Turns the chosen chat provider into a ready client and the model to use with it.
#pragma once

#include "ReasoningKit/AnthropicReasoner.hpp"
#include "ReasoningKit/GeminiReasoner.hpp"
#include "ReasoningKit/HttpSession.hpp"
#include "ReasoningKit/OpenAIReasoner.hpp"
#include "ReasoningKit/Reasoner.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sayvelo {

/// The built-in addresses of the hosted providers the router builds clients for.
struct ReasoningEndpoints {
    std::string openAI = std::string(OpenAIReasoner::defaultEndpoint);
    std::string anthropic = std::string(AnthropicReasoner::defaultEndpoint);
    std::string gemini = std::string(GeminiReasoner::defaultBaseURL);
};

/// Builds a client from four resolvers, so the routing works over any settings source. The
/// resolvers are called one after another on the calling thread. Immutable value: any thread;
/// the resolvers must be safe to call from it.
class ReasoningRouter {
public:
    using Endpoints = ReasoningEndpoints;

    struct Resolved {
        std::shared_ptr<const Reasoner> reasoner;
        std::string model;
    };

    using ProviderResolver = std::function<std::string()>;
    /// Takes the provider identifier.
    using ModelResolver = std::function<std::string(const std::string &provider)>;
    /// Takes the provider identifier; returns "" when there is no key.
    using APIKeyResolver = std::function<std::string(const std::string &provider)>;
    /// The full chat-completions address of the local server.
    using LocalEndpointResolver = std::function<std::string()>;

    ReasoningRouter(ProviderResolver providerResolver, ModelResolver modelResolver,
                    APIKeyResolver apiKeyResolver, LocalEndpointResolver localEndpointResolver,
                    std::shared_ptr<HttpSession> session, Endpoints endpoints = {});

    /// The client for the chosen provider ("openai", "anthropic", "gemini" or "local", exact
    /// letter case) and the model. Nothing for another provider, or for a hosted provider
    /// without a key; the local client accepts an empty key. The model is resolved first,
    /// always.
    std::optional<Resolved> resolve() const;

private:
    ProviderResolver m_providerResolver;
    ModelResolver m_modelResolver;
    APIKeyResolver m_apiKeyResolver;
    LocalEndpointResolver m_localEndpointResolver;
    Endpoints m_endpoints;
    std::shared_ptr<HttpSession> m_session;
};

} // namespace sayvelo
