// The LLMs pane's catalogue, loads and writes.
#include "Settings/LLMsPaneModel.hpp"

#include <SettingsKit/SettingKeys.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace sayvelo {

// Keeps a fixed table of chat providers, turns usage and endpoint text into display strings, and
// holds the pane's values between the settings store and the screen. load() fills the values from
// the worker, and the setters change them on the main thread. The provider and the clean-up switch
// are queued for writing at once, while model and credential text stay in memory until
// commitModel() or saveCredential(). The current provider tag picks which credential is read,
// edited and saved, so a new provider needs a table row and a branch in both credential lookups.
const std::vector<LLMProvider> &llmProviders()
{
    static const std::vector<LLMProvider> providers = {
        {"openai", "OpenAI", "gpt-4.1-mini", "e.g. gpt-4.1-mini, gpt-4o-mini", "OpenAI API key"},
        {"anthropic", "Anthropic", "claude-haiku-4-5", "e.g. claude-haiku-4-5, claude-sonnet-4-6",
         "Anthropic API key"},
        {"gemini", "Gemini", "gemini-3-flash-preview", "e.g. gemini-3-flash-preview",
         "Gemini API key"},
        {"groq", "Groq", "llama-3.3-70b-versatile", "e.g. llama-3.3-70b-versatile",
         "Groq API key"},
        {"local", "Local", "qwen-2.5-3b-instruct",
         "Model name your local server expects in the request body.", "Local server endpoint"},
    };
    return providers;
}

// The match is exact and case-sensitive, so "OpenAI" finds nothing. The pointer refers into the
// static table and stays valid for the rest of the program.
const LLMProvider *llmProvider(const std::string &tag)
{
    for (const auto &provider : llmProviders()) {
        if (tag == provider.tag) {
            return &provider;
        }
    }
    return nullptr;
}

std::string llmDefaultModel(const std::string &tag)
{
    const auto *provider = llmProvider(tag);
    // The fallback repeats the default of the openai row and the initial model in Values, so the
    // three have to change together.
    return provider ? provider->defaultModel : "gpt-4.1-mini";
}

// Usage outranks the sign-in flag: a "pro" plan gives Pro even when signedIn is false. A signed-in
// user whose usage has not arrived, or whose plan has another name, reads as Free.
PlanBadge llmPlanBadge(const std::optional<CloudUsage> &usage, bool signedIn)
{
    if (usage && usage->plan == "pro") {
        return {"Pro", true};
    }
    if ((usage && usage->plan == "free") || signedIn) {
        return {"Free", false};
    }
    return {"Signed out", false};
}

std::string llmUsageLine(const std::optional<CloudUsage> &usage, bool signedIn)
{
    if (usage) {
        char line[160];
        // Input and output tokens are added into one figure, and seconds are cut, not rounded, so
        // 59.9 shows as 59s. Three numbers of 20 characters and the fixed text still fit the
        // 160-byte buffer.
        std::snprintf(line, sizeof line,
                      "%lld tokens this month \u00b7 %llds transcribed \u00b7 %lld credits left",
                      static_cast<long long>(usage->monthToDate.inputTokens + usage->monthToDate.outputTokens),
                      static_cast<long long>(std::trunc(usage->monthToDate.audioSeconds)),
                      static_cast<long long>(usage->creditBalance));
        return line;
    }
    return signedIn ? "Loading usage\u2026" : "Sign in with Google to see your usage.";
}

std::optional<std::string> llmEndpointWarning(const std::string &endpoint)
{
    std::string lower = endpoint;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string scheme = "http://";
    if (lower.compare(0, scheme.size(), scheme) != 0) {
        return std::nullopt;
    }
    std::string authority = lower.substr(scheme.size());
    // The path goes first, so that an '@' or ':' inside it cannot be taken for part of the host:
    // "example.com/@localhost" leaves "example.com".
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string::npos) {
        authority.erase(0, at + 1);
    }
    std::string host;
    if (!authority.empty() && authority.front() == '[') {
        // An IPv6 host has colons of its own, so the brackets delimit it: in "[::1]:8080" the ']'
        // is at index 4, and three characters from index 1 give "::1".
        host = authority.substr(1, authority.find(']') - 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    // Only a numeric loopback address counts: "127.0.0.1.example.com" is a remote name.
    const bool loopbackV4 =
        host.rfind("127.", 0) == 0 &&
        host.find_first_not_of("0123456789.") == std::string::npos &&
        std::count(host.begin(), host.end(), '.') == 3;
    // Short forms are not expanded: "127.1" has one dot instead of three and is treated as remote.
    const bool thisMachine = host == "localhost" || host == "::1" || loopbackV4;
    if (thisMachine) {
        return std::nullopt;
    }
    return "This address is not encrypted: the API key and your text travel to " +
           (host.empty() ? std::string("the server") : host) + " in the clear.";
}

LLMsPaneModel::LLMsPaneModel(SettingsStore &settings, SettingsWorker &worker)
    : SettingsPaneModel(settings, worker)
{
}

// Must name the same tags as credentialField(), because saveCredential() needs both. The queued
// write keeps the key by reference, so the pointer has to refer to a key that outlives this call.
const SettingKey<std::string> *LLMsPaneModel::credentialKey(const std::string &provider)
{
    if (provider == "openai") return &SettingKeys::openAIAPIKey();
    if (provider == "anthropic") return &SettingKeys::anthropicAPIKey();
    if (provider == "gemini") return &SettingKeys::geminiAPIKey();
    if (provider == "groq") return &SettingKeys::groqAPIKey();
    if (provider == "local") return &SettingKeys::localLLMEndpoint();
    return nullptr;
}

// The pointer leads into m_values. load() assigns to that same object, so a pointer taken earlier
// stays valid for the model's lifetime.
SavedText *LLMsPaneModel::credentialField(const std::string &provider)
{
    if (provider == "openai") return &m_values.openaiKey;
    if (provider == "anthropic") return &m_values.anthropicKey;
    if (provider == "gemini") return &m_values.geminiKey;
    if (provider == "groq") return &m_values.groqKey;
    if (provider == "local") return &m_values.localEndpoint;
    return nullptr;
}

const SavedText *LLMsPaneModel::credential() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // The cast only reuses the non-const lookup; nothing is modified and the result is const
    // again.
    return const_cast<LLMsPaneModel *>(this)->credentialField(m_values.provider);
}

void LLMsPaneModel::load()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // The first function runs on the worker and captures nothing of the model, so it cannot touch
    // m_values from the wrong thread.
    loadFromStore(
        [](const SettingsStore &settings) {
            Values values;
            values.cloudMode = settings.get(SettingKeys::cloudMode());
            values.postProcessing = settings.get(SettingKeys::postProcessingEnabled());
            values.provider = settings.get(SettingKeys::reasoningProvider());
            values.model = settings.get(SettingKeys::reasoningModel());
            const auto stored = [&settings](const SettingKey<std::string> &key) {
                auto value = settings.get(key);
                return SavedText{value, value, std::nullopt};
            };
            values.openaiKey = stored(SettingKeys::openAIAPIKey());
            values.anthropicKey = stored(SettingKeys::anthropicAPIKey());
            values.geminiKey = stored(SettingKeys::geminiAPIKey());
            values.groqKey = stored(SettingKeys::groqAPIKey());
            values.localEndpoint = stored(SettingKeys::localLLMEndpoint());
            return values;
        },
        [this](Values values) {
            // Replaces all values together, including text that was edited but not yet saved when
            // the result arrives.
            m_values = std::move(values);
            notifyChanged();
        });
}

void LLMsPaneModel::setProvider(std::string provider)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Set before change() notifies, so listeners see the new provider with its own model, and
    // before the tag is moved away. Choosing "groq" gives "llama-3.3-70b-versatile"; choosing the
    // current provider again also resets its model.
    m_values.model = llmDefaultModel(provider);
    change(m_values.provider, SettingKeys::reasoningProvider(), std::move(provider));
    // change() writes only the provider, so the model needs a write of its own.
    persist(m_settings, m_worker, SettingKeys::reasoningModel(), m_values.model);
}

void LLMsPaneModel::setPostProcessing(bool on)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    change(m_values.postProcessing, SettingKeys::postProcessingEnabled(), on);
}

// Neither notifies nor writes; the text reaches the store through commitModel().
void LLMsPaneModel::editModel(std::string model) { m_values.model = std::move(model); }

void LLMsPaneModel::commitModel()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    persist(m_settings, m_worker, SettingKeys::reasoningModel(), m_values.model);
}

void LLMsPaneModel::editCredential(std::string text)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (auto *field = credentialField(m_values.provider)) {
        field->text = std::move(text);
    }
}

void LLMsPaneModel::saveCredential()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // The field is fixed here, not looked up again in the reply, so switching provider while the
    // write is pending still delivers the result to the credential that was saved.
    auto *field = credentialField(m_values.provider);
    const auto *key = credentialKey(m_values.provider);
    if (field == nullptr || key == nullptr) {
        return;
    }
    saveReporting(*key, field->text, [this, field](std::string saved, std::optional<std::string> error) {
        // Receives the text that was sent, which may differ from what the field holds by now.
        field->applySave(std::move(saved), std::move(error));
        notifyChanged();
    });
}

} // namespace sayvelo
