// Token and inline-image rules shared by the content decoder and encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <pdfobj/object.hpp>

#include "lexer.hpp"

namespace pdfobj::detail {

// A number token: optional sign, digits with at most one point, at least one
// digit; an integer when it fits 64 bits, else a real saturated to the float
// range. Anything else made of regular characters is an operator (or true,
// false, null).
std::optional<Object> parse_number_token(std::string_view token);

// The byte length of an inline image's data when its dictionary tells it:
// an explicit L/Length, or for unfiltered images the size that Width,
// Height, BitsPerComponent and the colour space imply.
std::optional<std::size_t> inline_image_length(const Dictionary& dict);

}  // namespace pdfobj::detail
