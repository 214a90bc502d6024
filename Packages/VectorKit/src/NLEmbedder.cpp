// fastText word vectors behind the embedder interface.
#include "VectorKit/NLEmbedder.hpp"

#include <Core/UnicodeText.hpp>
#include <Core/XdgPaths.hpp>

#include <fasttext/fasttext.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace sayvelo {
namespace {

// The process-wide model cache: loading a model takes seconds, so it happens once per file.
class ModelCache {
public:
    std::shared_ptr<const fasttext::FastText> model(const std::filesystem::path &path)
    {
        // The lock is held through the load as well, so threads asking for the same file at once
        // load it only once; a request for any other model waits too.
        std::lock_guard lock(m_mutex);
        const auto found = m_models.find(path);
        if (found != m_models.end()) {
            return found->second;
        }
        std::shared_ptr<fasttext::FastText> loaded;
        // With an error code, a path that cannot be examined gives false instead of throwing; an
        // empty path also ends up as no model.
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) {
            try {
                auto candidate = std::make_shared<fasttext::FastText>();
                candidate->loadModel(path.string());
                // Assigned only after the load returns, so a throw halfway leaves the pointer
                // null.
                loaded = std::move(candidate);
            } catch (const std::exception &) {
                // A broken or foreign file counts as no model: search stays lexical.
            }
        }
        // A null result is cached too: a model file put in place after the first request is not
        // noticed until the process restarts.
        m_models.emplace(path, loaded);
        return loaded;
    }

private:
    std::mutex m_mutex;
    std::map<std::filesystem::path, std::shared_ptr<const fasttext::FastText>> m_models;
};

ModelCache &modelCache()
{
    // Never deleted, so threads still embedding while the process exits do not meet a destroyed
    // mutex or map.
    static ModelCache *const cache = new ModelCache;
    return *cache;
}

} // namespace

std::filesystem::path NLEmbedder::defaultModelPath(const std::string &language)
{
    // A non-empty setting wins for every language; an empty one counts as unset.
    if (const char *configured = std::getenv("SAYVELO_EMBEDDINGS_MODEL");
        configured && *configured) {
        return configured;
    }
    const auto data = XdgPaths::dataHome();
    if (!data) {
        return {};
    }
    return *data / "sayvelo" / "embeddings" / (language + ".bin");
}

// The language is copied, not moved, because the other argument reads it and the evaluation order
// is unspecified.
NLEmbedder::NLEmbedder(std::string language) : NLEmbedder(language, defaultModelPath(language)) {}

NLEmbedder::NLEmbedder(std::string language, std::filesystem::path modelPath)
    : m_language(std::move(language)), m_modelPath(std::move(modelPath))
{
}

int NLEmbedder::dimension() const
{
    const auto model = modelCache().model(m_modelPath);
    return model ? model->getDimension() : 0;
}

std::optional<Vector> NLEmbedder::embed(std::string_view text) const
{
    const std::string prepared = unicode::trimmed(text);
    // Blank text returns here without triggering a model load.
    if (prepared.empty()) {
        return std::nullopt;
    }
    const auto model = modelCache().model(m_modelPath);
    if (!model) {
        return std::nullopt;
    }
    const auto dimension = static_cast<std::size_t>(model->getDimension());
    Vector sum(dimension, 0.0f);
    fasttext::Vector wordVector(static_cast<int64_t>(dimension));
    int counted = 0;
    for (const auto &word : unicode::words(prepared)) {
        model->getWordVector(wordVector, unicode::lowercased(word));
        // A word the model has neither seen nor any subword of comes back all zeros: no vector.
        if (wordVector.norm() == 0.0f) {
            continue;
        }
        for (std::size_t i = 0; i < dimension; ++i) {
            sum[i] += wordVector[static_cast<int64_t>(i)];
        }
        ++counted;
    }
    // Also keeps the division below from dividing by zero.
    if (counted == 0) {
        return std::nullopt;
    }
    // Elements 0.2 and 0.6 from two counted words sum to 0.8 and become 0.4. The mean is not
    // scaled to length 1.
    const float r = 1.0f / static_cast<float>(counted);
    for (float &x : sum) {
        x *= r;
    }
    return sum;
}

} // namespace sayvelo
