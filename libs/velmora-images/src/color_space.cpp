/*
 * Answers two questions about an image dictionary: which filter is last in its chain, and how many
 * components its colour space has. components_for resolves the space, then goes by a bare name or
 * by the name that opens an array; an ICCBased array leads on to the N entry of its profile
 * stream. Whatever does not match gives an empty result, not a guess.
 */
#include <velmora_images/images.hpp>

namespace velmora_images {

std::optional<std::string> final_filter(const pdfobj::Dictionary& dict) {
  const pdfobj::Object* filter = dict.get("Filter");
  if (!filter) return std::nullopt;
  if (filter->is_name()) return filter->as_name();
  // Filters are undone in array order, so the last one tells what form the data has once the
  // others are gone: [ASCII85Decode FlateDecode] gives FlateDecode.
  if (const auto* chain = filter->if_array(); chain && !chain->empty() && chain->back().is_name())
    return chain->back().as_name();
  return std::nullopt;
}

namespace {

std::optional<unsigned> named_space_components(std::string_view name) {
  if (name == "DeviceGray" || name == "G" || name == "CalGray") return 1;
  if (name == "DeviceRGB" || name == "RGB" || name == "CalRGB") return 3;
  if (name == "DeviceCMYK" || name == "CMYK") return 4;
  return std::nullopt;
}

std::optional<unsigned> icc_components(const pdfobj::Object& profile,
                                       const velmora_metrics::Resolve& resolver) {
  const pdfobj::Dictionary* dict = resolver.resolve(profile).dict_or_stream_dict();
  if (!dict) return std::nullopt;
  const pdfobj::Object* n = dict->get("N");
  if (!n) return std::nullopt;
  const pdfobj::Object& value = resolver.resolve(*n);
  if (!value.is_int()) return std::nullopt;
  const auto count = value.as_int();
  // The count is checked before the cast, so a negative or huge N cannot wrap into a valid one.
  if (count == 1 || count == 3 || count == 4) return static_cast<unsigned>(count);
  return std::nullopt;
}

}  // namespace

std::optional<unsigned> components_for(const pdfobj::Object& color_space,
                                       const velmora_metrics::Resolve& resolver) {
  const pdfobj::Object& space = resolver.resolve(color_space);
  if (space.is_name()) return named_space_components(space.as_name());
  const auto* array = space.if_array();
  if (!array || array->empty() || !(*array)[0].is_name()) return std::nullopt;
  const std::string& family = (*array)[0].as_name();
  if (family == "CalGray") return 1;
  if (family == "CalRGB") return 3;
  if (family == "ICCBased" && array->size() >= 2) return icc_components((*array)[1], resolver);
  return std::nullopt;
}

}  // namespace velmora_images
