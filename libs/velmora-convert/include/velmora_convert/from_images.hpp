#pragma once
// A new PDF with one page per picture: JPEG pictures embedded unchanged (their
// Exif orientation honoured), PNG pictures as Deflate-compressed samples with
// a soft mask where they are transparent.

#include <velmora_convert/error.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmora_convert::from_images {

enum class ImagePageSize : std::uint8_t { Image, A4, Letter };

/// The PDF file bytes: NothingToExport for no pictures, BadPicture with the
/// index of the first picture that is not a usable JPEG or PNG (a JPEG needs
/// coded data after its headers), PictureTooLarge for a PNG of more than 50
/// million pixels.
ConvertResult<std::vector<std::uint8_t>> images_to_pdf(std::span<const std::vector<std::uint8_t>> pictures,
                                                       ImagePageSize page_size, float margin);

/// A number for a content stream: four decimals at most, no trailing zeros.
std::string number(float value);

}  // namespace velmora_convert::from_images
