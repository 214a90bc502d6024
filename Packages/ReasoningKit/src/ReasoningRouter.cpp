// Provider routing.
#include "ReasoningKit/ReasoningRouter.hpp"

#include "ReasoningKit/LlamaServerReasoner.hpp"

namespace sayvelo {

// Picks the reasoner and model to use from the current settings. The resolvers are stored as
// callbacks and asked again on each `resolve`, so a changed provider, model or key takes effect at
// the next call. The provider is resolved first because the model and key lookups depend on it,
// and all reasoners built here share the one HTTP session.
ReasoningRouter::ReasoningRouter(ProviderResolver providerResolver, ModelResolver modelResolver,
                                 APIKeyResolver apiKeyResolver,
                                 LocalEndpointResolver localEndpointResolver,
                                 std::shared_ptr<HttpSession> session, Endpoints endpoints)
    : m_providerResolver(std::move(providerResolver)), m_modelResolver(std::move(modelResolver)),
      m_apiKeyResolver(std::move(apiKeyResolver)),
      m_localEndpointResolver(std::move(localEndpointResolver)), m_endpoints(std::move(endpoints)),
      m_session(std::move(session))
{
}

std::optional<ReasoningRouter::Resolved> ReasoningRouter::resolve() const
{
    const std::string provider = m_providerResolver();
    std::string model = m_modelResolver(provider);
    // The local server is handled before the key check, so it works with an empty key.
    if (provider == "local") {
        auto endpoint = m_localEndpointResolver();
        auto key = m_apiKeyResolver(provider);
        return Resolved{
            std::make_shared<LlamaServerReasoner>(std::move(endpoint), std::move(key), m_session),
            std::move(model)};
    }
    auto key = m_apiKeyResolver(provider);
    // An empty key and an unknown provider name give the same empty result, so the caller cannot
    // tell them apart.
    if (key.empty()) {
        return std::nullopt;
    }
    if (provider == "openai") {
        return Resolved{
            std::make_shared<OpenAIReasoner>(std::move(key), m_endpoints.openAI, m_session),
            std::move(model)};
    }
    if (provider == "anthropic") {
        return Resolved{std::make_shared<AnthropicReasoner>(
                            std::move(key), m_endpoints.anthropic,
                            std::string(AnthropicReasoner::defaultAPIVersion), m_session),
                        std::move(model)};
    }
    if (provider == "gemini") {
        return Resolved{
            std::make_shared<GeminiReasoner>(std::move(key), m_endpoints.gemini, m_session),
            std::move(model)};
    }
    return std::nullopt;
}

} // namespace sayvelo
