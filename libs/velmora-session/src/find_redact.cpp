#include "velmora_session/find_redact.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>

#include <fmt/format.h>
#include <velmora_engine/search.hpp>
#include <velmora_engine/text_geometry.hpp>
#include <velmora_patterns/patterns.hpp>
#include <velmora_redact/page.hpp>
#include <velmora_session/convert.hpp>
#include <velmora_session/redact.hpp>
#include <velmora_utf/utf.hpp>

#include "find_redact_detail.hpp"

namespace velmora_session::find_redact {
namespace {

constexpr std::array<std::string_view, 6> kCategoryNames = {"email", "phone", "ssn", "card", "iban", "term"};

using velmora_engine::is_white_space;

}  // namespace

namespace detail {

std::vector<Candidate> without_overlaps(std::vector<Candidate> all) {
  std::ranges::stable_sort(all, [](const Candidate& a, const Candidate& b) {
    return a.first != b.first ? a.first < b.first : a.last > b.last;
  });
  std::vector<Candidate> kept;
  for (const Candidate& c : all) {
    if (kept.empty() || kept.back().last < c.first) kept.push_back(c);
  }
  return kept;
}

velmora_engine::ScanFinders finders_of(const ScanForRedactionRequest& request) {
  velmora_engine::ScanFinders finders;
  for (RedactionCategory category : request.categories) {
    if (category != RedactionCategory::Term)
      finders.patterns.push_back(static_cast<velmora_patterns::Pattern>(category));
  }
  for (const std::string& term : request.terms.value_or(std::vector<std::string>{})) {
    std::string trimmed(velmora_utf::trim(term));
    if (!trimmed.empty()) finders.terms.push_back(std::move(trimmed));
  }
  finders.match_case = request.match_case.value_or(false);
  finders.whole_word = request.whole_word.value_or(false);
  return finders;
}

std::vector<Candidate> candidates_of(std::span<const velmora_engine::ScanMatch> found) {
  std::vector<Candidate> all;
  all.reserve(found.size());
  for (const velmora_engine::ScanMatch& f : found) {
    all.push_back(
        {f.pattern ? static_cast<RedactionCategory>(*f.pattern) : RedactionCategory::Term, f.first, f.last});
  }
  return without_overlaps(std::move(all));
}

}  // namespace detail

namespace {

using detail::Candidate;
using detail::finders_of;
using detail::without_overlaps;

// A page break ends no term: a term that begins at the end of one page and
// ends at the start of the next is found across it, as across a line break
// that PDFium made. This many characters of each side are looked at.
constexpr std::size_t kPageEdgeChars = 256;

// The characters that end a page with text, its final white space left out.
struct PageEnd {
  std::uint32_t page = 0;
  std::uint32_t from = 0;  // where `chars` begin on the page
  std::u32string chars;
};

// One side of a match across a page break: its characters on one page, and
// the match with the text around it.
struct PagePart {
  RedactionCategory category;
  std::uint32_t page;
  std::uint32_t first;
  std::uint32_t last;
  velmora_engine::SearchContext context;
};

// The matches that begin in `end` and go on into the page that follows it,
// whose characters are `next`, as one part on each page.
std::vector<PagePart> parts_across(const PageEnd& end, std::span<const char32_t> next,
                                   const velmora_engine::ScanFinders& finders) {
  std::size_t from = 0;
  while (from < next.size() && is_white_space(next[from])) ++from;
  const std::size_t to = std::min(next.size(), from + kPageEdgeChars);
  if (end.chars.empty() || from == to) return {};
  // The two sides meet at one white space, taken as one PDFium guessed: a
  // term is found across it whether it has a space there or not.
  std::u32string joined = end.chars;
  const auto at = static_cast<std::uint32_t>(joined.size());
  joined.push_back(U'\n');
  joined.append(next.begin() + static_cast<std::ptrdiff_t>(from),
                next.begin() + static_cast<std::ptrdiff_t>(to));
  std::vector<bool> guessed(joined.size(), false);
  guessed[at] = true;
  std::vector<Candidate> across;
  for (const velmora_engine::ScanMatch& f : velmora_engine::scan_matches(joined, finders, guessed)) {
    if (f.first < at && f.last > at)
      across.push_back({f.pattern ? static_cast<RedactionCategory>(*f.pattern) : RedactionCategory::Term,
                        f.first, f.last});
  }
  std::vector<PagePart> parts;
  const auto start = static_cast<std::uint32_t>(from);
  for (const Candidate& c : without_overlaps(std::move(across))) {
    parts.push_back({c.category, end.page, end.from + c.first, end.from + at - 1,
                     velmora_engine::search_context(joined, c.first, at - 1)});
    parts.push_back({c.category, end.page + 1, start, start + (c.last - at - 1),
                     velmora_engine::search_context(joined, at + 1, c.last)});
  }
  return parts;
}

}  // namespace

velmora_redact::Rect rect_of(const RedactArea& area) {
  return velmora_redact::Rect::from_corners(area.rect[0], area.rect[1], area.rect[2], area.rect[3]);
}

SessionResult<RedactionScanDto> scan_for_redaction_impl(const velmora_engine::Engine& engine,
                                                        const ScanForRedactionRequest& request) {
  const velmora_engine::ScanFinders finders = finders_of(request);
  auto count = engine.page_count(request.handle);
  if (!count) return std::unexpected(to_session_error(count.error()));

  RedactionScanDto scan;
  scan.page_count = *count;
  // Each page comes once with its characters and the boxes of what the
  // finders found in them; a page whose text cannot be read comes without
  // text and counts as a page without text. Past the limit the characters
  // alone count what is left.
  std::optional<PageEnd> previous;  // the end of the page before, when it has text
  std::vector<PagePart> across;
  const auto take = [&](std::uint32_t page, velmora_engine::ScannedPage&& text) {
    const std::vector<char32_t>& chars = text.chars;
    if (std::ranges::all_of(chars, is_white_space)) {
      previous.reset();
      if (!scan.truncated) scan.pages_without_text.push_back(page);
      return true;
    }
    if (previous && previous->page + 1 == page)
      std::ranges::move(parts_across(*previous, chars, finders), std::back_inserter(across));
    std::size_t end = chars.size();
    while (end > 0 && is_white_space(chars[end - 1])) --end;
    const std::size_t from = end - std::min(end, kPageEdgeChars);
    previous = PageEnd{page, static_cast<std::uint32_t>(from),
                       std::u32string(chars.begin() + static_cast<std::ptrdiff_t>(from),
                                      chars.begin() + static_cast<std::ptrdiff_t>(end))};
    const std::vector<Candidate> kept = detail::candidates_of(text.found);
    // Past the limit the rest is only counted, so that the page can say how
    // many matches it has not listed.
    if (scan.truncated) {
      scan.remaining += kept.size();
      return true;
    }
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const Candidate& c = kept[i];
      if (scan.candidates.size() >= kCandidateLimit) {
        scan.truncated = true;
        scan.remaining += kept.size() - i;
        break;
      }
      std::vector<velmora_engine::Quad> quads =
          velmora_engine::char_range_to_line_quads(text.boxes, c.first, c.last);
      if (quads.empty()) continue;
      velmora_engine::SearchContext context = velmora_engine::search_context(chars, c.first, c.last);
      scan.candidates.push_back({c.category, page, c.first, c.last, std::move(quads),
                                 std::move(context.before), std::move(context.match),
                                 std::move(context.after)});
    }
    return true;
  };
  for (std::uint32_t first = 0; first < *count;) {
    const velmora_engine::PageRange stretch = velmora_engine::stretch_from(first, *count);
    first += stretch.count;
    auto scanned = engine.scan_pages(request.handle, stretch, finders, take);
    if (!scanned) return std::unexpected(to_session_error(scanned.error()));
  }
  if (across.empty()) return scan;
  std::ranges::stable_sort(across, {}, &PagePart::page);
  // The parts of matches across page breaks, boxed from their pages, each
  // page read once; then every candidate in page and character order.
  for (std::size_t i = 0; i < across.size();) {
    const std::uint32_t page = across[i].page;
    std::size_t end = i;
    while (end < across.size() && across[end].page == page) ++end;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    for (std::size_t k = i; k < end; ++k) ranges.emplace_back(across[k].first, across[k].last);
    auto read =
        engine.page_chars_and_boxes(request.handle, page, [&](std::span<const char32_t>) { return ranges; });
    if (!read) return std::unexpected(to_session_error(read.error()));
    for (; i < end; ++i) {
      PagePart& part = across[i];
      if (scan.candidates.size() >= kCandidateLimit) {
        scan.truncated = true;
        ++scan.remaining;
        continue;
      }
      std::vector<velmora_engine::Quad> quads =
          velmora_engine::char_range_to_line_quads(read->boxes, part.first, part.last);
      if (quads.empty()) continue;
      scan.candidates.push_back({part.category, page, part.first, part.last, std::move(quads),
                                 std::move(part.context.before), std::move(part.context.match),
                                 std::move(part.context.after)});
    }
  }
  std::ranges::stable_sort(scan.candidates, {}, [](const RedactionCandidateDto& c) {
    return std::pair(c.page_index, c.char_start);
  });
  return scan;
}

velmora_redact::EngineChars EngineCharReader::page(std::uint32_t page) {
  return velmora_redact::EngineChars([this, page] {
    if (page_ != page) {
      rects_.clear();
      page_ = page;
      if (auto boxes = engine_.page_char_boxes(handle_, page)) {
        rects_.reserve(boxes->size());
        for (const velmora_engine::CharBox& box : *boxes)
          rects_.push_back(velmora_redact::Rect::from_corners(box.left, box.bottom, box.right, box.top));
      }
    }
    return rects_;
  });
}

velmora_redact::RedactResult<std::size_t> redact_all(velmora_doc::Document& doc,
                                                     std::span<const RedactArea> areas,
                                                     std::array<float, 3> fill,
                                                     EngineCharReader& engine_chars) {
  std::vector<velmora_redact::page::PageRect> rects;
  rects.reserve(areas.size());
  for (const RedactArea& area : areas) rects.push_back({area.page_index, rect_of(area)});
  return velmora_redact::page::redact_areas(doc, rects, fill,
                                            [&](std::uint32_t page) { return engine_chars.page(page); });
}

SessionResult<std::vector<RedactArea>> unredacted_areas(const velmora_engine::Engine& engine,
                                                        std::uint64_t handle,
                                                        const std::vector<RedactArea>& areas) {
  std::vector<velmora_engine::PageArea> asked;
  asked.reserve(areas.size());
  for (const RedactArea& area : areas) {
    const velmora_redact::Rect r = rect_of(area);
    asked.push_back({area.page_index,
                     {static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.x1),
                      static_cast<float>(r.y1)}});
  }
  auto shown = engine.areas_showing_text(handle, asked);
  if (!shown) return std::unexpected(to_session_error(shown.error()));
  std::vector<RedactArea> readable;
  for (std::size_t i = 0; i < areas.size(); ++i)
    if ((*shown)[i]) readable.push_back(areas[i]);
  return readable;
}

SessionResult<RedactAreasResultDto> redact_areas_impl(SessionState& state,
                                                      const RedactAreasRequest& request) {
  if (request.areas.empty()) return std::unexpected(SessionError::doc("nothing to redact"));
  const std::array<float, 3> color = request.color.value_or(std::array<float, 3>{1, 1, 1});
  EngineCharReader engine_chars(state.engine(), request.handle);
  auto committed = commit_mutation_saving(state, request.handle, true,
                                          [&](velmora_doc::Document& doc) -> SessionResult<void> {
                                            const velmora_doc::Document::PageIndexScope index(doc);
                                            auto done = redact_all(doc, request.areas, color, engine_chars);
                                            if (!done) return std::unexpected(doc_error(done.error()));
                                            return {};
                                          });
  if (!committed) return std::unexpected(committed.error());
  auto readable = unredacted_areas(state.engine(), committed->handle, request.areas);
  // The redaction is committed either way; a read-back that fails must not
  // lose the new handle, and no area counts as removed unless it was checked.
  return RedactAreasResultDto{*committed, request.areas.size(),
                              readable ? std::move(*readable) : request.areas};
}

}  // namespace velmora_session::find_redact

namespace velmora_session::redact {

SessionResult<find_redact::RedactAreasResultDto> redact_page_impl(SessionState& state,
                                                                  const RedactPageRequest& request) {
  const std::array<float, 3> color = request.color.value_or(std::array<float, 3>{1, 1, 1});
  const find_redact::RedactArea area{request.page_index, request.rect};
  find_redact::EngineCharReader engine_chars(state.engine(), request.handle);
  auto committed = commit_mutation_saving(
      state, request.handle, true, [&](velmora_doc::Document& doc) -> SessionResult<void> {
        auto done = velmora_redact::page::redact_page(doc, request.page_index, find_redact::rect_of(area),
                                                      color, engine_chars.page(request.page_index));
        if (!done) return std::unexpected(doc_error(done.error()));
        return {};
      });
  if (!committed) return std::unexpected(committed.error());
  auto readable = find_redact::unredacted_areas(state.engine(), committed->handle, {area});
  // As for a list of areas: unchecked is not removed.
  return find_redact::RedactAreasResultDto{*committed, 1,
                                           readable ? std::move(*readable) : std::vector{area}};
}

}  // namespace velmora_session::redact

namespace velmora_json {

Result<velmora_session::find_redact::RedactionCategory>
Codec<velmora_session::find_redact::RedactionCategory>::read(const Json& value) {
  using velmora_session::find_redact::kCategoryNames;
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    text = value.begin().key();
  } else {
    return std::unexpected(detail::type_error(value, "enum RedactionCategory"));
  }
  for (std::size_t i = 0; i < kCategoryNames.size(); ++i) {
    if (text == kCategoryNames[i]) return static_cast<velmora_session::find_redact::RedactionCategory>(i);
  }
  return std::unexpected(JsonError{fmt::format(
      "unknown variant `{}`, expected one of `email`, `phone`, `ssn`, `card`, `iban`, `term`", text)});
}

Json Codec<velmora_session::find_redact::RedactionCategory>::write(
    velmora_session::find_redact::RedactionCategory category) {
  return std::string(velmora_session::find_redact::kCategoryNames[static_cast<std::size_t>(category)]);
}

}  // namespace velmora_json
