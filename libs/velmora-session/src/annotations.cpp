/*
 * Turns annotation requests into changes of an open document, lists a page's annotations and finds
 * the text between two points. Adding and deleting convert the request first and then pass an edit
 * to commit_mutation_saving, which saves the changed model or puts the earlier one back when the
 * edit fails. A successful commit retires the old handle, so the next call must use the one in the
 * answer. Listing reads the model under the docs lock, while text selection asks the engine by
 * handle.
 */
#include "velmora_session/annotations.hpp"

#include <algorithm>
#include <utility>

#include <velmora_engine/search.hpp>
#include <velmora_engine/text_geometry.hpp>

#include "velmora_session/convert.hpp"

namespace velmora_session::annotations {
namespace {

namespace annot = velmora_annot;

SessionError annot_error(const annot::AnnotError& e) { return SessionError::annot(e.message()); }

// Copies the four numbers of each quad in their given order, without sorting corners; an empty
// list stays empty.
std::vector<annot::Rect> rects(const std::vector<Quad>& quads) {
  std::vector<annot::Rect> out;
  out.reserve(quads.size());
  for (const Quad& q : quads) out.push_back({q[0], q[1], q[2], q[3]});
  return out;
}

// Takes the components as they come; limiting them to 0..1 is left to add_annotation_impl.
std::optional<annot::Colour> colour(const std::optional<Rgb>& rgb) {
  if (!rgb) return std::nullopt;
  return annot::Colour{(*rgb)[0], (*rgb)[1], (*rgb)[2]};
}

// Limits a colour component or opacity to 0..1, so 1.4 becomes 1 and -0.2 becomes 0.
float unit(float v) { return std::clamp(v, 0.0f, 1.0f); }

LinkTargetDto link_record(const velmora_doc::LinkTarget& target) {
  if (const auto* uri = std::get_if<velmora_doc::LinkTarget::Uri>(&target.value))
    return {LinkTargetDto::Uri{uri->text}};
  return {LinkTargetDto::Page{std::get<velmora_doc::LinkTarget::Page>(target.value).index}};
}

}  // namespace

// Converts shape and numbers only and checks no ranges. The last branch takes whatever the earlier
// ones did not name, so a new input type needs its own branch before it.
annot::AnnotationKind to_annotation_kind(const AnnotationInput& input) {
  return std::visit(
      [](const auto& in) -> annot::AnnotationKind {
        using T = std::decay_t<decltype(in)>;
        if constexpr (std::is_same_v<T, HighlightInput>) {
          return annot::Highlight{rects(in.quads)};
        } else if constexpr (std::is_same_v<T, UnderlineInput>) {
          return annot::Underline{rects(in.quads)};
        } else if constexpr (std::is_same_v<T, StrikeOutInput>) {
          return annot::StrikeOut{rects(in.quads)};
        } else if constexpr (std::is_same_v<T, FreeTextInput>) {
          return annot::FreeText{in.text, in.font_size};
        } else if constexpr (std::is_same_v<T, InkInput>) {
          annot::Ink ink;
          for (const auto& stroke : in.strokes) {
            auto& points = ink.strokes.emplace_back();
            for (const auto& p : stroke) points.push_back({p[0], p[1]});
          }
          return ink;
        } else if constexpr (std::is_same_v<T, SquareInput>) {
          return annot::Square{colour(in.fill), in.line_width};
        } else {
          return annot::Circle{colour(in.fill), in.line_width};
        }
      },
      input);
}

// The request is taken by value so that its contents and modification text can be moved into the
// annotation.
SessionResult<OpenedDocumentInfo> add_annotation_impl(SessionState& state, AddAnnotationRequest request) {
  annot::NewAnnotation annotation{to_annotation_kind(request.annotation),
                                  {request.rect[0], request.rect[1], request.rect[2], request.rect[3]},
                                  {unit(request.color[0]), unit(request.color[1]), unit(request.color[2])},
                                  unit(request.opacity),
                                  std::move(request.contents),
                                  std::move(request.modified)};
  // The fill is still unlimited at this point, unlike the main colour and opacity, which went
  // through `unit` in the initialiser.
  if (auto* shape = std::get_if<annot::Square>(&annotation.kind); shape && shape->fill)
    for (float& c : *shape->fill) c = unit(c);
  if (auto* shape = std::get_if<annot::Circle>(&annotation.kind); shape && shape->fill)
    for (float& c : *shape->fill) c = unit(c);
  const std::uint32_t page = request.page_index;
  // `false` asks for an incremental update instead of a full save; this route also stamps the
  // document's modification time.
  return commit_mutation_saving(
      state, request.handle, false, [&](velmora_doc::Document& doc) -> SessionResult<void> {
        // The rectangle of free text depends on the page's media box, the text and the font size.
        // The box comes from the document, so the fitting has to happen inside the edit, before
        // the annotation is added.
        if (const auto* text = std::get_if<annot::FreeText>(&annotation.kind)) {
          auto media = doc.page_media_box(page);
          if (!media) return std::unexpected(to_session_error(media.error()));
          annotation.rect = annot::fit_free_text(
              annotation.rect, {media->x0, media->y0, media->x1, media->y1}, text->text, text->font_size);
        }
        auto added = annot::add_annotation(doc, page, annotation);
        if (!added) return std::unexpected(annot_error(added.error()));
        return {};
      });
}

SessionResult<OpenedDocumentInfo> delete_annotation_impl(SessionState& state,
                                                         const DeleteAnnotationRequest& request) {
  // The cast would turn generation 65537 into 1. The JSON reader refuses such values; code that
  // builds the request itself must keep to 65535.
  const pdfobj::ObjectId id{request.annotation_id[0], static_cast<std::uint16_t>(request.annotation_id[1])};
  return commit_mutation_saving(state, request.handle, false,
                                [&](velmora_doc::Document& doc) -> SessionResult<void> {
                                  auto deleted = annot::delete_annotation(doc, request.page_index, id);
                                  if (!deleted) return std::unexpected(annot_error(deleted.error()));
                                  return {};
                                });
}

SessionResult<std::vector<AnnotationSummaryDto>> list_page_annotations_impl(SessionState& state,
                                                                            Handle handle,
                                                                            std::uint32_t page_index) {
  // Held to the end, because `doc` and `pages` refer into the open document, which a commit could
  // change or move.
  auto docs = state.docs.lock();
  auto doc = resolve_doc(*docs, handle);
  if (!doc) return std::unexpected(doc.error());
  const auto& pages = (*doc)->current_page_objects();
  // Guards the indexing below: with 3 pages, index 3 is refused. The error is wrapped as an
  // annotation error, like a failed listing.
  if (page_index >= pages.size())
    return std::unexpected(annot_error(annot::AnnotError::from(
        velmora_doc::DocError::page_out_of_range(page_index, static_cast<std::uint32_t>(pages.size())))));
  auto listed = annot::list_annotations_of_page((*doc)->doc, pages[page_index]);
  if (!listed) return std::unexpected(annot_error(listed.error()));
  std::vector<AnnotationSummaryDto> out;
  out.reserve(listed->size());
  // The strings are moved out of `listed`, which must not be read after this loop.
  for (annot::AnnotationSummary& s : *listed) {
    AnnotationSummaryDto dto{{s.id.num, s.id.gen}, std::move(s.subtype), s.rect, std::move(s.contents), {}};
    if (s.link) dto.link = link_record(*s.link);
    out.push_back(std::move(dto));
  }
  return out;
}

SessionResult<TextSelection> select_text_impl(SessionState& state, const TextSelectionQuadsRequest& request) {
  const velmora_engine::Engine& engine = state.engine();
  auto boxes = engine.page_char_boxes(request.handle, request.page_index);
  if (!boxes) return std::unexpected(to_session_error(boxes.error()));
  // Y grows upwards, so the start is the top left corner of the dragged box and the end its bottom
  // right. A drag from (300, 100) to (50, 700) gives start (50, 700) and end (300, 100), whichever
  // way it was drawn.
  const float start_x = std::min(request.x0, request.x1), start_y = std::max(request.y0, request.y1);
  const float end_x = std::max(request.x0, request.x1), end_y = std::min(request.y0, request.y1);
  auto start = velmora_engine::nearest_char_index(*boxes, start_x, start_y);
  auto end = velmora_engine::nearest_char_index(*boxes, end_x, end_y);
  // Finding no character is not an error; the answer is an empty selection.
  if (!start || !end) return TextSelection{};
  // Accepts a point up to 20 units outside the character's box: left 100 and right 110 allow x
  // from 80 to 130. The box is looked up by its `index` member, not by its place in the list.
  auto near_box = [&](std::uint32_t index, float x, float y) {
    auto box = std::ranges::find_if(*boxes, [index](const auto& b) { return b.index == index; });
    return box != boxes->end() && box->left - 20 <= x && x <= box->right + 20 && box->bottom - 20 <= y &&
           y <= box->top + 20;
  };
  // The nearest character may be far away, so without this test a drag over blank space would
  // select distant text.
  if (!near_box(*start, start_x, start_y) || !near_box(*end, end_x, end_y)) return TextSelection{};

  TextSelection selection{velmora_engine::char_range_to_line_quads(*boxes, *start, *end), {}};
  auto chars = engine.page_chars(request.handle, request.page_index);
  if (!chars) return std::unexpected(to_session_error(chars.error()));
  // The two indices can come out in either order. The range includes both ends: 9 and 4 give 6
  // characters starting at 4.
  const std::uint32_t lo = std::min(*start, *end), hi = std::max(*start, *end);
  // When the range reaches past the page's characters, the quads are answered with empty text.
  if (hi < chars->size())
    selection.text = velmora_engine::text_of(std::span<const char32_t>(chars->data() + lo, hi - lo + 1));
  return selection;
}

}  // namespace velmora_session::annotations
