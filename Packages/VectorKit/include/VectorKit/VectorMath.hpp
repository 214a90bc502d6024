// Single-precision vector routines and the stored form of a vector.
#pragma once

#include "VectorKit/Embedder.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sayvelo::VectorMath {

/// `v` scaled to length 1; all-zero, empty or non-number vectors come back unchanged.
Vector l2Normalised(const Vector &v);
/// The Euclidean norm, in single precision.
float norm(const Vector &v);
/// The same norm of the `count` floats at `values`.
float norm(const float *values, std::size_t count);
/// The cosine similarity; 0 for empty vectors, different lengths or a zero norm.
float cosine(const Vector &a, const Vector &b);
/// The same cosine with `normA` = `norm(a)` worked out once by a caller that scores many `b`.
float cosine(const Vector &a, float normA, const Vector &b);
/// The stored form: each element as a little-endian IEEE 754 float, no header.
std::string encode(const Vector &v);
/// Reads the stored form back; nothing when the byte count is not a multiple of 4.
std::optional<Vector> decode(std::string_view bytes);
/// `decode` into `out`, reusing its storage; false (and `out` unchanged) for a bad byte count.
bool decodeInto(std::string_view bytes, Vector &out);

} // namespace sayvelo::VectorMath
