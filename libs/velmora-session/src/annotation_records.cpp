// The JSON forms of the annotation requests and answers.
#include "velmora_session/annotations.hpp"

namespace {

using velmora_json::Json;
using velmora_json::JsonError;
using velmora_json::read_key;
using velmora_json::Result;
namespace an = velmora_session::annotations;

// Collects the first failure of a sequence of reads.
class Reader {
 public:
  // Keeps a reference to the caller's JSON, so a Reader must not outlive `v`. A value that is not
  // an object sets the error here, and the later key calls then do nothing.
  Reader(const Json& v, std::string_view record) : v_(v) {
    if (!v.is_object()) error_ = velmora_json::detail::type_error(v, record);
  }
  // On failure `out` keeps its former value. Since reads stop at the first error, call order
  // decides what is reported: with both "rect" and "color" bad, the one read first is named.
  template <class T>
  void key(std::string_view key, T& out) {
    if (error_) return;
    auto r = read_key<T>(v_, key);
    if (!r) {
      error_ = r.error();
      return;
    }
    out = std::move(*r);
  }
  // For checks that read_key cannot make. An error already held wins, so a range check on a field
  // whose read failed cannot hide the read's own error.
  void fail(std::string text) {
    if (!error_) error_ = JsonError{std::move(text)};
  }
  // Moves the error out of the Reader, so call it once, after the last key.
  template <class T>
  Result<T> finish(T value) {
    if (error_) return std::unexpected(std::move(*error_));
    return value;
  }

 private:
  const Json& v_;
  std::optional<JsonError> error_;
};

// Serves the three text markups alike: each has a `quads` member and converts to AnnotationInput.
template <class Quads>
Result<an::AnnotationInput> read_quads(const Json& v, std::string_view record) {
  Quads out;
  Reader r(v, record);
  r.key("quads", out.quads);
  return r.finish(an::AnnotationInput(std::move(out)));
}

}  // namespace

// The tag and the variant's fields sit side by side in one object, as in {"kind": "ink",
// "strokes": [...]}, so each branch reads from the same `v`.
Result<an::AnnotationInput> velmora_json::Codec<an::AnnotationInput>::read(const Json& v) {
  if (!v.is_object()) return std::unexpected(detail::type_error(v, "internally tagged enum AnnotationInput"));
  auto tag = read_key<std::string>(v, "kind");
  if (!tag) return std::unexpected(tag.error());
  const std::string& kind = *tag;
  if (kind == "highlight")
    return read_quads<an::HighlightInput>(v, "struct variant AnnotationInput::Highlight");
  if (kind == "underline")
    return read_quads<an::UnderlineInput>(v, "struct variant AnnotationInput::Underline");
  if (kind == "strikeOut")
    return read_quads<an::StrikeOutInput>(v, "struct variant AnnotationInput::StrikeOut");
  if (kind == "freeText") {
    an::FreeTextInput out;
    Reader r(v, "struct variant AnnotationInput::FreeText");
    r.key("text", out.text);
    r.key("fontSize", out.font_size);
    return r.finish(an::AnnotationInput(std::move(out)));
  }
  if (kind == "ink") {
    an::InkInput out;
    Reader r(v, "struct variant AnnotationInput::Ink");
    r.key("strokes", out.strokes);
    return r.finish(an::AnnotationInput(std::move(out)));
  }
  // Both shapes carry the same two fields, so they are read as a square first and turned into a
  // circle afterwards.
  if (kind == "square" || kind == "circle") {
    an::SquareInput out;
    Reader r(v, "struct variant AnnotationInput");
    r.key("fill", out.fill);
    r.key("lineWidth", out.line_width);
    auto read = r.finish(out);
    if (!read) return std::unexpected(read.error());
    if (kind == "square") return an::AnnotationInput(*read);
    return an::AnnotationInput(an::CircleInput{read->fill, read->line_width});
  }
  // The names in this message are kept by hand; a new branch above needs its name added here.
  return std::unexpected(JsonError{
      fmt::format("unknown variant `{}`, expected one of `highlight`, `underline`, `strikeOut`, `freeText`, "
                  "`ink`, `square`, `circle`",
                  kind)});
}

Result<an::AddAnnotationRequest> velmora_json::Codec<an::AddAnnotationRequest>::read(const Json& v) {
  an::AddAnnotationRequest out;
  Reader r(v, "struct AddAnnotationRequest");
  r.key("handle", out.handle);
  r.key("pageIndex", out.page_index);
  r.key("rect", out.rect);
  r.key("color", out.color);
  r.key("opacity", out.opacity);
  r.key("contents", out.contents);
  r.key("annotation", out.annotation);
  r.key("modified", out.modified);
  return r.finish(std::move(out));
}

Result<an::DeleteAnnotationRequest> velmora_json::Codec<an::DeleteAnnotationRequest>::read(const Json& v) {
  an::DeleteAnnotationRequest out;
  Reader r(v, "struct DeleteAnnotationRequest");
  r.key("handle", out.handle);
  r.key("pageIndex", out.page_index);
  // The generation is read wider than 16 bits so that the check below sees 65536 as such and not
  // as 0.
  r.key("annotationId", out.annotation_id);
  // A generation past 16 bits names no object; cutting it would name another.
  if (out.annotation_id[1] > 0xFFFF)
    r.fail(fmt::format("invalid value: generation `{}`, expected a generation from 0 to 65535",
                       out.annotation_id[1]));
  return r.finish(out);
}

Json velmora_json::Codec<an::LinkTargetDto>::write(const an::LinkTargetDto& v) {
  if (const auto* uri = std::get_if<an::LinkTargetDto::Uri>(&v.target))
    return Json{{"kind", "uri"}, {"uri", uri->uri}};
  // Whatever is not a Uri must be a Page: a third alternative in the variant would make std::get
  // throw here.
  return Json{{"kind", "page"}, {"pageIndex", std::get<an::LinkTargetDto::Page>(v.target).page_index}};
}

Json velmora_json::Codec<an::AnnotationSummaryDto>::write(const an::AnnotationSummaryDto& v) {
  Json out = Json::object();
  out["id"] = to_json(v.id);
  out["subtype"] = v.subtype;
  out["rect"] = to_json(v.rect);
  out["contents"] = to_json(v.contents);
  // Without a link the key is left out altogether instead of being written as null.
  if (v.link) out["link"] = to_json(*v.link);
  return out;
}
