// redact_corpus: for every PDF under the given files and folders (with the
// password of NAME.pdf.password where there is one) redacts, on every page
// with text, three rectangles one at a time: one word, one line and a block
// of up to five lines, each drawn round the characters' boxes as PDFium reads
// them. Each redaction goes through the same operation as the redact tool's
// box, on a fresh copy of the file, and its saved result must show:
// - no character whose centre lies inside the rectangle, as PDFium and as
//   `pdftotext -bbox` (poppler) extract the text;
// - every character whose ink (the glyph's outline as PDFium draws it) lay
//   wholly outside the rectangle, with the same box (PDFium);
// - an answer that lists the rectangle as still readable exactly when PDFium
//   still extracts a character under it.
//
//   redact_corpus [--pdfium LIB] [--no-qpdf] PATH...
//
// One line per file, then "N passed, M failed"; exit status 1 when any failed.
// Losses on the pages listed in kKnownFaults below are reported as KNOWN and
// do not fail the file.

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <velmora_engine/engine_handle.hpp>
#include <velmora_session/find_redact.hpp>
#include <velmora_session/redact.hpp>
#include <velmora_session/session.hpp>
#include <velmora_testing/corpus.hpp>
#include <velmora_testing/testing.hpp>
#include <velmora_utf/utf.hpp>

#include "session_tool.hpp"

namespace fs = std::filesystem;
using velmora_session::Handle;
using velmora_session::SessionState;

namespace {

// Pages where the redaction is known to take characters outside the area
// along: "FILE#PAGE" (1-based) and why. Their losses are still printed, but
// do not fail the run; a character left readable inside an area always does.
// Remove a row once its fault is mended.
struct KnownFault {
  std::string_view page;
  std::string_view reason;
};
// A later update marks the page's content stream free. By the standard the
// page is then empty, and the rewritten page is written so; PDFium still draws
// the content of the earlier revision.
constexpr std::string_view kFreedContents =
    "the page's content stream is freed by a later update: PDFium draws the earlier revision's text, which "
    "by "
    "the standard is no longer there, and the redacted page is written without it";
constexpr KnownFault kKnownFaults[] = {
    {"update-frees-page-contents.pdf#1", kFreedContents},
};

std::optional<std::string_view> known_fault(const std::string& file, std::uint32_t page) {
  const std::string key = fmt::format("{}#{}", file, page + 1);
  for (const KnownFault& k : kKnownFaults)
    if (k.page == key) return k.reason;
  return std::nullopt;
}

bool is_space(char32_t c) {
  return c == U' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x85 || c == 0x2028 || c == 0x2029 ||
         (c >= 0x2000 && c <= 0x200B) || c == 0x3000 || c == 0xFEFF || c == 0xFFFE || c == 0;
}

struct Char {
  char32_t code = 0;
  float left = 0, bottom = 0, right = 0, top = 0;
  double cx() const { return (left + right) / 2.0; }
  double cy() const { return (top + bottom) / 2.0; }
};

struct Area {
  std::string_view kind;  // "word", "line", "block"
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool holds_centre(double x, double y) const { return x0 < x && x < x1 && y0 < y && y < y1; }
  // Left, bottom, right, top.
  bool apart_from(const std::array<double, 4>& b) const {
    return b[2] < x0 || b[0] > x1 || b[3] < y0 || b[1] > y1;
  }
};

/// The characters of a page that are not white space, with their loose and
/// ink boxes, as PDFium reads them from `bytes`; none when it cannot.
std::optional<std::vector<velmora_testing::PdfiumReader::TextChar>> ink_chars(
    const velmora_testing::CorpusContext& context, const std::string& bytes, const std::string& password,
    std::uint32_t page);

std::optional<std::vector<velmora_testing::PdfiumReader::TextChar>> ink_chars(
    const velmora_testing::CorpusContext& context, const std::string& bytes, const std::string& password,
    std::uint32_t page) {
  auto chars = context.pdfium.text_chars(bytes, static_cast<int>(page), password);
  if (!chars) return std::nullopt;
  std::erase_if(*chars, [](const auto& c) {
    return is_space(c.code) || !(c.loose[2] > c.loose[0]) || !(c.loose[3] > c.loose[1]);
  });
  return chars;
}

std::string utf8(char32_t c) {
  std::string out;
  velmora_utf::append_utf8(out, c);
  return out;
}

/// The page's characters as PDFium reads them, split into lines at the line
/// breaks the engine reports; white space and characters without a box are
/// left out (and part words).
struct PageText {
  std::vector<Char> chars;                            // every character with a box, but white space
  std::vector<std::vector<std::vector<Char>>> lines;  // line -> word -> characters
};

std::optional<PageText> read_page(const velmora_engine::Engine& engine, Handle handle, std::uint32_t page) {
  auto read = engine.page_chars_and_boxes(handle, page, {});
  if (!read) return std::nullopt;
  const auto& chars = read->chars;
  std::vector<std::optional<Char>> by_index(chars.size());
  for (const auto& box : read->boxes) {
    if (box.index >= chars.size()) continue;
    by_index[box.index] = Char{chars[box.index], box.left, box.bottom, box.right, box.top};
  }
  PageText text;
  std::vector<std::vector<Char>> line;
  std::vector<Char> word;
  auto end_word = [&] {
    if (!word.empty()) line.push_back(std::move(word));
    word.clear();
  };
  auto end_line = [&] {
    end_word();
    if (!line.empty()) text.lines.push_back(std::move(line));
    line.clear();
  };
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c == U'\n' || c == U'\r' || c == 0x0C || c == 0x2028 || c == 0x2029) {
      end_line();
      continue;
    }
    if (is_space(c) || !by_index[i]) {
      end_word();
      continue;
    }
    const Char& ch = *by_index[i];
    if (!(ch.right > ch.left) || !(ch.top > ch.bottom)) continue;  // no area to find it by
    text.chars.push_back(ch);
    word.push_back(ch);
  }
  end_line();
  return text;
}

Area around(std::string_view kind, const std::vector<Char>& chars) {
  Area a{kind, 1e9, 1e9, -1e9, -1e9};
  for (const Char& c : chars) {
    a.x0 = std::min<double>(a.x0, c.left);
    a.y0 = std::min<double>(a.y0, c.bottom);
    a.x1 = std::max<double>(a.x1, c.right);
    a.y1 = std::max<double>(a.y1, c.top);
  }
  // A hair wider, so that the characters it was drawn round lie inside it.
  a.x0 -= 0.25;
  a.y0 -= 0.25;
  a.x1 += 0.25;
  a.y1 += 0.25;
  return a;
}

/// The word, line and block areas of a page: the middle line with a word of
/// three characters or more, its middle such word, and that line with up to
/// four lines after it.
std::vector<Area> areas_of(const PageText& text) {
  std::vector<std::size_t> usable;
  for (std::size_t i = 0; i < text.lines.size(); ++i) {
    if (std::ranges::any_of(text.lines[i], [](const auto& w) { return w.size() >= 3; })) usable.push_back(i);
  }
  if (usable.empty()) return {};
  const std::size_t at = usable[usable.size() / 2];
  const auto& line = text.lines[at];
  std::vector<std::size_t> words;
  for (std::size_t w = 0; w < line.size(); ++w)
    if (line[w].size() >= 3) words.push_back(w);
  std::vector<Char> line_chars, block_chars;
  for (const auto& w : line) line_chars.insert(line_chars.end(), w.begin(), w.end());
  for (std::size_t l = at; l < std::min(text.lines.size(), at + 5); ++l)
    for (const auto& w : text.lines[l]) block_chars.insert(block_chars.end(), w.begin(), w.end());
  return {around("word", line[words[words.size() / 2]]), around("line", line_chars),
          around("block", block_chars)};
}

struct PopplerWord {
  std::string text;
  double x0, y0, x1, y1;  // page space, y up
};

std::string xml_unescape(std::string s) {
  const std::pair<std::string_view, std::string_view> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
  }
  return s;
}

/// `pdftotext -bbox -cropbox` of one page, in page space (poppler measures the
/// page as shown, turned and from its top left); none when poppler fails.
std::optional<std::vector<PopplerWord>> poppler_words(const fs::path& file, const std::string& password,
                                                      std::uint32_t page, const velmora_doc::PageView& view) {
  std::vector<std::string> argv{
      "pdftotext", "-q", "-bbox", "-cropbox", "-f", std::to_string(page + 1), "-l", std::to_string(page + 1)};
  if (!password.empty()) {
    argv.push_back("-upw");
    argv.push_back(password);
  }
  argv.push_back(file.string());
  argv.push_back("-");
  const auto result = velmora_testing::run_program(argv);
  if (result.exit_code != 0) return std::nullopt;
  static const std::regex word_re(
      R"re(<word xMin="([-0-9.e]+)" yMin="([-0-9.e]+)" xMax="([-0-9.e]+)" yMax="([-0-9.e]+)">([^<]*)</word>)re");
  std::vector<PopplerWord> words;
  for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), word_re);
       it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    const double x_min = std::stod(m[1]), y_min = std::stod(m[2]), x_max = std::stod(m[3]),
                 y_max = std::stod(m[4]);
    const auto [ax, ay] = view.to_page(static_cast<float>(x_min), view.height() - static_cast<float>(y_min));
    const auto [bx, by] = view.to_page(static_cast<float>(x_max), view.height() - static_cast<float>(y_max));
    words.push_back(
        {xml_unescape(m[5]), std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)});
  }
  return words;
}

struct Checker {
  const velmora_testing::CorpusContext& context;
  SessionState& state;

  std::string run(const fs::path& path) const {
    const std::string password = session_tool::password_of(path);
    const fs::path folder = context.scratch / "files";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    const fs::path user_file = folder / "input.pdf";
    fs::copy_file(path, user_file);
    std::optional<std::string> given;
    if (!password.empty()) given = password;

    const std::string original = velmora_testing::read_file(path);
    auto opened = velmora_session::open_document_with_password_impl(state, user_file, given);
    if (!opened) return "ok (not opened by the session: " + opened.error().message() + ")";
    const Handle first = opened->handle;
    // The pages' areas and crop boxes, read once from the untouched file.
    struct PagePlan {
      std::uint32_t page;
      std::vector<Area> areas;
      std::vector<velmora_testing::PdfiumReader::TextChar> before;  // with their ink boxes
      std::optional<velmora_doc::PageView> view;                    // for poppler: the page as shown
    };
    std::vector<PagePlan> plans;
    for (std::uint32_t page = 0; page < opened->page_count; ++page) {
      auto text = read_page(state.engine(), first, page);
      if (!text) continue;
      std::vector<Area> areas = areas_of(*text);
      if (areas.empty()) continue;
      auto inked = ink_chars(context, original, password, page);
      if (!inked) continue;
      PagePlan plan{page, std::move(areas), std::move(*inked), std::nullopt};
      {
        auto docs = state.docs.lock();
        if (auto doc = velmora_session::resolve_doc(*docs, first)) {
          if (auto view = (*doc)->doc.page_view(page)) plan.view = *view;
        }
      }
      plans.push_back(std::move(plan));
    }
    velmora_session::close_document_impl(state, first);
    if (plans.empty()) return "ok (no page with text)";

    const std::string name = path.filename().string();
    std::vector<std::string> faults, known;
    std::size_t checked = 0;
    bool poppler_skipped = false;
    for (const PagePlan& plan : plans) {
      std::vector<std::string> page_faults, page_losses;
      for (const Area& area : plan.areas) {
        auto fresh = velmora_session::open_document_with_password_impl(state, user_file, given);
        if (!fresh) return "FAILED reopen: " + fresh.error().message();
        velmora_session::redact::RedactPageRequest request{
            .handle = fresh->handle,
            .page_index = plan.page,
            .rect = {static_cast<float>(area.x0), static_cast<float>(area.y0), static_cast<float>(area.x1),
                     static_cast<float>(area.y1)},
            .color = {{0, 0, 0}}};
        auto answer = velmora_session::redact::redact_page_impl(state, request);
        if (!answer) {
          velmora_session::close_document_impl(state, fresh->handle);
          page_faults.push_back(fmt::format("{}: redaction failed: {}", area.kind, answer.error().message()));
          continue;
        }
        const Handle handle = answer->document.handle;
        fs::path saved;
        {
          auto docs = state.docs.lock();
          if (auto doc = velmora_session::resolve_doc(*docs, handle)) saved = (*doc)->working_path;
        }
        // An independent read of the saved file: a handle of its own.
        const std::string saved_bytes = velmora_testing::read_file(saved);
        auto own = state.engine().open_bytes_with_password(
            velmora_engine::Bytes(saved_bytes.begin(), saved_bytes.end()), password);
        std::optional<PageText> after;
        if (own) {
          after = read_page(state.engine(), *own, plan.page);
          state.engine().close(*own);
        }
        const auto after_inked = ink_chars(context, saved_bytes, password, plan.page);
        if (!after || !after_inked) {
          page_faults.push_back(fmt::format("{}: PDFium cannot read the saved page", area.kind));
          velmora_session::close_document_impl(state, handle);
          continue;
        }
        std::string leaked, lost, poppler_leaked;
        for (const Char& c : after->chars)
          if (area.holds_centre(c.cx(), c.cy())) leaked += utf8(c.code);
        // Every character whose ink lies apart from the area is still there,
        // with its box: the loose boxes of a line's neighbours reach into it.
        std::vector<bool> used(after_inked->size());
        for (const auto& c : plan.before) {
          if (!area.apart_from(c.ink)) continue;
          bool found = false;
          for (std::size_t i = 0; i < after_inked->size() && !found; ++i) {
            const auto& d = (*after_inked)[i];
            if (used[i] || d.code != c.code) continue;
            bool same = true;
            for (std::size_t k = 0; k < 4; ++k) same = same && std::fabs(d.loose[k] - c.loose[k]) < 0.05;
            if (same) used[i] = found = true;
          }
          if (!found) lost += utf8(c.code);
        }
        if (plan.view) {
          if (auto words = poppler_words(saved, password, plan.page, *plan.view)) {
            for (const auto& w : *words)
              if (area.holds_centre((w.x0 + w.x1) / 2, (w.y0 + w.y1) / 2)) poppler_leaked += w.text + " ";
          } else {
            page_faults.push_back(fmt::format("{}: poppler cannot read the saved page", area.kind));
          }
        } else {
          poppler_skipped = true;
        }
        const bool says_readable = !answer->still_readable.empty();
        if (says_readable != !leaked.empty())
          page_faults.push_back(fmt::format("{}: the answer says {} while PDFium extracts \"{}\" under it",
                                            area.kind, says_readable ? "still readable" : "done", leaked));
        if (!leaked.empty())
          page_faults.push_back(fmt::format("{}: PDFium still extracts \"{}\"", area.kind, leaked));
        if (!poppler_leaked.empty())
          page_faults.push_back(fmt::format("{}: poppler still extracts \"{}\"", area.kind, poppler_leaked));
        if (!lost.empty())
          page_losses.push_back(fmt::format("{}: {} characters outside it are gone or moved (\"{}\")",
                                            area.kind, lost.size(), lost.substr(0, 40)));
        velmora_session::close_document_impl(state, handle);
        ++checked;
      }
      const auto reason = known_fault(name, plan.page);
      if (!page_losses.empty() && reason) {
        std::string joined;
        for (const auto& f : page_losses) joined += (joined.empty() ? "" : "; ") + f;
        known.push_back(fmt::format("page {} ({}): {}", plan.page + 1, *reason, joined));
      } else {
        page_faults.insert(page_faults.end(), page_losses.begin(), page_losses.end());
      }
      if (page_faults.empty()) continue;
      std::string joined;
      for (const auto& f : page_faults) joined += (joined.empty() ? "" : "; ") + f;
      faults.push_back(fmt::format("page {}: {}", plan.page + 1, joined));
    }
    std::string summary = fmt::format("{} areas on {} pages", checked, plans.size());
    if (poppler_skipped) summary += "; poppler not asked where the page box could not be read";
    for (const auto& k : known) summary += "; KNOWN " + k;
    if (faults.empty()) return "ok (" + summary + ")";
    std::string joined;
    for (const auto& f : faults) joined += (joined.empty() ? "" : " | ") + f;
    return "FAILED " + joined + " (" + summary + ")";
  }
};

}  // namespace

int main(int argc, char** argv) {
  return session_tool::run(
      argc, argv, "redact_corpus",
      [](SessionState& state, const fs::path& file, const velmora_testing::CorpusContext& context) {
        return Checker{context, state}.run(file);
      });
}
