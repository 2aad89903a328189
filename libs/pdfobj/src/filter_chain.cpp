// A stream's Filter chain: which decoder runs, in which order, with which
// DecodeParms.
#include <pdfobj/filters.hpp>

#include <cmath>
#include <limits>
#include <string_view>

#include "filter_common.hpp"

namespace pdfobj {
namespace {

// More filters than this on one stream is never legitimate and only serves
// to burn time.
constexpr std::size_t kMaxFilters = 32;

// Image stands for the formats that decode_stream hands back still encoded; the other values
// either run a decoder or, for Crypt, pass the data on.
enum class FilterId { Flate, Lzw, AsciiHex, Ascii85, RunLength, Crypt, Image };

// Matches full and short names exactly, case included. An unknown name gives nullopt, which
// decode_stream treats as an error, unlike Image.
std::optional<FilterId> filter_id(std::string_view name) {
  if (name == "FlateDecode" || name == "Fl") return FilterId::Flate;
  if (name == "LZWDecode" || name == "LZW") return FilterId::Lzw;
  if (name == "ASCIIHexDecode" || name == "AHx") return FilterId::AsciiHex;
  if (name == "ASCII85Decode" || name == "A85") return FilterId::Ascii85;
  if (name == "RunLengthDecode" || name == "RL") return FilterId::RunLength;
  if (name == "Crypt") return FilterId::Crypt;
  if (name == "DCTDecode" || name == "DCT" || name == "JPXDecode" || name == "CCITTFaxDecode" ||
      name == "CCF" || name == "JBIG2Decode") {
    return FilterId::Image;
  }
  return std::nullopt;
}

// Without a graph a reference stays a reference, so the type tests that follow see neither a name
// nor a dictionary.
const Object& follow(const Object& o, const Graph* graph) { return graph ? graph->resolve(o) : o; }

// parms points into the stream dictionary or the graph, so a Step must not outlive either of them.
struct Step {
  std::string name;
  const Dictionary* parms = nullptr;
};

// Pairs each filter name with its parameters, in the order the decoders run. A missing Filter
// gives an empty chain, not an error.
Result<std::vector<Step>> chain_of(const Dictionary& dict, const Graph* graph) {
  std::vector<Step> steps;
  const Object* filter = dict.get("Filter");
  if (!filter) return steps;
  const Object& f = follow(*filter, graph);
  const Object* parms_entry = dict.get("DecodeParms");
  const Object* parms = parms_entry ? &follow(*parms_entry, graph) : nullptr;

  // With Filter [/A85 /Fl] and DecodeParms [null << /Predictor 12 >>], step 0 gets nullptr and
  // step 1 the dictionary. A lone dictionary beside several filters goes to the first one, and an
  // array that is too short leaves the later filters without parameters.
  auto parms_at = [&](std::size_t i, bool single) -> const Dictionary* {
    if (!parms) return nullptr;
    if (const auto* d = parms->if_dict()) return i == 0 || single ? d : nullptr;
    if (const auto* a = parms->if_array(); a && i < a->size()) return follow((*a)[i], graph).if_dict();
    return nullptr;
  };

  if (f.is_null()) return steps;
  if (f.is_name()) {
    steps.push_back({f.as_name(), parms_at(0, true)});
    return steps;
  }
  const Array* names = f.if_array();
  if (!names) return detail::filter_error("the stream's Filter is neither a name nor an array");
  if (names->size() > kMaxFilters) return detail::filter_error("the stream has too many filters");
  for (std::size_t i = 0; i < names->size(); ++i) {
    const Object& n = follow((*names)[i], graph);
    if (!n.is_name())
      return detail::filter_error("the stream's Filter array holds something other than a name");
    steps.push_back({n.as_name(), parms_at(i, names->size() == 1)});
  }
  return steps;
}

// A DecodeParms number as an int, saturating so that absurd values fail the
// later range checks instead of wrapping into plausible ones.
int parm_int(const Dictionary* parms, std::string_view key, int fallback, const Graph* graph) {
  if (!parms) return fallback;
  const Object* o = parms->get(key);
  if (!o) return fallback;
  const auto v = follow(*o, graph).number();
  if (!v) return fallback;
  // Converting NaN or an out-of-range double to int is undefined, so these three tests must come
  // before the cast. In-range fractions are cut: 12.9 becomes 12.
  if (std::isnan(*v)) return 0;
  if (*v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (*v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(*v);
}

// Passes a decoder's error straight through, so callers can wrap the decoder call directly. The
// limit applies once to the decoded data and again to the data after the predictor.
Result<std::vector<std::uint8_t>> with_predictor(Result<std::vector<std::uint8_t>> decoded,
                                                 const Dictionary* parms, std::size_t max_output,
                                                 const Graph* graph) {
  if (!decoded) return decoded;
  PredictorParams p;
  p.predictor = parm_int(parms, "Predictor", 1, graph);
  if (p.predictor <= 1) return decoded;
  // These give undo_predictor its row size: Colors 3, BitsPerComponent 8 and Columns 100 make rows
  // of 300 bytes, each preceded by one filter type byte in the PNG case.
  p.colors = parm_int(parms, "Colors", 1, graph);
  p.bits_per_component = parm_int(parms, "BitsPerComponent", 8, graph);
  p.columns = parm_int(parms, "Columns", 1, graph);
  return undo_predictor(*decoded, p, max_output);
}

}  // namespace

// Feeds each decoder's output to the next, starting from a copy of raw. max_output bounds each
// step by itself, not the sum of the steps.
Result<std::vector<std::uint8_t>> decode_stream(const Dictionary& stream_dict,
                                                std::span<const std::uint8_t> raw, std::size_t max_output,
                                                const Graph* graph) {
  auto steps = chain_of(stream_dict, graph);
  if (!steps) return std::unexpected(steps.error());
  std::vector<std::uint8_t> current(raw.begin(), raw.end());
  for (const Step& step : *steps) {
    const auto id = filter_id(step.name);
    if (!id) return detail::filter_error(fmt::format("unsupported filter /{}", step.name));
    Result<std::vector<std::uint8_t>> next;
    switch (*id) {
      case FilterId::Image:
        // Filters before the image filter have been undone by now and those after it are not run:
        // [/A85 /DCT] returns JPEG data.
        return current;
      case FilterId::Crypt:
        // Goes on to the next step with current untouched. A break would move the still empty next
        // into current and lose the data.
        continue;
      case FilterId::Flate:
        next = with_predictor(flate_decode(current, max_output), step.parms, max_output, graph);
        break;
      case FilterId::Lzw:
        // EarlyChange defaults to 1, which widens the codes one entry sooner: to 10 bits when the
        // next free code is 511 instead of 512.
        next = with_predictor(
            lzw_decode(current, parm_int(step.parms, "EarlyChange", 1, graph) != 0, max_output), step.parms,
            max_output, graph);
        break;
      case FilterId::AsciiHex:
        next = ascii_hex_decode(current, max_output);
        break;
      case FilterId::Ascii85:
        next = ascii85_decode(current, max_output);
        break;
      case FilterId::RunLength:
        next = run_length_decode(current, max_output);
        break;
    }
    if (!next) return next;
    current = std::move(*next);
  }
  return current;
}

// Looks at the names only and decodes nothing. A malformed chain counts as having no image filter,
// and an unsupported name does not stop the search.
bool has_image_filter(const Dictionary& stream_dict, const Graph* graph) {
  auto steps = chain_of(stream_dict, graph);
  if (!steps) return false;
  for (const Step& step : *steps) {
    if (filter_id(step.name) == FilterId::Image) return true;
  }
  return false;
}

}  // namespace pdfobj
