// The base addresses of the speech and chat providers, so each can be pointed at a local server.
#pragma once

#include <string>

namespace sayvelo {

class DeploymentSettings;

/// Scheme and host (plus Groq's "/openai" prefix) of every provider the engines talk to; the
/// fixed API paths are added by whoever builds a request. Defaults are the real services.
/// Plain value; any thread.
struct ProviderAddresses {
    std::string openAI = "https://api.openai.com";
    std::string groq = "https://api.groq.com/openai";
    std::string deepgram = "wss://api.deepgram.com";
    std::string assemblyAI = "wss://streaming.assemblyai.com";
    std::string anthropic = "https://api.anthropic.com";
    std::string gemini = "https://generativelanguage.googleapis.com";

    /// The deployment's address for each provider where it names a usable one, else the default.
    static ProviderAddresses fromDeployment(const DeploymentSettings &deployment);
};

} // namespace sayvelo
