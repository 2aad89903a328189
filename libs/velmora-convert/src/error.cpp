/*
 * Turns a conversion error into an English sentence, picking by kind which of its fields go into
 * the text.
 */
#include <velmora_convert/error.hpp>

#include <fmt/format.h>

namespace velmora_convert {

std::string ConvertError::message() const {
  switch (kind) {
    case Kind::NothingToExport:
      return "there is nothing to export";
    case Kind::BadPicture:
      // `picture` counts from zero, so index 0 reads as picture 1.
      return fmt::format("picture {} is not a JPEG or PNG that can go into a PDF", picture + 1);
    case Kind::Write:
      return fmt::format("could not write the PDF: {}", text);
    case Kind::Zip:
      return zip.message();
    case Kind::PictureTooLarge:
      // Integer division: 50,000,000 is shown as 50.
      return fmt::format("picture {} is {} x {} pixels; a picture must have at most {} million pixels",
                         picture + 1, width, height, limit / 1'000'000);
  }
  return {};
}

}  // namespace velmora_convert
