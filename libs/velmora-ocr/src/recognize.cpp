// Finding and running Tesseract, reading its TSV, and recognising whole pages.

#include "velmora_ocr/ocr.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>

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

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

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
using FoundProgram = std::optional<std::optional<std::filesystem::path>>;

Result<std::vector<OcrWord>> recognize_with(FoundProgram& found, std::span<const std::uint8_t> rgba,
                                            std::uint32_t width, std::uint32_t height,
                                            std::string_view lang) {
  std::uint64_t needed = 0;
  if (__builtin_mul_overflow(std::uint64_t{width} * 4, std::uint64_t{height}, &needed) ||
      rgba.size() < needed) {
    return std::unexpected(OcrError::image_encode(
        fmt::format("rgba buffer length {} does not match {}x{}x4", rgba.size(), width, height)));
  }
  if (auto checked = check_language(lang); !checked) return std::unexpected(checked.error());
  auto png = velmora_convert::raster::png_from_rgba(rgba.first(needed), width, height);
  if (!png) return std::unexpected(OcrError::image_encode("the PNG encoder failed"));
  auto image = TempImage::create(image_tag(width, height, rgba.size()), *png);
  if (!image) return std::unexpected(image.error());

  if (!found) found.emplace(tesseract_path());
  if (!*found) return std::unexpected(OcrError::not_found(not_found_advice()));
  const std::filesystem::path* program = &**found;
  auto done =
      detail::run({program->string(), image->path(), "stdout", "-l", std::string(lang), "--psm", "1", "tsv"},
                  kRecognitionLimit);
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

Result<std::uint32_t> ocr_page_with(FoundProgram& found, const velmora_engine::Engine& engine,
                                    std::uint64_t handle, velmora_doc::Document& doc, std::uint32_t page,
                                    std::uint32_t dpi, std::string_view lang) {
  auto sizes = engine.page_sizes(handle);
  if (!sizes) return std::unexpected(OcrError::from_engine(sizes.error()));
  if (page >= sizes->size()) {
    return std::unexpected(
        OcrError::engine(fmt::format("page {} out of range ({} pages)", page, sizes->size())));
  }
  const auto size = (*sizes)[page];
  // Rendered once, outside the tile cache: a recognition render is never shown.
  auto tile = engine.render_page_once(handle, page, bitmap_width(size.width, recognition_dpi(dpi)));
  if (!tile) return std::unexpected(OcrError::from_engine(tile.error()));
  auto words = recognize_with(found, tile->rgba, tile->width, tile->height, lang);
  if (!words) return std::unexpected(words.error());
  return add_text_layer(doc, page, tile->width, tile->height, *words, size.width, size.height);
}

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

Result<std::uint32_t> ocr_page(const velmora_engine::Engine& engine, std::uint64_t handle,
                               velmora_doc::Document& doc, std::uint32_t page, std::uint32_t dpi,
                               std::string_view lang) {
  FoundProgram found;
  return ocr_page_with(found, engine, handle, doc, page, dpi, lang);
}

Result<std::uint64_t> ocr_document(const velmora_engine::Engine& engine, std::uint64_t handle,
                                   velmora_doc::Document& doc, std::uint32_t dpi, std::string_view lang) {
  if (auto checked = check_language(lang); !checked) return std::unexpected(checked.error());
  auto count = engine.page_count(handle);
  if (!count) return std::unexpected(OcrError::from_engine(count.error()));
  std::uint64_t total = 0;
  FoundProgram found;
  const velmora_doc::Document::PageIndexScope index(doc);
  for (std::uint32_t page = 0; page < *count; ++page) {
    auto placed = ocr_page_with(found, engine, handle, doc, page, dpi, lang);
    if (!placed) return std::unexpected(placed.error());
    total += *placed;
  }
  return total;
}

}  // namespace velmora_ocr
