/*
 * Loads, redacts and saves documents for tests, then reads the result back through outside
 * programs and PDFium. The command line readers write the bytes to a fixed name in the caller's
 * directory, run a tool and parse its output; rendering and character boxes go through one engine
 * shared by the process. Functions that return data throw when a document can't be loaded or read,
 * while a bad exit code is mostly recorded as a test failure and the function carries on. An
 * engine document has to be fully closed before PDFium is called on the test's own thread.
 */
#include "page_fixture.hpp"

#include <fmt/format.h>

#include <regex>
#include <stdexcept>

#include <velmora_engine/engine_handle.hpp>
#include <velmora_testing/pdfium_reader.hpp>

namespace redact_test {

using velmora_testing::run_program;

Document load(std::string_view bytes) {
  auto doc = Document::from_bytes(bytes);
  if (!doc) throw std::runtime_error(doc.error().message());
  return std::move(*doc);
}

std::string save(Document& doc) {
  auto bytes = doc.save_full();
  if (!bytes) throw std::runtime_error(bytes.error().message());
  // Copied into a string because the view refers to `bytes`, which ends with this function.
  return std::string(bytes->view());
}

void redact(Document& doc, std::uint32_t page, velmora_redact::Rect rect) {
  auto done = velmora_redact::page::redact_page(doc, page, rect);
  // ASSERT_TRUE needs a void function and leaves just this one: the calling test goes on after a
  // failed redaction unless it checks for the failure itself.
  ASSERT_TRUE(done) << done.error().message();
}

namespace {

// Each reader passes its own fixed name, so its calls with the same directory use the same path;
// don't run them in parallel there.
std::filesystem::path written(const velmora_testing::TempDir& dir, std::string_view pdf,
                              std::string_view name) {
  const auto path = dir / name;
  velmora_testing::write_file(path, pdf);
  return path;
}

}  // namespace

std::vector<Word> words(const velmora_testing::TempDir& dir, std::string_view pdf, int page) {
  const auto path = written(dir, pdf, "words.pdf");
  const auto p = std::to_string(page);
  // pdftotext counts pages from 1, and giving the same number as first and last keeps the output
  // to that page.
  auto r = run_program({"pdftotext", "-bbox", "-f", p, "-l", p, path.string(), "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Built once, since compiling a regex is slow. It relies on the attribute order that pdftotext
  // writes. Entities stay as they are in the output, so an ampersand in a word reads as &amp;.
  static const std::regex word(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::vector<Word> out;
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), word), end; it != end; ++it) {
    // The text is the fifth group but the first member of Word, hence the order.
    out.push_back(
        {(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  }
  return out;
}

std::vector<std::string> image_list(const velmora_testing::TempDir& dir, std::string_view pdf) {
  const auto path = written(dir, pdf, "list.pdf");
  auto r = run_program({"pdfimages", "-list", path.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (int line = 0; start < r.out.size(); ++line) {
    std::size_t end = r.out.find('\n', start);
    // A last line without a newline ends at the end of the output; `start` then moves past it and
    // the loop stops.
    if (end == std::string::npos) end = r.out.size();
    if (line >= 2 && end > start)
      lines.push_back(r.out.substr(start, end - start));  // after the two header lines
    start = end + 1;
  }
  return lines;
}

std::array<int, 3> Picture::at(int x, int y) const {
  // Samples are stored row by row from the top, three bytes a pixel: in a picture 16 wide, (2, 1)
  // starts at (16 + 2) × 3 = 54. x and y must lie inside the picture.
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

Picture first_image(const velmora_testing::TempDir& dir, std::string_view pdf) {
  const auto path = written(dir, pdf, "images.pdf");
  const auto prefix = (dir / "img").string();
  auto r = run_program({"pdfimages", "-f", "1", "-l", "1", path.string(), prefix});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string ppm = velmora_testing::read_file(prefix + "-000.ppm");
  Picture picture;
  int max = 0;
  int consumed = 0;
  // %n stores how many characters were read but isn't counted in the result, so a full match
  // returns 3. A file that doesn't start with P6, such as a grey or bitmap one, ends up here as
  // well.
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &picture.width, &picture.height, &max, &consumed) != 3)
    throw std::runtime_error("pdfimages wrote no colour image");
  // One white space byte separates the maximum from the samples. For "P6\n16 16\n255\n" `consumed`
  // is 12 and the samples start at 13. A space at the end of the format instead would also swallow
  // leading samples whose bytes look like white space.
  const std::size_t start = static_cast<std::size_t>(consumed) + 1;
  picture.rgb.assign(ppm.begin() + static_cast<std::ptrdiff_t>(start), ppm.end());
  return picture;
}

std::string decompressed(const velmora_testing::TempDir& dir, std::string_view pdf) {
  const auto in = written(dir, pdf, "in.pdf");
  const auto out = dir / "qdf.pdf";
  // Disabling object streams writes each object out in plain form, so that a search of the bytes
  // also reaches dictionaries that were packed in a compressed stream. Exit code 3 means that qpdf
  // wrote the file with warnings.
  auto r = run_program({"qpdf", "--qdf", "--object-streams=disable", in.string(), out.string()});
  EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 3) << r.err;
  return velmora_testing::read_file(out);
}

::testing::AssertionResult readable(const velmora_testing::TempDir& dir, std::string_view pdf) {
  // The checks stop at the first reader that fails and name it. The two programs read the written
  // file, PDFium the bytes in memory.
  const auto path = written(dir, pdf, "check.pdf");
  if (auto problem = velmora_testing::qpdf_check(path); !problem.empty())
    return ::testing::AssertionFailure() << "qpdf --check: " << problem;
  if (auto info = run_program({"pdfinfo", path.string()}); info.exit_code != 0)
    return ::testing::AssertionFailure() << "pdfinfo: " << info.err;
  const auto& pdfium = velmora_testing::PdfiumReader::get();
  if (!pdfium.ok()) return ::testing::AssertionFailure() << pdfium.problem();
  if (pdfium.open(pdf).page_count < 1) return ::testing::AssertionFailure() << "PDFium does not open it";
  return ::testing::AssertionSuccess();
}

namespace {

const velmora_engine::EngineHandle& engine() {
  // Kept for the whole run: PDFium is bound once per process.
  static const velmora_engine::EngineHandle* shared = [] {
    // If this throws, the static stays uninitialised and the next call tries to spawn again.
    auto spawned = velmora_engine::EngineHandle::spawn(velmora_testing::resource_dir());
    if (!spawned) throw std::runtime_error(spawned.error().message());
    return new velmora_engine::EngineHandle(std::move(*spawned));
  }();
  return *shared;
}

// The engine closes a document without waiting for it; the tests' own PDFium
// reader shares the library with the engine thread, so wait for the close (a
// request answered after it) before anything on this thread calls PDFium.
void close_and_wait(velmora_engine::DocHandle handle) {
  engine().close(handle);
  (void)engine().page_count(handle);
}

}  // namespace

Render render(std::string_view pdf, std::uint32_t page, std::uint32_t width) {
  auto handle = engine().open_bytes(velmora_engine::Bytes(pdf.begin(), pdf.end()));
  if (!handle) throw std::runtime_error(handle.error().message());
  auto tile = engine().render_page_once(*handle, page, width);
  // Closed before the result is checked, so that a failed render doesn't leave the document open
  // in the engine.
  close_and_wait(*handle);
  if (!tile) throw std::runtime_error(tile.error().message());
  return {tile->width, tile->height, std::vector<std::uint8_t>(tile->rgba.begin(), tile->rgba.end())};
}

std::vector<PdfiumChar> pdfium_chars(std::string_view pdf, std::uint32_t page, bool spaces) {
  auto handle = engine().open_bytes(velmora_engine::Bytes(pdf.begin(), pdf.end()));
  if (!handle) throw std::runtime_error(handle.error().message());
  auto chars = engine().page_chars(*handle, page);
  auto boxes = engine().page_char_boxes(*handle, page);
  // Both answers are fetched before the close, and errors are looked at after it, so no path out
  // of here skips closing.
  close_and_wait(*handle);
  if (!chars) throw std::runtime_error(chars.error().message());
  if (!boxes) throw std::runtime_error(boxes.error().message());
  std::vector<PdfiumChar> out;
  for (const auto& b : *boxes) {
    // Boxes are matched to characters by index and not by position in the list; one that points
    // past the text is dropped.
    if (b.index >= chars->size()) continue;
    const char32_t ch = (*chars)[b.index];
    if (!spaces && (ch == U' ' || ch == U'\r' || ch == U'\n' || ch == U'\t')) continue;
    const auto box = velmora_redact::Rect::from_corners(b.left, b.bottom, b.right, b.top);
    // Written as a negated "greater than" so that a NaN size is dropped too. This also applies to
    // white space when `spaces` is set.
    if (!(box.x1 - box.x0 > 0.01) || !(box.y1 - box.y0 > 0.01)) continue;
    out.push_back({ch, box});
  }
  return out;
}

std::vector<InkChar> ink_chars(std::string_view pdf, std::uint32_t page) {
  // Uses the tests' own PDFium reader on this thread and not the engine. Unlike pdfium_chars it
  // keeps characters whose boxes have no size.
  auto chars = velmora_testing::PdfiumReader::get().text_chars(pdf, static_cast<int>(page));
  if (!chars) throw std::runtime_error("PDFium does not read the page's text");
  std::vector<InkChar> out;
  for (const auto& c : *chars) {
    if (c.code == U' ' || c.code == U'\r' || c.code == U'\n' || c.code == U'\t') continue;
    const auto rect = [](const std::array<double, 4>& b) {
      return velmora_redact::Rect{b[0], b[1], b[2], b[3]};
    };
    out.push_back({c.code, rect(c.loose), rect(c.ink)});
  }
  return out;
}

std::array<int, 3> Render::at_point(double x, double y, double page_height) const {
  // One scale taken from the height serves both axes, so the render must keep the page's
  // proportions. PDF y runs up and rows run down: on a page 792 high rendered at 396 rows, y 600
  // falls in row (792 - 600) × 0.5 = 96. y must be above 0, as 0 itself would give the row after
  // the last.
  const double scale = static_cast<double>(height) / page_height;
  const auto px = static_cast<std::size_t>(x * scale);
  const auto py = static_cast<std::size_t>((page_height - y) * scale);
  const std::size_t i = (py * width + px) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

void strip_fill_box(Document& doc, std::uint32_t page) {
  auto content = doc.page_content_bytes(page);
  ASSERT_TRUE(content);
  std::string text(content->begin(), content->end());
  // The last match is taken because the page's own drawing may contain the same sequence earlier.
  const auto box = text.rfind("\nQ\nq\n");
  ASSERT_NE(box, std::string::npos);
  // Keeps the "\nQ\n" that closes the drawing and cuts from the "q" that opens the box:
  // "ET\nQ\nq\n0 g" becomes "ET\nQ\n". Cutting at the match itself would leave the drawing's q
  // without its Q.
  text.resize(box + 3);
  ASSERT_TRUE(doc.set_page_contents(page, std::vector<std::uint8_t>(text.begin(), text.end())));
}

}  // namespace redact_test
