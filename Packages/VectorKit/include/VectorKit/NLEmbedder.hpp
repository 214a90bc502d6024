// Word-vector embeddings from a fastText model, the desktop's stand-in for a language's
// embedding service.
#pragma once

#include "VectorKit/Embedder.hpp"

#include <filesystem>
#include <string>

namespace sayvelo {

/// Embeds a text as the mean of its lower-cased words' vectors from the fastText model of its
/// language (words found through Unicode word boundaries; words the model knows nothing of are
/// not counted). The model is "<language>.bin" in `$XDG_DATA_HOME/sayvelo/embeddings/`, or the
/// file named by SAYVELO_EMBEDDINGS_MODEL. Without a loadable model `dimension` is 0 and every
/// text yields nothing, so search falls back to full text alone. Models load on first use, not at
/// construction, and are shared by the whole process. Plain value; any thread.
class NLEmbedder final : public Embedder {
public:
    /// `language` is a language code such as "en".
    explicit NLEmbedder(std::string language = "en");
    /// Uses the model at `modelPath` (tests, or a model somewhere else).
    NLEmbedder(std::string language, std::filesystem::path modelPath);

    std::optional<Vector> embed(std::string_view text) const override;
    /// The model's dimension; the first call (or `embed`) loads the model, which can take
    /// seconds, so call it off the main thread.
    int dimension() const override;
    const std::string &language() const { return m_language; }

    /// Where the model of `language` is looked for.
    static std::filesystem::path defaultModelPath(const std::string &language);

private:
    std::string m_language;
    std::filesystem::path m_modelPath;
};

} // namespace sayvelo
