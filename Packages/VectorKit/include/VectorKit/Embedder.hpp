// The interface that turns a text into a fixed-length vector for semantic search.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace sayvelo {

/// A vector of 32-bit floats.
using Vector = std::vector<float>;

/// Turns texts into vectors. Implementations are plain values usable from any thread at once.
class Embedder {
public:
    virtual ~Embedder() = default;
    /// The text's vector, or nothing when the text yields none (never an error).
    virtual std::optional<Vector> embed(std::string_view text) const = 0;
    /// The length of the vectors the embedder is built to produce.
    virtual int dimension() const = 0;
};

} // namespace sayvelo
