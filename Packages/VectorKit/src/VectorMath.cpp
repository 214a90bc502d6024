// Vector routines as plain loops the compiler vectorises.
#include "VectorKit/VectorMath.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace sayvelo::VectorMath {
namespace {

// Provides the float arithmetic behind similarity scores and the byte form of vectors. Sums start
// at 0 and run in element order, as the block scan in `VectorIndex` does; changing the order here
// could make the two score differently. `encode` and `decodeInto` mirror each other: four bytes
// per float, lowest first.
float sumOfSquares(const float *values, std::size_t count)
{
    float sum = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        sum += values[i] * values[i];
    }
    return sum;
}

float sumOfSquares(const Vector &v)
{
    return sumOfSquares(v.data(), v.size());
}

} // namespace

Vector l2Normalised(const Vector &v)
{
    const float n = std::sqrt(sumOfSquares(v));
    // Written as a negation so that NaN, like zero, returns the input unscaled.
    if (!(n > 0.0f)) {
        return v;
    }
    const float r = 1.0f / n;
    Vector out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        out[i] = v[i] * r;
    }
    return out;
}

float norm(const Vector &v)
{
    return std::sqrt(sumOfSquares(v));
}

float norm(const float *values, std::size_t count)
{
    return std::sqrt(sumOfSquares(values, count));
}

float cosine(const Vector &a, const Vector &b)
{
    return cosine(a, norm(a), b);
}

// `normA` must be the norm of `a`; a scan works it out once for all rows.
float cosine(const Vector &a, float normA, const Vector &b)
{
    if (a.empty() || a.size() != b.size()) {
        return 0.0f;
    }
    float dot = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
    }
    const float p = norm(b) * normA;
    return p > 0.0f ? dot / p : 0.0f;
}

std::string encode(const Vector &v)
{
    std::string bytes(v.size() * 4, '\0');
    for (std::size_t i = 0; i < v.size(); ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &v[i], 4);
        for (int b = 0; b < 4; ++b) {
            // 1.0f has the bits 0x3F800000, stored as 00 00 80 3F.
            bytes[i * 4 + b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
        }
    }
    return bytes;
}

std::optional<Vector> decode(std::string_view bytes)
{
    Vector v;
    if (!decodeInto(bytes, v)) {
        return std::nullopt;
    }
    return v;
}

bool decodeInto(std::string_view bytes, Vector &v)
{
    // Checked before the resize, so refused input leaves `v` as it was.
    if (bytes.size() % 4 != 0) {
        return false;
    }
    v.resize(bytes.size() / 4);
    for (std::size_t i = 0; i < v.size(); ++i) {
        std::uint32_t bits = 0;
        for (int b = 0; b < 4; ++b) {
            // Through unsigned char first: a signed 0x80 would widen to 0xFFFFFF80 and overwrite
            // the higher bytes.
            bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i * 4 + b]))
                    << (8 * b);
        }
        std::memcpy(&v[i], &bits, 4);
    }
    return true;
}

} // namespace sayvelo::VectorMath
