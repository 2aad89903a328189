#include "line_room.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace velmora_textedit::detail {
namespace {

// One show operator's text along the edited run's baseline: where it starts
// and ends, measured from the run's start in page units.
struct Span {
  double start = 0;
  double end = 0;
};

struct Baseline {
  double x = 0, y = 0;    // the run's start
  double ux = 1, uy = 0;  // along the baseline, unit length
  double tolerance = 0.5;
};

std::optional<Baseline> baseline_of(const TextRun& run) {
  const Matrix& m = run.matrix;
  const double unit = std::hypot(m[0], m[1]);
  if (!(unit > 0) || !std::isfinite(unit)) return std::nullopt;
  return Baseline{m[4], m[5], m[0] / unit, m[1] / unit, std::max(0.5, 0.3 * drawn_size(run))};
}

// The span of a raw run (one show operator) on the baseline; none when it
// lies on another line, runs another way, or its advance is only estimated.
std::optional<Span> span_on(const Baseline& line, const TextRun& raw) {
  if (raw.segments.empty()) return std::nullopt;
  const RunSegment& s = raw.segments.front();
  if (!s.start_exact || !s.advance_exact) return std::nullopt;
  const Matrix& m = s.matrix;
  const double unit = std::hypot(m[0], m[1]);
  if (!(unit > 0)) return std::nullopt;
  if (std::abs(m[0] / unit - line.ux) > 1e-3 || std::abs(m[1] / unit - line.uy) > 1e-3) return std::nullopt;
  const double dx = m[4] - line.x, dy = m[5] - line.y;
  if (std::abs(dy * line.ux - dx * line.uy) > line.tolerance) return std::nullopt;
  const double start = dx * line.ux + dy * line.uy;
  const double length = -s.advance_tj / 1000 * raw.style.horizontal_scaling / 100 * raw.font_size * unit;
  if (!std::isfinite(start) || !std::isfinite(length)) return std::nullopt;
  return Span{std::min(start, start + length), std::max(start, start + length)};
}

bool overlaps(const Span& a, const Span& b, double by) {
  return std::min(a.end, b.end) - std::max(a.start, b.start) > by;
}

}  // namespace

TextEditResult<void> check_line_room(const std::map<std::string, font::FontInfo>& fonts, const TextRun& run,
                                     std::span<const std::uint8_t> old_content,
                                     std::span<const std::uint8_t> new_content, std::string_view new_text) {
  const auto line = baseline_of(run);
  if (!line || new_text.empty()) return {};
  auto before = list_text_runs_with_fonts(run.page_index, old_content, fonts);
  auto after = list_text_runs_with_fonts(run.page_index, new_content, fonts);
  if (!before || !after) return {};
  const double slack = std::max(0.5, 0.15 * drawn_size(run));

  // The text of the line before the edit: the run first, then the rest by
  // its text, in content order.
  std::set<std::size_t> own;
  for (const RunSegment& s : run.segments) own.insert(s.op_index);
  std::optional<Span> old_span;
  std::map<std::string, std::vector<Span>> rest;
  for (const TextRun& raw : *before) {
    const auto span = span_on(*line, raw);
    if (!span) continue;
    if (own.contains(raw.segments.front().op_index)) {
      old_span =
          old_span ? Span{std::min(old_span->start, span->start), std::max(old_span->end, span->end)} : *span;
    } else {
      rest[raw.text].push_back(*span);
    }
  }

  // After it: the new text (the show operator of that text that starts where
  // the run did), and the rest matched to where it was.
  struct Placed {
    Span now;
    std::optional<Span> was;
  };
  std::vector<Placed> placed;
  bool found = false;
  std::map<std::string, std::size_t> taken;
  for (const TextRun& raw : *after) {
    const auto span = span_on(*line, raw);
    if (!span) continue;
    if (!found && raw.text == new_text && std::abs(span->start) < 0.5) {
      placed.insert(placed.begin(), Placed{*span, old_span});
      found = true;
      continue;
    }
    auto it = rest.find(raw.text);
    std::size_t& k = taken[raw.text];
    if (it != rest.end() && k < it->second.size()) placed.push_back({*span, it->second[k++]});
  }
  if (!found) return {};

  // Text that now covers other text of its line which it left clear before:
  // the new text, or what the edit moved along with it.
  for (std::size_t i = 0; i < placed.size(); ++i)
    for (std::size_t j = i + 1; j < placed.size(); ++j) {
      if (!overlaps(placed[i].now, placed[j].now, slack)) continue;
      const bool did = placed[i].was && placed[j].was && overlaps(*placed[i].was, *placed[j].was, slack);
      if (!did) return std::unexpected(TextEditError::too_long());
    }
  return {};
}

}  // namespace velmora_textedit::detail
