// Feature hashing of space-separated tokens.
#include "VectorKit/DeterministicEmbedder.hpp"

#include "VectorKit/VectorMath.hpp"

#include <Core/UnicodeText.hpp>

#include <cstdint>

namespace sayvelo {

std::optional<Vector> DeterministicEmbedder::embed(std::string_view text) const
{
    const std::string prepared = unicode::lowercased(unicode::trimmed(text));
    if (prepared.empty() || m_dimension < 1) {
        return std::nullopt;
    }
    Vector counts(static_cast<std::size_t>(m_dimension), 0.0f);
    for (const auto &token : unicode::splitAtSpaces(prepared)) {
        // FNV-1a's step and prime, with this system's own start value: stored vectors depend on it.
        std::uint64_t h = 1469598103934665603ull;
        for (unsigned char byte : token) {
            h ^= byte;
            h *= 1099511628211ull;
        }
        counts[h % static_cast<std::uint64_t>(m_dimension)] += 1.0f;
    }
    return VectorMath::l2Normalised(counts);
}

} // namespace sayvelo
