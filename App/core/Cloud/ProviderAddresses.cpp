// Provider addresses from the deployment settings.
#include "Cloud/ProviderAddresses.hpp"

#include "Deployment/DeploymentSettings.hpp"

namespace sayvelo {

// Each provider is decided on its own, so an override for one leaves the others at their defaults.
// An entry that is empty or still holds "$(" gives the default too.
ProviderAddresses ProviderAddresses::fromDeployment(const DeploymentSettings &deployment)
{
    // The member initialisers supply the fallbacks, so the default addresses are written in one
    // place only.
    const ProviderAddresses defaults;
    ProviderAddresses addresses;
    addresses.openAI = deployment.address(DeploymentKeys::openAIBaseURL, defaults.openAI);
    addresses.groq = deployment.address(DeploymentKeys::groqBaseURL, defaults.groq);
    addresses.deepgram = deployment.address(DeploymentKeys::deepgramBaseURL, defaults.deepgram);
    addresses.assemblyAI =
        deployment.address(DeploymentKeys::assemblyAIBaseURL, defaults.assemblyAI);
    addresses.anthropic = deployment.address(DeploymentKeys::anthropicBaseURL, defaults.anthropic);
    addresses.gemini = deployment.address(DeploymentKeys::geminiBaseURL, defaults.gemini);
    return addresses;
}

} // namespace sayvelo
