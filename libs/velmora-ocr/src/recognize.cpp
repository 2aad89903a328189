// Finding and running Tesseract, reading its TSV, and recognising whole pages.

#include "velmora_ocr/ocr.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <numeric>
#include <thread>

#include <velmora_convert/raster.hpp>
#include <velmora_utf/utf.hpp>

#include "process.hpp"

namespace velmora_ocr {
namespace {

using namespace std::chrono_literals;

// A program that answers "--version" takes well under a second.
constexpr auto kProbeLimit = 15s;
// A dense page at 600 dpi takes Tesseract a minute or two on a slow machine.
constexpr auto kRecognitionLimit = 15min;

constexpr std::array<std::string_view, 6> kFixedPlaces = {
    "/opt/homebrew/bin/tesseract", "/usr/local/bin/tesseract",
    "/opt/local/bin/tesseract",    "/usr/bin/tesseract",
    "/snap/bin/tesseract",         "C:\\Program Files\\Tesseract-OCR\\tesseract.exe",
};

bool runs(const std::string& program) {
  auto done = detail::run({program, "--version"}, kProbeLimit);
  return done && !done->timed_out && done->status == 0;
}

using velmora_utf::trim;

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

std::optional<float> parse_float(std::string_view s) {
  if (s.empty() || s.front() == ' ' || s.back() == ' ' || s.front() == '+') return std::nullopt;
  std::string copy(s);
  char* end = nullptr;
  errno = 0;
  const float v = std::strtof(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || errno == ERANGE || !std::isfinite(v)) return std::nullopt;
  // strtof also reads hexadecimal and "inf"/"nan" spellings; plain decimals only.
  if (copy.find_first_of("xXnN") != std::string::npos) return std::nullopt;
  return v;
}

// The temporary image, created exclusively and readable only by us, removed
// when it goes out of scope on every path.
class TempImage {
 public:
  static Result<TempImage> create(std::uint64_t tag, std::span<const std::uint8_t> png) {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    std::string pattern = (dir / fmt::format("velmora-ocr-{}-{:x}-XXXXXX.png", ::getpid(), tag)).string();
    const int fd = ::mkstemps(pattern.data(), 4);  // mode 0600, O_EXCL
    if (fd < 0) return std::unexpected(OcrError::image_encode(std::strerror(errno)));
    TempImage image(pattern);
    std::size_t written = 0;
    while (written < png.size()) {
      const ssize_t n = ::write(fd, png.data() + written, png.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const std::string why = std::strerror(n < 0 ? errno : EIO);
        ::close(fd);
        return std::unexpected(OcrError::image_encode(why));
      }
      written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return std::unexpected(OcrError::image_encode(std::strerror(errno)));
    return image;
  }

  TempImage(TempImage&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempImage& operator=(TempImage&&) = delete;
  ~TempImage() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  explicit TempImage(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace

std::string OcrError::message() const {
  switch (kind) {
    case Kind::TesseractNotFound:
      return fmt::format("Tesseract OCR was not found.\n\n{}", text);
    case Kind::TesseractFailed:
      return fmt::format("tesseract exited with an error: {}", text);
    case Kind::ImageEncode:
      return fmt::format("failed to encode the rendered page as an image: {}", text);
    case Kind::ContentStream:
      return fmt::format("failed to build the text-layer content stream: {}", text);
    case Kind::Io:
      return fmt::format("I/O error: {}", text);
    case Kind::Doc:
      return doc.message();
    case Kind::Engine:
      return fmt::format("render engine error: {}", text);
    case Kind::Language:
      return fmt::format("\"{}\" is not a list of language codes joined by \"+\"", text);
  }
  return text;
}

Result<void> check_language(std::string_view lang) {
  if (lang.empty() || lang.size() > 200) return std::unexpected(OcrError::language(std::string(lang)));
  for (std::string_view code : split(lang, '+')) {
    if (code.empty() || code.front() == '-') return std::unexpected(OcrError::language(std::string(lang)));
    for (char c : code) {
      const bool ok =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
      if (!ok) return std::unexpected(OcrError::language(std::string(lang)));
    }
  }
  return {};
}

std::string not_found_advice() {
  std::string places;
  for (std::string_view p : kFixedPlaces) places += fmt::format("{}{}", places.empty() ? "" : ", ", p);
  return fmt::format(
      "Searched PATH and {}.\n"
      "\n"
      "OCR needs the free Tesseract engine installed on this machine:\n"
      "  macOS:    brew install tesseract\n"
      "  Debian:   sudo apt install tesseract-ocr\n"
      "  Windows:  https://github.com/UB-Mannheim/tesseract/wiki\n"
      "\n"
      "Already installed somewhere else? Set {} to its full path.",
      places, kTesseractVariable);
}

std::optional<std::filesystem::path> tesseract_path() {
  if (const char* set = std::getenv(std::string(kTesseractVariable).c_str()); set && *set && runs(set)) {
    return std::filesystem::path(set);
  }
  if (runs("tesseract")) return std::filesystem::path("tesseract");
  for (std::string_view place : kFixedPlaces) {
    std::error_code ec;
    const std::string p(place);
    if (std::filesystem::exists(std::filesystem::symlink_status(p, ec)) && runs(p))
      return std::filesystem::path(p);
  }
  return std::nullopt;
}

std::vector<OcrWord> parse_tsv(std::string_view tsv) {
  std::vector<OcrWord> words;
  std::vector<std::string_view> lines = split(tsv, '\n');
  for (auto& line : lines) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  if (tsv.empty() || lines.empty()) return words;
  const std::array<std::string_view, 7> names = {"level", "left", "top", "width", "height", "conf", "text"};
  std::array<std::size_t, 7> column{};
  const auto header = split(lines[0], '\t');
  for (std::size_t k = 0; k < names.size(); ++k) {
    std::size_t i = 0;
    while (i < header.size() && header[i] != names[k]) ++i;
    if (i == header.size()) return words;
    column[k] = i;
  }
  const std::size_t needed = *std::max_element(column.begin(), column.end()) + 1;
  for (std::size_t n = 1; n < lines.size(); ++n) {
    const auto fields = split(lines[n], '\t');
    if (fields.size() < needed || fields[column[0]] != "5") continue;
    const std::string_view text = trim(fields[column[6]]);
    if (text.empty()) continue;
    std::array<float, 5> v{};
    bool ok = true;
    for (std::size_t k = 0; k < 5 && ok; ++k) {
      auto f = parse_float(fields[column[k + 1]]);
      ok = f.has_value();
      if (ok) v[k] = *f;
    }
    if (!ok || !(v[4] >= 0)) continue;
    words.push_back(OcrWord{std::string(text), v[0], v[1], v[2], v[3], v[4], {}});
  }
  return words;
}

std::uint64_t image_tag(std::uint32_t width, std::uint32_t height, std::uint64_t length) {
  return ((std::uint64_t{width} << 32) | height) ^ length;
}

namespace {

// The program, once found, is kept for the rest of a run: a variable naming a
// program that never answers costs its probe limit once, not once a page.
// Pages read at the same time share it, so it is looked for under a lock.
class FoundProgram {
 public:
  std::optional<std::filesystem::path> get() {
    const std::lock_guard lock(mutex_);
    if (!found_) found_.emplace(tesseract_path());
    return *found_;
  }

 private:
  std::mutex mutex_;
  std::optional<std::optional<std::filesystem::path>> found_;
};

// The bitmap as the temporary image that Tesseract reads.
Result<TempImage> image_for_reading(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                    std::uint32_t height, std::string_view lang) {
  std::uint64_t needed = 0;
  if (__builtin_mul_overflow(std::uint64_t{width} * 4, std::uint64_t{height}, &needed) ||
      rgba.size() < needed) {
    return std::unexpected(OcrError::image_encode(
        fmt::format("rgba buffer length {} does not match {}x{}x4", rgba.size(), width, height)));
  }
  if (auto checked = check_language(lang); !checked) return std::unexpected(checked.error());
  auto png = velmora_convert::raster::png_from_rgba(rgba.first(needed), width, height);
  if (!png) return std::unexpected(OcrError::image_encode("the PNG encoder failed"));
  return TempImage::create(image_tag(width, height, rgba.size()), *png);
}

// Has Tesseract read the image; `settings` go into its environment.
Result<std::vector<OcrWord>> read_image(FoundProgram& found, const TempImage& image, std::string_view lang,
                                        const std::vector<std::string>& settings = {}) {
  const auto program = found.get();
  if (!program) return std::unexpected(OcrError::not_found(not_found_advice()));
  auto done =
      detail::run({program->string(), image.path(), "stdout", "-l", std::string(lang), "--psm", "1", "tsv"},
                  kRecognitionLimit, settings);
  if (!done) {
    return std::unexpected(
        OcrError::not_found(fmt::format("could not run {}: {}", program->string(), done.error())));
  }
  if (done->timed_out) {
    return std::unexpected(OcrError::failed(
        fmt::format("no answer within {} minutes",
                    std::chrono::duration_cast<std::chrono::minutes>(kRecognitionLimit).count())));
  }
  if (done->status != 0) return std::unexpected(OcrError::failed(velmora_utf::utf8_lossy(done->err)));
  const std::string tsv = velmora_utf::utf8_lossy(done->out);
  // A run that printed no header read nothing: that is a failure, not a page without words.
  if (tsv.rfind("level\t", 0) != 0) {
    std::string why = velmora_utf::utf8_lossy(done->err);
    return std::unexpected(OcrError::failed(why.empty() ? "no word list was printed" : why));
  }
  return parse_tsv(tsv);
}

Result<std::vector<OcrWord>> recognize_with(FoundProgram& found, std::span<const std::uint8_t> rgba,
                                            std::uint32_t width, std::uint32_t height,
                                            std::string_view lang) {
  auto image = image_for_reading(rgba, width, height, lang);
  if (!image) return std::unexpected(image.error());
  return read_image(found, *image, lang);
}

// One page as rendered for recognition, waiting for a reader.
struct RenderedPage {
  std::uint32_t page = 0;
  velmora_engine::RenderedTile tile;
};

Result<RenderedPage> render_for_recognition(const velmora_engine::Engine& engine, std::uint64_t handle,
                                            const std::vector<velmora_engine::PageSize>& sizes,
                                            std::uint32_t page, std::uint32_t dpi) {
  if (page >= sizes.size()) {
    return std::unexpected(
        OcrError::engine(fmt::format("page {} out of range ({} pages)", page, sizes.size())));
  }
  // Rendered once, outside the tile cache: a recognition render is never shown.
  auto tile = engine.render_page_once(handle, page, bitmap_width(sizes[page].width, recognition_dpi(dpi)));
  if (!tile) return std::unexpected(OcrError::from_engine(tile.error()));
  return RenderedPage{page, std::move(*tile)};
}

// Reads rendered pages on worker threads, each by a Tesseract process of its
// own. The pages are independent, so several run at once; at most `workers`
// bitmaps wait while as many are read, so memory stays bounded however long
// the document. Every result is kept under its page number; a failure stops
// the handing out of later pages, and the first failure in page order is the
// one that counts, as in a run of one page after another.
class ParallelReader {
 public:
  ParallelReader(std::size_t pages, unsigned workers, std::string lang)
      : lang_(std::move(lang)), results_(pages) {
    // Each reader keeps to one core: several Tesseracts each spreading over
    // every core would only fight for them.
    if (workers > 1 && std::getenv("OMP_THREAD_LIMIT") == nullptr) settings_.push_back("OMP_THREAD_LIMIT=1");
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    capacity_ = workers;
  }
  ~ParallelReader() { finish(); }

  /// Waits for room, then queues the page; false once a page has failed.
  bool add(RenderedPage page) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return queue_.size() < capacity_ || failed_before_ <= page.page; });
    if (failed_before_ <= page.page) return false;
    queue_.push_back(std::move(page));
    wake_.notify_one();
    return true;
  }

  /// Whether a page before `page` has failed already.
  bool failed_before(std::uint32_t page) {
    const std::lock_guard lock(mutex_);
    return failed_before_ <= page;
  }

  void fail(std::uint32_t page, OcrError error) {
    const std::lock_guard lock(mutex_);
    record_failure(page, std::move(error));
  }

  /// Lets the workers read what is queued, then joins them.
  void finish() {
    {
      const std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wake_.notify_all();
    threads_.clear();
  }

  /// After `finish`: the words of the pages read before the first failure,
  /// in page order, and that failure.
  std::vector<std::vector<OcrWord>> take_words(std::optional<OcrError>& failure) {
    std::vector<std::vector<OcrWord>> words;
    for (auto& result : results_) {
      if (!result) break;
      words.push_back(std::move(*result));
    }
    failure = std::move(first_failure_);
    return words;
  }

 private:
  void record_failure(std::uint32_t page, OcrError error) {
    if (page < failed_before_) {
      failed_before_ = page;
      first_failure_ = std::move(error);
    }
    room_.notify_all();
  }

  void work() {
    for (;;) {
      RenderedPage page;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return !queue_.empty() || closing_; });
        if (queue_.empty()) return;
        page = std::move(queue_.front());
        queue_.pop_front();
        room_.notify_all();
        // A page after a failed one is not worth a Tesseract run.
        if (failed_before_ <= page.page) continue;
      }
      // The bitmap goes as soon as its image is written: only pages waiting
      // for a reader are held in memory.
      auto image = image_for_reading(page.tile.rgba, page.tile.width, page.tile.height, lang_);
      page.tile = {};
      auto words = image ? read_image(found_, *image, lang_, settings_)
                         : Result<std::vector<OcrWord>>(std::unexpected(image.error()));
      const std::lock_guard lock(mutex_);
      if (!words) {
        record_failure(page.page, std::move(words.error()));
      } else {
        results_[page.page] = std::move(*words);
      }
    }
  }

  const std::string lang_;
  std::vector<std::string> settings_;
  FoundProgram found_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a page was queued, or the run closes
  std::condition_variable room_;  // a queued page was taken, or a page failed
  std::deque<RenderedPage> queue_;
  std::size_t capacity_ = 1;
  bool closing_ = false;
  std::uint32_t failed_before_ = std::numeric_limits<std::uint32_t>::max();
  std::optional<OcrError> first_failure_;
  std::vector<std::optional<std::vector<OcrWord>>> results_;
  std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

}  // namespace

Result<std::vector<OcrWord>> recognize_words(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height, std::string_view lang) {
  FoundProgram found;
  return recognize_with(found, rgba, width, height, lang);
}

std::uint32_t recognition_dpi(std::uint32_t dpi) { return std::clamp<std::uint32_t>(dpi, 36, 600); }

std::uint32_t bitmap_width(float page_width, std::uint32_t dpi) {
  const float w = std::round(static_cast<float>(dpi) * (page_width / 72.0f));
  if (!(w >= 1.0f)) return 1;
  if (w >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(w);
}

unsigned default_readers() { return std::max(1u, std::thread::hardware_concurrency()); }

RecognizedPages recognize_pages(const velmora_engine::Engine& engine, std::uint64_t handle,
                                std::span<const std::uint32_t> pages, std::uint32_t dpi,
                                std::string_view lang, unsigned readers) {
  RecognizedPages out;
  if (auto checked = check_language(lang); !checked) {
    out.failure = checked.error();
    return out;
  }
  auto sizes = engine.page_sizes(handle);
  if (!sizes) {
    out.failure = OcrError::from_engine(sizes.error());
    return out;
  }
  readers = std::clamp<unsigned>(readers, 1, std::max<std::size_t>(pages.size(), 1));
  ParallelReader reader(pages.size(), readers, std::string(lang));
  // PDFium answers on the engine's thread alone: the pages are rendered one
  // after another here, each handed to a reader as soon as it is drawn.
  for (std::uint32_t i = 0; i < pages.size() && !reader.failed_before(i); ++i) {
    auto rendered = render_for_recognition(engine, handle, *sizes, pages[i], dpi);
    if (!rendered) {
      reader.fail(i, std::move(rendered.error()));
      break;
    }
    const auto& size = (*sizes)[pages[i]];
    out.pages.push_back(
        PageWords{pages[i], rendered->tile.width, rendered->tile.height, size.width, size.height, {}});
    rendered->page = i;
    if (!reader.add(std::move(*rendered))) break;
  }
  reader.finish();
  auto words = reader.take_words(out.failure);
  out.pages.resize(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) out.pages[i].words = std::move(words[i]);
  return out;
}

Result<std::uint64_t> add_text_layers(velmora_doc::Document& doc, const std::vector<PageWords>& pages) {
  std::uint64_t total = 0;
  const velmora_doc::Document::PageIndexScope index(doc);
  for (const PageWords& page : pages) {
    auto placed = add_text_layer(doc, page.page, page.image_width, page.image_height, page.words,
                                 page.page_width, page.page_height);
    if (!placed) return std::unexpected(placed.error());
    total += *placed;
  }
  return total;
}

Result<std::uint32_t> ocr_page(const velmora_engine::Engine& engine, std::uint64_t handle,
                               velmora_doc::Document& doc, std::uint32_t page, std::uint32_t dpi,
                               std::string_view lang) {
  const std::uint32_t pages[] = {page};
  auto read = recognize_pages(engine, handle, pages, dpi, lang, 1);
  if (read.failure) return std::unexpected(std::move(*read.failure));
  auto placed = add_text_layers(doc, read.pages);
  if (!placed) return std::unexpected(placed.error());
  return static_cast<std::uint32_t>(*placed);
}

RecognizedPages recognize_document(const velmora_engine::Engine& engine, std::uint64_t handle,
                                   std::uint32_t dpi, std::string_view lang, unsigned readers) {
  if (auto checked = check_language(lang); !checked) return {{}, checked.error()};
  auto count = engine.page_count(handle);
  if (!count) return {{}, OcrError::from_engine(count.error())};
  std::vector<std::uint32_t> pages(*count);
  std::iota(pages.begin(), pages.end(), 0u);
  return recognize_pages(engine, handle, pages, dpi, lang, readers);
}

Result<std::uint64_t> ocr_document(const velmora_engine::Engine& engine, std::uint64_t handle,
                                   velmora_doc::Document& doc, std::uint32_t dpi, std::string_view lang,
                                   unsigned readers) {
  auto read = recognize_document(engine, handle, dpi, lang, readers);
  // The pages read before a failure keep their layers, as when the pages are
  // done one after another.
  auto placed = add_text_layers(doc, read.pages);
  if (placed && read.failure) return std::unexpected(std::move(*read.failure));
  return placed;
}

}  // namespace velmora_ocr
