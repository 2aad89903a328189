#pragma once
// The error of the conversions.

#include <velmora_zip/zip.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace velmora_convert {

struct ConvertError {
  enum class Kind : std::uint8_t { NothingToExport, BadPicture, Write, Zip };
  Kind kind = Kind::NothingToExport;
  std::size_t picture = 0;  // BadPicture: 0-based
  std::string text;         // Write
  velmora_zip::ZipError zip;

  static ConvertError nothing_to_export() { return {Kind::NothingToExport, 0, {}, {}}; }
  static ConvertError bad_picture(std::size_t index) { return {Kind::BadPicture, index, {}, {}}; }
  static ConvertError write(std::string text) { return {Kind::Write, 0, std::move(text), {}}; }
  static ConvertError zip_error(velmora_zip::ZipError error) { return {Kind::Zip, 0, {}, std::move(error)}; }

  std::string message() const;
  bool operator==(const ConvertError&) const = default;
};

template <class T>
using ConvertResult = std::expected<T, ConvertError>;

}  // namespace velmora_convert
