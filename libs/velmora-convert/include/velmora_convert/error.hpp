/*
 * Carries the reason a conversion failed as one plain value: `kind` tells the case and the other
 * fields hold its details. The static functions build each case, and ConvertResult returns either
 * the result or such an error.
 */
#pragma once
// The error of the conversions.

#include <velmora_zip/zip.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace velmora_convert {

struct ConvertError {
  enum class Kind : std::uint8_t { NothingToExport, BadPicture, Write, Zip, PictureTooLarge };
  Kind kind = Kind::NothingToExport;
  std::size_t picture = 0;  // BadPicture, PictureTooLarge: 0-based
  std::string text;         // Write
  velmora_zip::ZipError zip;
  std::uint32_t width = 0, height = 0;  // PictureTooLarge
  std::uint64_t limit = 0;              // PictureTooLarge: the most pixels a picture may have

  // Here and below, the braces fill the fields in declaration order, so moving a field means
  // changing these functions too; fields left out keep their defaults.
  static ConvertError nothing_to_export() { return {Kind::NothingToExport, 0, {}, {}}; }
  static ConvertError bad_picture(std::size_t index) { return {Kind::BadPicture, index, {}, {}}; }
  static ConvertError write(std::string text) { return {Kind::Write, 0, std::move(text), {}}; }
  static ConvertError zip_error(velmora_zip::ZipError error) { return {Kind::Zip, 0, {}, std::move(error)}; }
  static ConvertError picture_too_large(std::size_t index, std::uint32_t width, std::uint32_t height,
                                        std::uint64_t limit) {
    return {Kind::PictureTooLarge, index, {}, {}, width, height, limit};
  }

  std::string message() const;
  // Compares every field, including those the kind does not use, so two errors are equal only when
  // their unused fields match as well.
  bool operator==(const ConvertError&) const = default;
};

template <class T>
using ConvertResult = std::expected<T, ConvertError>;

}  // namespace velmora_convert
