// A self-contained feature-hashing embedder that needs no model.
#pragma once

#include "VectorKit/Embedder.hpp"

namespace sayvelo {

/// Counts hashed space-separated tokens of the trimmed, lower-cased text into `dimension`
/// buckets and normalises the counts. Deterministic across runs and machines. A dimension below
/// 1 has no bucket: every text then yields nothing. Plain value; any thread.
class DeterministicEmbedder final : public Embedder {
public:
    explicit DeterministicEmbedder(int dimension) : m_dimension(dimension) {}

    std::optional<Vector> embed(std::string_view text) const override;
    int dimension() const override { return m_dimension; }

private:
    int m_dimension;
};

} // namespace sayvelo
