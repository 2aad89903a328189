#include "velmora_session/textedit.hpp"

#include <fmt/format.h>

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <velmora_textedit/edit.hpp>
#include <velmora_textedit/font.hpp>
#include <velmora_textedit/images.hpp>
#include <velmora_textedit/paragraph.hpp>
#include <velmora_textedit/runs.hpp>

#include <velmora_utf/utf.hpp>

#include "text_drawn.hpp"
#include "velmora_session/convert.hpp"

namespace velmora_session::textedit {
namespace {

using velmora_textedit::TextEditResult;

template <class T>
SessionResult<T> from_textedit(TextEditResult<T> result) {
  if (!result) return std::unexpected(doc_error(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

std::array<float, 4> narrowed(const velmora_textedit::Rect& r) {
  return {static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2]),
          static_cast<float>(r[3])};
}

TextRunDto run_record(std::size_t index, velmora_textedit::TextRun& run,
                      const std::map<std::string, velmora_textedit::font::FontInfo>& fonts) {
  TextRunDto dto;
  dto.index = index;
  dto.text = std::move(run.text);
  dto.rect = narrowed(run.rect);
  dto.font_size = static_cast<float>(run.font_size);
  dto.is_editable = run.editable;
  if (auto font = fonts.find(run.font); font != fonts.end()) {
    dto.font_family = font->second.base_font;
    dto.bold = font->second.bold;
    dto.italic = font->second.italic;
    dto.serif = font->second.serif;
    dto.monospace = font->second.monospace;
  }
  if (auto rgb = run.style.fill.rgb())
    dto.color = std::array{static_cast<float>((*rgb)[0]), static_cast<float>((*rgb)[1]),
                           static_cast<float>((*rgb)[2])};
  const velmora_textedit::Matrix& m = run.matrix;
  dto.baseline = static_cast<float>(m[5]);
  dto.drawn_size = static_cast<float>(velmora_textedit::drawn_size(run));
  return dto;
}

ParagraphDto paragraph_record(std::size_t index, velmora_textedit::paragraph::Paragraph& p) {
  ParagraphDto dto;
  dto.index = index;
  dto.text = std::move(p.text);
  for (auto& [text, run] : p.pieces) dto.pieces.push_back({std::move(text), run});
  dto.run_indices.assign(p.run_indices.begin(), p.run_indices.end());
  dto.rect = narrowed(p.rect);
  dto.left = static_cast<float>(p.left);
  dto.first_baseline = static_cast<float>(p.first_baseline);
  dto.leading = static_cast<float>(p.leading);
  dto.width = static_cast<float>(p.width);
  dto.line_count = p.line_count;
  dto.font_size = static_cast<float>(p.font_size);
  return dto;
}

// Runs `list` on the document under the docs lock, held for the whole listing.
template <class List>
auto with_document(SessionState& state, Handle handle, List list)
    -> decltype(list(std::declval<velmora_doc::Document&>())) {
  auto docs = state.docs.lock();
  auto doc = resolve_doc(*docs, handle);
  if (!doc) return std::unexpected(doc.error());
  return list((*doc)->doc);
}

SessionResult<velmora_textedit::TextRun> run_at(const velmora_doc::Document& doc, std::uint32_t page,
                                                std::size_t index) {
  auto runs = from_textedit(velmora_textedit::list_text_runs_in_page(doc, page));
  if (!runs) return std::unexpected(runs.error());
  if (index >= runs->size())
    return std::unexpected(SessionError::doc(
        fmt::format("run index {} out of range ({} runs on this page)", index, runs->size())));
  return std::move((*runs)[index]);
}

SessionResult<std::vector<velmora_textedit::ImagePlacement>> placements_of(const velmora_doc::Document& doc,
                                                                           std::uint32_t page) {
  auto content = doc.page_content_bytes(page);
  if (!content) return std::unexpected(to_session_error(content.error()));
  return from_textedit(velmora_textedit::list_image_placements(page, *content));
}

using velmora_utf::is_white_space;

// The characters of a text without its white space: what a reader's
// extraction must give back, however it breaks lines and spaces words.
// The characters that leave ink, PDFium's line-end hyphen as the hyphen it shows.
std::u32string ink_of(std::u32string_view text) {
  std::u32string ink;
  for (char32_t c : text)
    if (!is_white_space(c)) ink.push_back(c == velmora_engine::kLineEndHyphen ? U'-' : c);
  return ink;
}

std::u32string ink_of(const std::vector<char32_t>& chars) {
  return ink_of(std::u32string_view(chars.data(), chars.size()));
}

// Whether the old text could be read out of what PDFium shows: none of it
// lost to codes without characters, and found among the page's characters.
bool readable_in(const std::vector<char32_t>& shown, std::string_view old_text) {
  const std::u32string old_ink = ink_of(velmora_utf::decode_utf8(old_text));
  return !old_ink.empty() && old_ink.find(velmora_utf::kReplacement) == std::u32string::npos &&
         ink_of(shown).find(old_ink) != std::u32string::npos;
}

// An edit must show its text where the old text could be read: a font whose
// codes draw other glyphs than its encoding says would otherwise answer
// success for text nobody can find. Refused with the characters the page
// does not show (all of them when each shows somewhere, but not in order).
SessionResult<void> reads_back(const velmora_engine::Engine& engine, Handle edited, std::uint32_t page_index,
                               const std::u32string& new_ink) {
  if (new_ink.empty()) return {};
  auto after = engine.page_chars(edited, page_index);
  if (!after) return std::unexpected(to_session_error(after.error()));
  const std::u32string page = ink_of(*after);
  if (page.find(new_ink) != std::u32string::npos) return {};
  std::vector<char32_t> missing;
  for (char32_t c : new_ink)
    if (page.find(c) == std::u32string::npos && std::ranges::find(missing, c) == missing.end())
      missing.push_back(c);
  if (missing.empty())
    for (char32_t c : new_ink)
      if (std::ranges::find(missing, c) == missing.end()) missing.push_back(c);
  return std::unexpected(doc_error(velmora_textedit::TextEditError::missing_glyphs(std::move(missing))));
}

// The number of character codes `segment` shows.
std::size_t codes_of(const velmora_textedit::RunSegment& segment, bool two_byte) {
  std::size_t codes = 0;
  for (const pdfobj::Object& operand : segment.operands) {
    if (!operand.is_string()) continue;
    const std::size_t bytes = operand.as_string().bytes.size();
    codes += two_byte ? bytes - bytes / 2 : bytes;
  }
  return codes;
}

// Gives the show operators of `run` whose advance its font does not tell
// (no widths: a Type 3 font, a font without Widths) the advance PDFium drew
// them with, so that removing them leaves the rest of the line where it was.
// The run is found among PDFium's characters by its first operator's start,
// which must be exact; each operator's characters follow in content order,
// and its advance runs to the next character on the same baseline (or, at
// the end of the line, to the end of its last character's box). Operators
// that cannot be matched keep their estimate.
void measure_advances(velmora_textedit::TextRun& run, bool two_byte,
                      const std::vector<velmora_engine::StyledChar>& page_chars) {
  auto& segments = run.segments;
  std::vector<const velmora_engine::StyledChar*> chars;
  for (const auto& c : page_chars)
    if (!c.generated) chars.push_back(&c);
  const velmora_textedit::Matrix& m = segments.front().matrix;
  const double unit = std::hypot(m[0], m[1]);
  if (!(unit > 0)) return;
  const double ux = m[0] / unit, uy = m[1] / unit;
  const double tolerance = std::max(0.5, 0.25 * velmora_textedit::drawn_size(run));
  // Along the baseline from (x0, y0), and how far off it.
  const auto along = [&](double x0, double y0, const velmora_engine::StyledChar& c) {
    const double dx = c.origin_x - x0, dy = c.origin_y - y0;
    return std::pair{dx * ux + dy * uy, std::abs(dy * ux - dx * uy)};
  };
  std::size_t pos = 0;
  while (pos < chars.size()) {
    const auto [d, off] = along(m[4], m[5], *chars[pos]);
    if (std::abs(d) < tolerance && off < tolerance) break;
    ++pos;
  }
  for (auto& segment : segments) {
    const std::size_t n = codes_of(segment, two_byte);
    if (n == 0 || pos + n > chars.size()) return;
    const velmora_engine::StyledChar& first = *chars[pos];
    const velmora_engine::StyledChar& last = *chars[pos + n - 1];
    if (along(first.origin_x, first.origin_y, last).second >= tolerance) return;
    double end = along(first.origin_x, first.origin_y, last).first + std::abs(last.right - last.left);
    if (pos + n < chars.size()) {
      const auto [next, off] = along(first.origin_x, first.origin_y, *chars[pos + n]);
      if (off < tolerance && next > 0) end = next;
    }
    const double scale = run.style.horizontal_scaling / 100 * run.font_size;
    if (!segment.advance_exact && scale != 0 && std::isfinite(end)) {
      segment.advance_tj = -1000 * (end / unit) / scale;
      segment.advance_exact = true;
    }
    pos += n;
  }
}

// `measure_advances` with what PDFium draws of the run's page, asked only when
// some operator of the run needs it.
void measure_advances(const velmora_engine::Engine& engine, Handle handle, const velmora_doc::Document& doc,
                      velmora_textedit::TextRun& run) {
  if (run.segments.empty() || !run.segments.front().start_exact ||
      std::ranges::all_of(run.segments, [](const auto& s) { return s.advance_exact; }))
    return;
  auto drawn = engine.page_content(handle, run.page_index);
  if (!drawn) return;
  const auto fonts = velmora_textedit::font::page_fonts(doc, run.page_index);
  const auto font = fonts.find(run.font);
  measure_advances(run, font != fonts.end() && font->second.two_byte, drawn->chars);
}

// Where PDFium should find the run: its box, start and line, and how many
// codes its operators show.
detail::RunArea area_of(const velmora_doc::Document& doc, const velmora_textedit::TextRun& run) {
  const auto fonts = velmora_textedit::font::page_fonts(doc, run.page_index);
  const auto font = fonts.find(run.font);
  const bool two_byte = font != fonts.end() && font->second.two_byte;
  detail::RunArea area;
  area.rect = {run.rect[0], run.rect[1], run.rect[2], run.rect[3]};
  const velmora_textedit::Matrix& m = run.matrix;
  area.x = m[4];
  area.y = m[5];
  const double unit = std::hypot(m[0], m[1]);
  if (unit > 0 && std::isfinite(unit)) {
    area.ux = m[0] / unit;
    area.uy = m[1] / unit;
  }
  area.size = velmora_textedit::drawn_size(run);
  for (const auto& segment : run.segments) area.codes += codes_of(segment, two_byte);
  // Set in place, the new text takes the rest of its line along with it.
  area.line_moves = run.segments.empty() || !run.segments.front().start_exact ||
                    (run.style.render_mode != 0 && run.style.render_mode != 3);
  return area;
}

// The new text must be painted where PDFium shows it, as the old text was:
// refused with the characters that leave no ink, unless the old text left
// none either (invisible or clipping text) or the page cannot be checked.
struct Drawn {
  Handle handle = 0;
  const velmora_engine::PageContent* content = nullptr;
};

SessionResult<void> painted(const velmora_engine::Engine& engine, Drawn before, Drawn after,
                            std::uint32_t page, const velmora_doc::PageView& view,
                            const std::u32string& new_ink, const detail::RunArea& area, bool& unseen) {
  const auto which = detail::find_ink(after.content->chars, new_ink, area.x, area.y);
  auto blank = detail::unpainted(engine, after.handle, page, view, after.content->chars, which);
  if (!blank || blank->empty()) return {};
  const std::vector<bool> own = detail::run_chars(before.content->chars, area);
  std::vector<std::size_t> old;
  for (std::size_t i = 0; i < own.size(); ++i)
    if (own[i] && !is_white_space(before.content->chars[i].ch) && !before.content->chars[i].generated)
      old.push_back(i);
  auto old_blank = detail::unpainted(engine, before.handle, page, view, before.content->chars, old);
  if (!old_blank || !old_blank->empty()) return {};
  unseen = true;
  return std::unexpected(doc_error(velmora_textedit::TextEditError::missing_glyphs(std::move(*blank))));
}

}  // namespace

SessionResult<std::vector<TextRunDto>> list_text_runs_impl(SessionState& state, Handle handle,
                                                           std::uint32_t page_index) {
  return with_document(state, handle,
                       [&](velmora_doc::Document& doc) -> SessionResult<std::vector<TextRunDto>> {
                         auto runs = from_textedit(velmora_textedit::list_text_runs_in_page(doc, page_index));
                         if (!runs) return std::unexpected(runs.error());
                         const auto fonts = velmora_textedit::font::page_fonts(doc, page_index);
                         std::vector<TextRunDto> records;
                         records.reserve(runs->size());
                         for (std::size_t i = 0; i < runs->size(); ++i)
                           records.push_back(run_record(i, (*runs)[i], fonts));
                         return records;
                       });
}

SessionResult<std::vector<ParagraphDto>> list_paragraphs_impl(SessionState& state, Handle handle,
                                                              std::uint32_t page_index) {
  return with_document(
      state, handle, [&](velmora_doc::Document& doc) -> SessionResult<std::vector<ParagraphDto>> {
        auto paragraphs =
            from_textedit(velmora_textedit::paragraph::list_paragraphs_in_page(doc, page_index));
        if (!paragraphs) return std::unexpected(paragraphs.error());
        std::vector<ParagraphDto> records;
        records.reserve(paragraphs->size());
        for (std::size_t i = 0; i < paragraphs->size(); ++i)
          records.push_back(paragraph_record(i, (*paragraphs)[i]));
        return records;
      });
}

SessionResult<std::vector<ImagePlacementDto>> list_image_placements_impl(SessionState& state, Handle handle,
                                                                         std::uint32_t page_index) {
  return with_document(state, handle,
                       [&](velmora_doc::Document& doc) -> SessionResult<std::vector<ImagePlacementDto>> {
                         auto placements = placements_of(doc, page_index);
                         if (!placements) return std::unexpected(placements.error());
                         std::vector<ImagePlacementDto> records;
                         records.reserve(placements->size());
                         for (std::size_t i = 0; i < placements->size(); ++i)
                           records.push_back({i, narrowed((*placements)[i].rect)});
                         return records;
                       });
}

SessionResult<OpenedDocumentInfo> edit_text_run_impl(SessionState& state, const EditTextRunRequest& request) {
  // What PDFium shows of the page before the edit: whether the run's text
  // could be read out at all (and, in the edit, where its operators took the pen).
  const velmora_engine::Engine& engine = state.engine();
  const auto shown = engine.page_chars(request.handle, request.page_index);
  const auto drawn_before = engine.page_content(request.handle, request.page_index);
  const std::u32string new_ink = ink_of(velmora_utf::decode_utf8(request.new_text));

  // Set where the run was, in its own font where it can show the text; when
  // PDFium then shows or paints less than the new text, once more in the
  // standard face, which always paints what it shows.
  struct Attempt {
    bool readable = false;
    std::optional<detail::RunArea> area;
    std::optional<velmora_doc::PageView> view;
    bool unseen = false;  // the check failed on what PDFium shows or paints
  };
  const auto attempt = [&](velmora_textedit::TypeFace face) {
    Attempt seen;
    auto edit = [&](velmora_doc::Document& doc) -> SessionResult<void> {
      auto run = run_at(doc, request.page_index, request.run_index);
      if (!run) return std::unexpected(run.error());
      seen.readable = shown && readable_in(*shown, run->text);
      measure_advances(engine, request.handle, doc, *run);
      seen.area = area_of(doc, *run);
      if (auto view = doc.page_view(request.page_index)) seen.view = *view;
      return from_textedit(velmora_textedit::edit_text_run(doc, *run, request.new_text, face));
    };
    auto check = [&](Handle edited) -> SessionResult<void> {
      if (!seen.area || !drawn_before) return {};
      auto after = engine.page_content(edited, request.page_index);
      if (!after) return std::unexpected(to_session_error(after.error()));
      // Nothing but the run (and, where the line moves, what follows it) may change place.
      if (!detail::rest_in_place(drawn_before->chars, after->chars, *seen.area))
        return std::unexpected(doc_error(velmora_textedit::TextEditError::run_moved()));
      if (!seen.readable) return {};
      if (auto read = reads_back(engine, edited, request.page_index, new_ink); !read) {
        seen.unseen = true;
        return read;
      }
      if (!seen.view) return {};
      return painted(engine, {request.handle, &*drawn_before}, {edited, &*after}, request.page_index,
                     *seen.view, new_ink, *seen.area, seen.unseen);
    };
    return std::pair{commit_mutation_checked(state, request.handle, edit, check), seen.unseen};
  };
  auto [own, unseen] = attempt(velmora_textedit::TypeFace::RunFont);
  if (own || !unseen) return std::move(own);
  auto [standard, standard_unseen] = attempt(velmora_textedit::TypeFace::Standard);
  return standard ? std::move(standard) : std::move(own);
}

SessionResult<OpenedDocumentInfo> edit_paragraph_impl(SessionState& state,
                                                      const EditParagraphRequest& request) {
  const velmora_engine::Engine& engine = state.engine();
  auto before = engine.page_chars(request.handle, request.page_index);
  bool readable = false;
  // White space aside, since the new text is wrapped anew.
  const std::u32string new_ink = ink_of(velmora_utf::decode_utf8(request.new_text));
  auto check = [&](Handle edited) -> SessionResult<void> {
    if (!readable) return {};
    return reads_back(engine, edited, request.page_index, new_ink);
  };
  return commit_mutation_checked(
      state, request.handle,
      [&](velmora_doc::Document& doc) -> SessionResult<void> {
        auto paragraphs =
            from_textedit(velmora_textedit::paragraph::list_paragraphs_in_page(doc, request.page_index));
        if (!paragraphs) return std::unexpected(paragraphs.error());
        if (request.paragraph_index >= paragraphs->size())
          return std::unexpected(
              SessionError::doc(fmt::format("paragraph index {} out of range ({} paragraphs on this page)",
                                            request.paragraph_index, paragraphs->size())));
        const auto& paragraph = (*paragraphs)[request.paragraph_index];
        readable = before && readable_in(*before, paragraph.text);
        auto edited = velmora_textedit::paragraph::edit_paragraph(doc, paragraph, request.new_text);
        if (!edited) return std::unexpected(doc_error(edited.error()));
        return {};
      },
      check);
}

SessionResult<OpenedDocumentInfo> move_text_run_impl(SessionState& state, const MoveTextRunRequest& request) {
  return commit_mutation_saving(
      state, request.handle, false, [&](velmora_doc::Document& doc) -> SessionResult<void> {
        auto run = run_at(doc, request.page_index, request.run_index);
        if (!run) return std::unexpected(run.error());
        measure_advances(state.engine(), request.handle, doc, *run);
        return from_textedit(velmora_textedit::move_text_run(doc, *run, request.dx, request.dy));
      });
}

SessionResult<OpenedDocumentInfo> move_image_impl(SessionState& state, const MoveImageRequest& request) {
  return commit_mutation_saving(
      state, request.handle, false, [&](velmora_doc::Document& doc) -> SessionResult<void> {
        auto placements = placements_of(doc, request.page_index);
        if (!placements) return std::unexpected(placements.error());
        if (request.placement_index >= placements->size())
          return std::unexpected(
              SessionError::doc(fmt::format("placement index {} out of range ({} images on this page)",
                                            request.placement_index, placements->size())));
        return from_textedit(velmora_textedit::move_image(doc, (*placements)[request.placement_index],
                                                          request.dx, request.dy));
      });
}

}  // namespace velmora_session::textedit
