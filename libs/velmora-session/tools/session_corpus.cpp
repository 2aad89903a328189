// session_corpus: for every PDF under the given files and folders (with the
// password of NAME.pdf.password where there is one) opens it in a real
// session and applies the editing features one after another, through the
// same operations the commands use: form filling, a run and a paragraph edit,
// an OCR text layer, redaction of a found word, a highlight and an ink
// annotation, XFDF export and its import into a fresh copy, page numbers, a
// watermark, redaction of an area of page 1, removal of review marks, a vector
// signature, flattening, save-as, a compressed copy, a protected copy, and the
// text, Markdown, DOCX and XLSX exports; before them, a copy turned a quarter
// at a time must export the same text each time it is turned. Every file written must open in
// PDFium with the page count of the input, draw page 1 and pass `qpdf --check`.
// The run and paragraph edits must show what they reported: the new text
// read back by PDFium and by poppler from the working copy, starting where
// the old text started, and every other character of page 1 where it was.
//
//   session_corpus [--pdfium LIB] [--no-qpdf] PATH...
//
// One line per file, then "N passed, M failed"; exit status 1 when any failed.

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <velmora_engine/engine_handle.hpp>
#include <velmora_session/annotations.hpp>
#include <velmora_session/compress.hpp>
#include <velmora_session/conversion.hpp>
#include <velmora_session/encrypt.hpp>
#include <velmora_session/find_redact.hpp>
#include <velmora_session/flatten.hpp>
#include <velmora_session/forms.hpp>
#include <velmora_session/markdown.hpp>
#include <velmora_session/numbering.hpp>
#include <velmora_session/ocr.hpp>
#include <velmora_session/pages.hpp>
#include <velmora_session/placed_signatures.hpp>
#include <velmora_session/redact.hpp>
#include <velmora_session/session.hpp>
#include <velmora_session/textedit.hpp>
#include <velmora_session/unmark.hpp>
#include <velmora_session/watermark.hpp>
#include <velmora_session/xfdf.hpp>
#include <velmora_testing/corpus.hpp>
#include <velmora_testing/testing.hpp>

#include <velmora_textedit/error.hpp>
#include <velmora_textedit/runs.hpp>
#include <velmora_utf/utf.hpp>
#include "session_tool.hpp"

namespace fs = std::filesystem;
using velmora_session::Handle;
using velmora_session::OpenedDocumentInfo;
using velmora_session::SessionResult;
using velmora_session::SessionState;

namespace {

namespace annotations = velmora_session::annotations;

constexpr std::string_view kProtectPassword = "corpus-user";

/// A failed step: "STEP: MESSAGE".
struct StepFailure {
  std::string text;
};

template <class T>
T step(std::string_view name, SessionResult<T> result) {
  if (!result) throw StepFailure{fmt::format("{}: {}", name, result.error().message())};
  return std::move(*result);
}

/// The first word of `text` of at least four letters, to search and redact; empty when none.
std::string first_word(std::string_view text) {
  std::string word;
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      word += c;
      continue;
    }
    if (word.size() >= 4) return word;
    word.clear();
  }
  return word.size() >= 4 ? word : std::string();
}

/// Whether `unzip -tq` finds the package sound (true when unzip is missing).
bool zip_is_sound(const std::vector<std::uint8_t>& bytes, const fs::path& file) {
  if (!velmora_testing::have_program("unzip")) return true;
  velmora_testing::write_file(file,
                              std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return velmora_testing::run_program({"unzip", "-tq", file.string()}).exit_code == 0;
}

/// One character PDFium draws on page 1: its origin.
struct Drawn {
  char32_t ch = 0;
  double x = 0;
  double y = 0;
  // Its box: left, bottom, right, top.
  double box[4] = {0, 0, 0, 0};
};

bool is_blank(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == 0xA0 || c == 0xFFFE;
}

/// The characters of `text` that are not blank.
std::size_t ink_length(std::string_view text) {
  std::size_t n = 0;
  for (char32_t c : velmora_utf::decode_utf8(text))
    if (!is_blank(c)) ++n;
  return n;
}

/// The first of `chars` (optionally `ch`) whose origin lies within a point of (x, y).
std::optional<std::size_t> find_at(const std::vector<Drawn>& chars, double x, double y, char32_t ch = 0) {
  for (std::size_t i = 0; i < chars.size(); ++i)
    if (std::abs(chars[i].x - x) < 1 && std::abs(chars[i].y - y) < 1 && (ch == 0 || chars[i].ch == ch))
      return i;
  return std::nullopt;
}

/// The first character of `before` (not skipped) that `after` no longer draws
/// at its place, said as a failure; none when every one is still there.
std::optional<std::string> first_moved(const std::vector<Drawn>& before, const std::vector<Drawn>& after,
                                       const std::vector<bool>& skip) {
  std::vector<bool> used(after.size(), false);
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (skip[i]) continue;
    bool found = false;
    for (std::size_t j = 0; j < after.size() && !found; ++j) {
      if (used[j] || after[j].ch != before[i].ch) continue;
      if (std::abs(after[j].x - before[i].x) < 0.5 && std::abs(after[j].y - before[i].y) < 0.5)
        found = used[j] = true;
    }
    if (!found) {
      std::string c;
      velmora_utf::append_utf8(c, before[i].ch);
      return fmt::format("\"{}\" drawn at ({:.1f}, {:.1f}) is no longer there", c, before[i].x, before[i].y);
    }
  }
  return std::nullopt;
}

/// Where the listed run `index` of page 1 starts, and whether an edit draws
/// it anew there (its start is known) or rewrites it in place.
struct RunPlace {
  double x = 0;
  double y = 0;
  bool redrawn = false;
};

struct Checker {
  const velmora_testing::CorpusContext& context;
  SessionState& state;

  /// The non-blank characters PDFium draws on page 1 of the open document.
  std::vector<Drawn> drawn(Handle handle) const {
    auto content = step("page characters", [&]() -> SessionResult<velmora_engine::PageContent> {
      auto read = state.engine().page_content(handle, 0);
      if (!read) return std::unexpected(velmora_session::SessionError::doc(read.error().message()));
      return std::move(*read);
    }());
    std::vector<Drawn> chars;
    for (const auto& c : content.chars)
      if (!c.generated && !is_blank(c.ch))
        chars.push_back({c.ch,
                         c.origin_x,
                         c.origin_y,
                         {std::min(c.left, c.right), std::min(c.top, c.bottom), std::max(c.left, c.right),
                          std::max(c.top, c.bottom)}});
    return chars;
  }

  /// Whether PDFium paints the `count` characters of page 1 from `first` on:
  /// in their boxes, some pixels must differ from the colour most of them
  /// have (the background). Said as a failure; none when painted, or when
  /// the page is turned and the check cannot place them.
  std::optional<std::string> unpainted(Handle handle, const std::vector<Drawn>& chars, std::size_t first,
                                       std::size_t count) const {
    std::optional<velmora_doc::PageView> view;
    {
      auto docs = state.docs.lock();
      auto found = docs->find(handle);
      if (found == docs->end()) return std::nullopt;
      auto read = found->second.doc.page_view(0);
      if (!read) return std::nullopt;
      view = *read;
    }
    if (view->rotation != 0 || first + count > chars.size() || count == 0) return std::nullopt;
    const double page_width = view->visible.x1 - view->visible.x0;
    if (!(page_width > 0)) return std::nullopt;
    auto tile = state.engine().render_page_once(handle, 0, 800);
    if (!tile) return "cannot be drawn: " + tile.error().message();
    const double scale = tile->width / page_width;
    double left = chars[first].box[0], bottom = chars[first].box[1], right = chars[first].box[2],
           top = chars[first].box[3];
    for (std::size_t i = first; i < first + count; ++i) {
      left = std::min(left, chars[i].box[0]);
      bottom = std::min(bottom, chars[i].box[1]);
      right = std::max(right, chars[i].box[2]);
      top = std::max(top, chars[i].box[3]);
    }
    const auto clamp_x = [&](double v) {
      return std::clamp(static_cast<long>(v), 0L, static_cast<long>(tile->width));
    };
    const auto clamp_y = [&](double v) {
      return std::clamp(static_cast<long>(v), 0L, static_cast<long>(tile->height));
    };
    struct Area {
      long x0, y0, x1, y1;
    };
    const auto area_of = [&](double l, double b, double r, double t) {
      return Area{clamp_x((l - view->visible.x0) * scale), clamp_y((view->visible.y1 - t) * scale),
                  clamp_x((r - view->visible.x0) * scale + 1), clamp_y((view->visible.y1 - b) * scale + 1)};
    };
    const auto pixel = [&](long x, long y) {
      const std::size_t at = (static_cast<std::size_t>(y) * tile->width + static_cast<std::size_t>(x)) * 4;
      return std::array<int, 3>{tile->rgba[at], tile->rgba[at + 1], tile->rgba[at + 2]};
    };
    const Area all = area_of(left, bottom, right, top);
    std::map<std::uint32_t, std::size_t> colours;
    for (long y = all.y0; y < all.y1; ++y)
      for (long x = all.x0; x < all.x1; ++x) {
        const auto p = pixel(x, y);
        ++colours[static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2])];
      }
    if (colours.empty()) return std::nullopt;
    const std::uint32_t background = std::max_element(colours.begin(), colours.end(), [](auto& a, auto& b) {
                                       return a.second < b.second;
                                     })->first;
    const int bg[3] = {static_cast<int>(background >> 16), static_cast<int>(background >> 8 & 0xFF),
                       static_cast<int>(background & 0xFF)};
    // Every character, each in its own box.
    for (std::size_t i = first; i < first + count; ++i) {
      const Area a = area_of(chars[i].box[0], chars[i].box[1], chars[i].box[2], chars[i].box[3]);
      std::size_t ink = 0;
      for (long y = a.y0; y < a.y1; ++y)
        for (long x = a.x0; x < a.x1; ++x) {
          const auto p = pixel(x, y);
          if (std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) > 90) ++ink;
        }
      if (ink < 2) {
        std::string c;
        velmora_utf::append_utf8(c, chars[i].ch);
        return fmt::format("paints nothing where the new text reads \"{}\"", c);
      }
    }
    return std::nullopt;
  }

  std::optional<RunPlace> run_place(Handle handle, std::size_t index) const {
    auto docs = state.docs.lock();
    auto found = docs->find(handle);
    if (found == docs->end()) return std::nullopt;
    auto runs = velmora_textedit::list_text_runs_in_page(found->second.doc, 0);
    if (!runs || index >= runs->size() || (*runs)[index].segments.empty()) return std::nullopt;
    const auto& run = (*runs)[index];
    return RunPlace{run.matrix[4], run.matrix[5], run.segments.front().start_exact};
  }

  /// What poppler misses of `words` on page 1 of the working copy, said as a
  /// failure; none when it reads them all (or pdftotext is not installed).
  std::optional<std::string> poppler_misses(Handle handle, const std::string& password,
                                            std::initializer_list<std::string_view> words) const {
    if (!velmora_testing::have_program("pdftotext")) return std::nullopt;
    fs::path working;
    {
      auto docs = state.docs.lock();
      auto found = docs->find(handle);
      if (found == docs->end()) return std::nullopt;
      working = found->second.working_path;
    }
    std::vector<std::string> argv{"pdftotext", "-f", "1", "-l", "1"};
    if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
    argv.insert(argv.end(), {working.string(), "-"});
    const auto read = velmora_testing::run_program(argv);
    if (read.exit_code != 0) return "cannot read the edited file: " + read.err.substr(0, 200);
    for (std::string_view word : words)
      if (read.out.find(word) == std::string::npos) return fmt::format("does not read \"{}\"", word);
    return std::nullopt;
  }

  /// What every file written must show: PDFium opens it with `password` and
  /// counts `pages`, draws page 1, and qpdf finds nothing. An update that
  /// keeps the `input` it extends (null for a file written anew) may show
  /// the warnings qpdf has for that input's own damage.
  void check_output(std::string_view what, const fs::path& file, const std::string& password, int pages,
                    const std::string* input) const {
    const std::string bytes = velmora_testing::read_file(file);
    std::string why;
    if (context.pdfium.ok()) {
      auto n = context.pdfium_pages(bytes, password, &why);
      if (!n) throw StepFailure{fmt::format("{}: PDFium cannot open the output ({})", what, why)};
      if (*n != pages)
        throw StepFailure{fmt::format("{}: PDFium counts {} pages, {} before", what, *n, pages)};
      if (!context.pdfium.render_grey(bytes, 0, 200, password))
        throw StepFailure{fmt::format("{}: PDFium cannot draw page 1", what)};
    }
    if (context.use_qpdf) {
      std::string report;
      const int status = context.qpdf_status(bytes, password, &report);
      // Warnings qpdf has for the input itself (damage the editor reads
      // past) are not held against any output, updated or written anew.
      const auto input_warned = [&] {
        std::string input_report;
        const std::string* original = input ? input : original_input_;
        return original && context.qpdf_status(*original, password, &input_report) != 0;
      };
      if (status != 0 && !(status == 3 && input_warned()))
        throw StepFailure{fmt::format("{}: qpdf --check exit {}: {}", what, status, report.substr(0, 300))};
    }
  }

  std::string run(const fs::path& path) const {
    const std::string password = session_tool::password_of(path);
    const std::string input = velmora_testing::read_file(path);
    original_input_ = &input;
    std::string why;
    const std::optional<int> pdfium_pages = context.pdfium_pages(input, password, &why);

    // The session works on copies of its own; the input stays untouched.
    const fs::path folder = context.scratch / "files";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    const fs::path user_file = folder / "input.pdf";
    const fs::path fresh_file = folder / "fresh.pdf";
    fs::copy_file(path, user_file);
    fs::copy_file(path, fresh_file);

    std::optional<std::string> given;
    if (!password.empty()) given = password;
    auto opened = velmora_session::open_document_with_password_impl(state, user_file, given);
    if (!opened) {
      if (pdfium_pages)
        return "FAILED open: PDFium opens it, the session does not: " + opened.error().message();
      return "ok (rejected by the session and PDFium alike: " + opened.error().message() + ")";
    }
    std::vector<Handle> open_handles{opened->handle};
    std::string result;
    try {
      result = apply(*opened, open_handles, password, pdfium_pages, input, fresh_file, folder);
    } catch (const StepFailure& failure) {
      result = "FAILED " + failure.text;
    }
    for (Handle h : open_handles) velmora_session::close_document_impl(state, h);
    return result;
  }

  std::string apply(OpenedDocumentInfo doc, std::vector<Handle>& open_handles, const std::string& password,
                    std::optional<int> pdfium_pages, const std::string& input, const fs::path& fresh_file,
                    const fs::path& folder) const {
    const int pages = static_cast<int>(doc.page_count);
    if (pdfium_pages && *pdfium_pages != pages)
      return fmt::format("FAILED open: the session counts {} pages, PDFium {}", pages, *pdfium_pages);
    if (pages == 0) return "ok (no pages to edit)";
    // Steps the file gave nothing to work on.
    std::vector<std::string> notes;
    auto track = [&](OpenedDocumentInfo next) {
      std::erase(open_handles, doc.handle);
      open_handles.push_back(next.handle);
      doc = std::move(next);
    };
    const float w = doc.page_sizes[0].width;
    const float h = doc.page_sizes[0].height;

    // Turned a quarter at a time through the rotate command, every page reads
    // as it did: the text comes in its order however the page is shown.
    if (auto fault = turned_text_fault(password, fresh_file, folder)) return *fault;

    // Every text field filled, where the file has a form.
    {
      auto fields = step("form listing", velmora_session::forms::list_form_fields_impl(state, doc.handle));
      velmora_session::forms::FillFormRequest fill{.handle = doc.handle, .values = {}};
      for (const auto& field : fields)
        if (field.kind == velmora_session::forms::FormFieldKindDto::Text && !field.is_read_only)
          fill.values[field.name] = "Corpus äöü";
      if (fill.values.empty()) {
        notes.push_back("no text field");
      } else {
        const auto asked = fill.values;
        track(step("form filling", velmora_session::forms::fill_form_fields_impl(state, std::move(fill))));
        for (const auto& field :
             step("form listing", velmora_session::forms::list_form_fields_impl(state, doc.handle)))
          if (asked.contains(field.name) && field.value != asked.at(field.name))
            return fmt::format("FAILED form filling: the field \"{}\" reads back \"{}\"", field.name,
                               field.value.value_or("(none)"));
      }
    }

    // The first editable run of page 1 rewritten: the new text must read
    // back in PDFium and in poppler, start where the run started, and leave
    // every other character of the page where it was drawn.
    {
      auto runs = step("text runs", velmora_session::textedit::list_text_runs_impl(state, doc.handle, 0));
      auto run = std::find_if(runs.begin(), runs.end(), [](const auto& r) { return r.is_editable; });
      if (run != runs.end()) {
        const std::optional<RunPlace> place = run_place(doc.handle, run->index);
        const std::vector<Drawn> before = drawn(doc.handle);
        velmora_session::textedit::EditTextRunRequest edit{
            .handle = doc.handle, .page_index = 0, .run_index = run->index, .new_text = "Edited run"};
        auto answered = velmora_session::textedit::edit_text_run_impl(state, edit);
        // A text that would run into the rest of its line may be refused, if
        // the page is then left as it was.
        const std::string too_long = velmora_textedit::TextEditError::too_long().message();
        const bool refused = !answered && answered.error().message() == too_long;
        if (refused) {
          if (auto moved = first_moved(before, drawn(doc.handle), std::vector<bool>(before.size(), false)))
            return "FAILED text edit: refused, yet " + *moved;
          notes.push_back("text edit refused: too long for its line");
        } else {
          track(step("text edit", std::move(answered)));
        }
        const std::string text =
            step("text export", velmora_session::markdown::page_text_as_plain(state.engine(), doc.handle));
        if (!refused && text.find("Edited run") == std::string::npos)
          return "FAILED text edit: the new text does not read back";
        if (place && !refused) {
          const std::vector<Drawn> after = drawn(doc.handle);
          // The run's own characters go; on its line, an edit made in place
          // moves what follows by the change in width.
          std::vector<bool> skip(before.size(), false);
          const std::size_t own = ink_length(run->text);
          if (own > 0) {
            const auto first = find_at(before, place->x, place->y);
            if (!first) return "FAILED text edit: PDFium draws no character where the run starts";
            for (std::size_t i = *first; i < before.size() && i < *first + own; ++i) skip[i] = true;
          }
          // A right-to-left run is drawn from its right end, the page's order
          // not the text's: its line is set anew on either side of the start.
          const bool right_to_left = std::ranges::any_of(velmora_utf::decode_utf8(run->text),
                                                         [](char32_t c) { return c >= 0x590 && c <= 0x6FF; });
          for (std::size_t i = 0; i < before.size(); ++i)
            if ((!place->redrawn || right_to_left) && std::abs(before[i].y - place->y) < 1 &&
                (before[i].x > place->x || right_to_left))
              skip[i] = true;
          if (auto moved = first_moved(before, after, skip)) return "FAILED text edit: " + *moved;
          if (place->redrawn) {
            const auto start = find_at(after, place->x, place->y, U'E');
            if (!start) return "FAILED text edit: the new text does not start where the run did";
            if (auto why = unpainted(doc.handle, after, *start, 6)) return "FAILED text edit: PDFium " + *why;
          }
        }
        if (auto why = refused ? std::nullopt : poppler_misses(doc.handle, password, {"Edited run"}))
          return "FAILED text edit: poppler " + *why;
      } else {
        notes.push_back("no editable text run on page 1");
      }
    }

    // The longest paragraph of page 1 rewritten shorter, so that it never
    // needs room below it: the new text must read back in PDFium and poppler,
    // begin at the paragraph's first baseline, and leave every character
    // outside the paragraph where it was. The accented letter is one that
    // fonts whose widths end where their text did cannot measure.
    {
      auto paragraphs =
          step("paragraphs", velmora_session::textedit::list_paragraphs_impl(state, doc.handle, 0));
      auto longest = std::max_element(paragraphs.begin(), paragraphs.end(), [](const auto& a, const auto& b) {
        return a.text.size() < b.text.size();
      });
      if (longest != paragraphs.end() && longest->text.size() >= 40) {
        const std::vector<Drawn> before = drawn(doc.handle);
        velmora_session::textedit::EditParagraphRequest edit{.handle = doc.handle,
                                                             .page_index = 0,
                                                             .paragraph_index = longest->index,
                                                             .new_text = "Amended paragraph, revis\u00e9."};
        track(step("paragraph edit", velmora_session::textedit::edit_paragraph_impl(state, edit)));
        const std::string text =
            step("text export", velmora_session::markdown::page_text_as_plain(state.engine(), doc.handle));
        // A narrow column wraps it onto two lines or more.
        for (std::string_view word : {"Amended", "paragraph,", "revis\u00e9."})
          if (text.find(word) == std::string::npos)
            return fmt::format("FAILED paragraph edit: \"{}\" does not read back", word);
        if (auto why = poppler_misses(doc.handle, password, {"Amended", "paragraph,", "revis\u00e9."}))
          return "FAILED paragraph edit: poppler " + *why;
        const std::vector<Drawn> after = drawn(doc.handle);
        const auto& r = longest->rect;
        std::vector<bool> skip(before.size(), false);
        for (std::size_t i = 0; i < before.size(); ++i)
          skip[i] = before[i].x > r[0] - 1 && before[i].x < r[2] + 1 && before[i].y > r[1] - 1 &&
                    before[i].y < r[3] + 1;
        if (auto moved = first_moved(before, after, skip)) return "FAILED paragraph edit: " + *moved;
        const auto start = find_at(after, longest->left, longest->first_baseline, U'A');
        if (!start) return "FAILED paragraph edit: the new text does not start where the paragraph did";
        if (auto why = unpainted(doc.handle, after, *start, 7))
          return "FAILED paragraph edit: PDFium " + *why;
      } else {
        notes.push_back("no paragraph of 40 characters on page 1");
      }
    }

    // A recognised word written as the invisible text layer of page 1, in
    // the pixels of a bitmap 100 dpi wide.
    {
      const auto px = [](float points) { return static_cast<std::uint32_t>(points * 100 / 72); };
      velmora_session::ocr::OcrPageWords words{.page_index = 0,
                                               .page_width_pt = w,
                                               .page_height_pt = h,
                                               .image_width_px = px(w),
                                               .image_height_px = px(h),
                                               .words = {{.text = "Recognised",
                                                          .left = 20,
                                                          .top = 30,
                                                          .width = 150,
                                                          .height = 20,
                                                          .confidence = 90,
                                                          .chars = std::nullopt}}};
      velmora_session::ocr::AddOcrTextLayerRequest layer{.handle = doc.handle, .pages = {std::move(words)}};
      track(step("OCR text layer", velmora_session::ocr::add_ocr_text_layer_impl(state, layer)));
    }

    // A word found in the text redacted wherever it is, which must leave no
    // redacted area still readable.
    {
      namespace fr = velmora_session::find_redact;
      const std::string text =
          step("text export", velmora_session::markdown::page_text_as_plain(state.engine(), doc.handle));
      const std::string word = first_word(text);
      fr::ScanForRedactionRequest scan_request{
          .handle = doc.handle,
          .categories = {fr::RedactionCategory::Email, fr::RedactionCategory::Term},
          .terms = std::vector<std::string>{word.empty() ? "Recognised" : word},
          .match_case = std::nullopt,
          .whole_word = std::nullopt};
      auto scan = step("find for redaction", fr::scan_for_redaction_impl(state.engine(), scan_request));
      fr::RedactAreasRequest areas{.handle = doc.handle, .areas = {}, .color = std::nullopt};
      for (const auto& candidate : scan.candidates)
        for (const auto& quad : candidate.quads) areas.areas.push_back({candidate.page_index, quad});
      if (areas.areas.empty()) return "FAILED find for redaction: the word \"" + word + "\" was not found";
      auto redacted = step("redaction of found text", fr::redact_areas_impl(state, areas));
      track(redacted.document);
      if (!redacted.still_readable.empty())
        return fmt::format("FAILED redaction of found text: {} of {} areas still readable",
                           redacted.still_readable.size(), areas.areas.size());
    }

    // Review marks on page 1, a highlight and a pen stroke, placed after the
    // found text went since a redaction takes the annotations under it along.
    annotations::AddAnnotationRequest highlight{
        .handle = doc.handle,
        .page_index = 0,
        .rect = {w * 0.1f, h * 0.8f, w * 0.5f, h * 0.84f},
        .color = {1, 0.9f, 0},
        .opacity = 0.5f,
        .contents = "corpus highlight",
        .annotation = annotations::HighlightInput{{{w * 0.1f, h * 0.8f, w * 0.5f, h * 0.84f}}},
        .modified = std::nullopt};
    track(step("highlight", annotations::add_annotation_impl(state, std::move(highlight))));
    annotations::AddAnnotationRequest ink{
        .handle = doc.handle,
        .page_index = 0,
        .rect = {w * 0.2f, h * 0.5f, w * 0.6f, h * 0.7f},
        .color = {0, 0, 1},
        .opacity = 1,
        .contents = std::nullopt,
        .annotation =
            annotations::InkInput{{{{w * 0.2f, h * 0.5f}, {w * 0.4f, h * 0.7f}, {w * 0.6f, h * 0.55f}}}},
        .modified = std::nullopt};
    track(step("ink", annotations::add_annotation_impl(state, std::move(ink))));

    // The marks travel through XFDF into a fresh copy of the input.
    auto exported = step("XFDF export", velmora_session::xfdf::export_xfdf_impl(state, doc.handle));
    if (exported.exported < 2)
      return fmt::format("FAILED XFDF export: {} annotations exported, at least 2 expected",
                         exported.exported);
    {
      std::optional<std::string> given;
      if (!password.empty()) given = password;
      auto fresh =
          step("XFDF copy open", velmora_session::open_document_with_password_impl(state, fresh_file, given));
      open_handles.push_back(fresh.handle);
      auto imported =
          step("XFDF import", velmora_session::xfdf::import_xfdf_impl(state, fresh.handle, exported.text));
      open_handles.back() = imported.document.handle;
      if (imported.imported < 2)
        return fmt::format("FAILED XFDF import: {} of {} annotations imported ({} skipped)",
                           imported.imported, exported.exported, imported.skipped);
      const fs::path out = folder / "xfdf-imported.pdf";
      auto saved = step("XFDF copy save",
                        velmora_session::save_document_as_impl(state, imported.document.handle, out));
      open_handles.back() = saved.handle;
      check_output("XFDF copy", out, password, pages, &input);
      velmora_session::close_document_impl(state, saved.handle);
      open_handles.pop_back();
    }

    velmora_session::numbering::NumberPagesRequest numbers{
        .handle = doc.handle, .prefix = "Page ", .suffix = {}};
    track(step("page numbers", velmora_session::numbering::number_pages_impl(state, numbers)));

    velmora_session::watermark::ApplyWatermarkRequest watermark{
        .handle = doc.handle, .text = "DRAFT", .location = "full", .orientation_deg = 45, .opacity = 0.3f};
    track(step("watermark", velmora_session::watermark::apply_watermark_impl(state, watermark)));

    velmora_session::redact::RedactPageRequest redaction{.handle = doc.handle,
                                                         .page_index = 0,
                                                         .rect = {w * 0.1f, h * 0.3f, w * 0.5f, h * 0.4f},
                                                         .color = {{0, 0, 0}}};
    auto area = step("redaction", velmora_session::redact::redact_page_impl(state, redaction));
    track(area.document);
    if (!area.still_readable.empty())
      return "FAILED redaction: text can still be read under the area of page 1";

    auto unmarked =
        step("remove markup", velmora_session::unmark::remove_markup_impl(state, {.handle = doc.handle}));
    track(unmarked.document);
    if (unmarked.annotations < 2)
      return fmt::format(
          "FAILED remove markup: {} annotations removed, the highlight and the stroke expected",
          unmarked.annotations);

    // A drawn signature (an underlined loop), placed after the review marks went
    // since it is one itself, and then drawn into the page with the form.
    velmora_session::placed_signatures::AddVectorSignatureRequest signature{
        .handle = doc.handle,
        .page_index = 0,
        .rect = {w * 0.55f, h * 0.1f, w * 0.9f, h * 0.2f},
        .signature = {.path = "M 0 0.5 C 0.2 1 0.4 0 0.6 0.5 L 1 0.5 M 0 0.1 L 1 0.1", .aspect = 3},
        .color = std::nullopt,
        .contents = std::nullopt,
        .modified = std::nullopt};
    track(step("signature",
               velmora_session::placed_signatures::add_vector_signature_impl(state, std::move(signature))));

    auto flattened =
        step("flatten", velmora_session::flatten::flatten_document_impl(
                            state, {.handle = doc.handle, .annotations = true, .form_fields = true}));
    track(flattened.document);
    if (flattened.flattened < 1) return "FAILED flatten: the signature was not flattened";

    // The edited document, saved as a file of its own, encrypted again when
    // the input was.
    const fs::path saved_file = folder / "edited.pdf";
    track(step("save", velmora_session::save_document_as_impl(state, doc.handle, saved_file)));
    if (static_cast<int>(doc.page_count) != pages)
      return fmt::format("FAILED save: {} pages after the edits, {} before", doc.page_count, pages);
    // The redaction rewrote the whole file: no damage of the input is left.
    check_output("save", saved_file, password, pages, nullptr);

    const fs::path compressed = folder / "compressed.pdf";
    step("compress", velmora_session::compress::compress_document_to_path_impl(
                         state, doc.handle, compressed, velmora_session::compress::CompressPreset::Balanced));
    check_output("compress", compressed, password, pages, nullptr);

    const fs::path protected_file = folder / "protected.pdf";
    velmora_session::encrypt::EncryptChoices choices{.user_password = std::string(kProtectPassword),
                                                     .owner_password = "corpus-owner"};
    step("protect",
         velmora_session::encrypt::encrypt_document_to_path_impl(state, doc.handle, protected_file, choices));
    check_output("protect", protected_file, std::string(kProtectPassword), pages, nullptr);
    if (context.pdfium.ok() && context.pdfium.open(velmora_testing::read_file(protected_file)).error !=
                                   velmora_testing::PdfiumReader::kErrorPassword)
      return "FAILED protect: the copy does not ask PDFium for a password";

    const std::string text =
        step("text export", velmora_session::markdown::page_text_as_plain(state.engine(), doc.handle));
    // Every page's number is in the text, but for a page smaller than its
    // label (an icon), which cuts it off. The numbers are looked for in the
    // whole text: a page's own text may hold a form feed, which also parts
    // pages in the export.
    // A page the tree lists twice is numbered once, so each page shows the
    // number of the first place its page object takes among the pages.
    std::vector<std::size_t> number_of(doc.page_sizes.size());
    std::iota(number_of.begin(), number_of.end(), std::size_t{1});
    {
      auto docs = state.docs.lock();
      if (auto found = docs->find(doc.handle); found != docs->end()) {
        const auto ids = found->second.doc.page_ids();
        std::map<velmora_doc::ObjectId, std::size_t> numbered;
        for (std::size_t page = 0; page < ids.size() && page < number_of.size(); ++page)
          number_of[page] = numbered.emplace(ids[page], numbered.size() + 1).first->second;
      }
    }
    for (std::size_t page = 0; page < doc.page_sizes.size(); ++page) {
      const auto size = doc.page_sizes[page];
      if (size.width < 72 || size.height < 72) continue;
      const std::string label = fmt::format("Page {}", number_of[page]);
      bool found = false;
      for (std::size_t at = text.find(label); at != std::string::npos && !found;
           at = text.find(label, at + 1))
        found = at + label.size() == text.size() ||
                !std::isdigit(static_cast<unsigned char>(text[at + label.size()]));
      if (!found) return fmt::format("FAILED text export: no page number on page {}", page + 1);
    }
    step("Markdown export", velmora_session::markdown::export_markdown_impl(state.engine(), doc.handle));
    auto docx = step("DOCX export", velmora_session::convert::export_docx(state.engine(), doc.handle));
    if (!zip_is_sound(docx, folder / "export.docx"))
      return "FAILED DOCX export: unzip finds the package damaged";
    auto xlsx =
        step("XLSX export", velmora_session::convert::export_xlsx(
                                state.engine(), doc.handle, velmora_session::convert::SheetsBy::Tables));
    if (!xlsx) notes.push_back("no table for a sheet");
    if (xlsx && !zip_is_sound(*xlsx, folder / "export.xlsx"))
      return "FAILED XLSX export: unzip finds the package damaged";
    if (notes.empty()) return "ok";
    std::string joined;
    for (const auto& note : notes) joined += (joined.empty() ? "" : "; ") + note;
    return "ok (" + joined + ")";
  }

  // A copy of the input with its pages turned 90, 180, 270 and 360 degrees:
  // its text export each time, against the last, whose pages show as they
  // did. (Each is read from what the session wrote, so what the session
  // reads differently from PDFium in the input is alike in all four.)
  std::optional<std::string> turned_text_fault(const std::string& password, const fs::path& fresh_file,
                                               const fs::path& folder) const {
    const fs::path turned_file = folder / "turned.pdf";
    std::error_code ec;
    fs::copy_file(fresh_file, turned_file, fs::copy_options::overwrite_existing, ec);
    if (ec) return "FAILED turned text: " + ec.message();
    std::optional<std::string> given;
    if (!password.empty()) given = password;
    auto opened = velmora_session::open_document_with_password_impl(state, turned_file, given);
    if (!opened) return "FAILED turned text: " + opened.error().message();
    Handle handle = opened->handle;
    std::vector<std::uint32_t> all(opened->page_count);
    std::iota(all.begin(), all.end(), 0u);
    std::vector<std::string> texts;
    std::optional<std::string> fault;
    for (int turn = 1; turn <= 4 && !fault; ++turn) {
      auto turned = velmora_session::pages::rotate_pages_impl(state, handle, all, 90);
      if (!turned) {
        fault = "FAILED turned text: " + turned.error().message();
        break;
      }
      handle = turned->handle;
      auto text = velmora_session::markdown::page_text_as_plain(state.engine(), handle);
      if (!text)
        fault = "FAILED turned text: " + text.error().message();
      else
        texts.push_back(std::move(*text));
    }
    velmora_session::close_document_impl(state, handle);
    if (fault) return fault;
    for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
      if (texts[i] != texts.back())
        return fmt::format(
            "FAILED turned text: the text export reads otherwise with the pages turned {} degrees",
            90 * (i + 1));
    }
    return std::nullopt;
  }

  // The file being checked, for the qpdf warnings it has of its own.
  mutable const std::string* original_input_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  return session_tool::run(
      argc, argv, "session_corpus",
      [](SessionState& state, const fs::path& file, const velmora_testing::CorpusContext& context) {
        return Checker{context, state}.run(file);
      });
}
