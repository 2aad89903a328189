#pragma once
// Text recognition: pages rendered by the engine are read by the external
// Tesseract program, and the words it finds are written into the page as an
// invisible text layer, so that the scan stays what the reader sees while its
// words can be searched, selected and copied.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <velmora_doc/document.hpp>
#include <velmora_doc/error.hpp>
#include <velmora_engine/engine.hpp>
#include <velmora_engine/error.hpp>

namespace velmora_ocr {

/// The name of the variable that points at a Tesseract program installed elsewhere.
inline constexpr std::string_view kTesseractVariable = "VELMORA_TESSERACT";

struct OcrError {
  enum class Kind {
    TesseractNotFound,
    TesseractFailed,
    ImageEncode,
    ContentStream,
    Io,
    Doc,
    Engine,
    Language
  };

  Kind kind = Kind::Io;
  std::string text;           // every kind but Doc
  velmora_doc::DocError doc;  // Doc

  static OcrError not_found(std::string text) { return {Kind::TesseractNotFound, std::move(text), {}}; }
  static OcrError failed(std::string text) { return {Kind::TesseractFailed, std::move(text), {}}; }
  static OcrError image_encode(std::string text) { return {Kind::ImageEncode, std::move(text), {}}; }
  static OcrError content_stream(std::string text) { return {Kind::ContentStream, std::move(text), {}}; }
  static OcrError io(std::string text) { return {Kind::Io, std::move(text), {}}; }
  static OcrError from_doc(velmora_doc::DocError e) { return {Kind::Doc, {}, std::move(e)}; }
  static OcrError engine(std::string text) { return {Kind::Engine, std::move(text), {}}; }
  static OcrError from_engine(const velmora_engine::EngineError& e) { return engine(e.message()); }
  static OcrError language(std::string text) { return {Kind::Language, std::move(text), {}}; }

  /// The user-facing text.
  std::string message() const;
};

template <class T>
using Result = std::expected<T, OcrError>;

/// One recognised character; its text is carried, not used for placing.
struct OcrChar {
  std::string text;
  float left = 0;
  float width = 0;
};

/// One recognised word, its box in pixels of the recognised bitmap (origin
/// top-left, y down).
struct OcrWord {
  std::string text;
  float left = 0, top = 0, width = 0, height = 0;
  float confidence = 0;
  std::vector<OcrChar> chars;
};

/// One character of a placed word: where it starts and how far it reaches, in bitmap pixels.
struct PlacedChar {
  char32_t ch = 0;
  float x = 0;
  float advance = 0;
};

/// A word ready to be written, East Asian neighbours already joined into it.
struct PlacedWord {
  std::string text;
  std::vector<PlacedChar> chars;
  float left = 0, top = 0, width = 0, height = 0;
  float confidence = 0;

  static PlacedWord from(const OcrWord& word);
};

/// Whether `ch` is a CJK ideograph, kana, hangul or full-width form.
bool is_cjk(char32_t ch);

/// The ToUnicode CMap of (CID, character) pairs in CID order.
std::string to_unicode_cmap(std::span<const std::pair<std::uint16_t, char32_t>> pairs);

/// Writes `words`, found in a bitmap of image_width × image_height pixels
/// covering the page of page_width × page_height points, into page `page` as
/// invisible text. Answers the number of placed words; with none to place the
/// document is left alone. Each call registers its fonts under names the page
/// does not use yet, so earlier layers keep reading right.
Result<std::uint32_t> add_text_layer(velmora_doc::Document& doc, std::uint32_t page,
                                     std::uint32_t image_width, std::uint32_t image_height,
                                     const std::vector<OcrWord>& words, float page_width, float page_height);

/// Language codes joined by "+" ("eng", "eng+deu", "chi_sim"); anything else is refused.
Result<void> check_language(std::string_view lang);

/// The advice shown when no Tesseract program can be found.
std::string not_found_advice();

/// The first usable Tesseract program: the variable's target, then
/// "tesseract" through the search path, then the usual install places.
std::optional<std::filesystem::path> tesseract_path();

/// Words read from Tesseract's TSV output; lines that are no readable word are skipped.
std::vector<OcrWord> parse_tsv(std::string_view tsv);

/// The tag in the temporary image's name: ((width << 32) | height) ^ length.
std::uint64_t image_tag(std::uint32_t width, std::uint32_t height, std::uint64_t length);

/// Recognises the words of an RGBA bitmap (4 bytes a pixel, rows from the top).
Result<std::vector<OcrWord>> recognize_words(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height, std::string_view lang);

/// The resolution actually used for recognition: `dpi` held between 36 and 600.
std::uint32_t recognition_dpi(std::uint32_t dpi);

/// The bitmap width of a page `page_width` points wide at `dpi`.
std::uint32_t bitmap_width(float page_width, std::uint32_t dpi);

/// The words found on one page, with the sizes that place them on it.
struct PageWords {
  std::uint32_t page = 0;
  std::uint32_t image_width = 0, image_height = 0;  // the recognised bitmap, in pixels
  float page_width = 0, page_height = 0;            // the page, in points
  std::vector<OcrWord> words;
};

/// What a recognition run read: the pages read, in order, up to the first
/// failure, and that failure if there was one.
struct RecognizedPages {
  std::vector<PageWords> pages;
  std::optional<OcrError> failure;
};

/// One reader per core.
unsigned default_readers();

/// Renders `pages` of `handle` at `dpi` through the engine, one after another
/// on the calling thread, and has Tesseract read up to `readers` of them at
/// once. The document model is not touched, so no lock on it need be held
/// meanwhile. The words are those of reading the pages one after another; a
/// failure ends the run as it would there, at the first failing page.
RecognizedPages recognize_pages(const velmora_engine::Engine& engine, std::uint64_t handle,
                                std::span<const std::uint32_t> pages, std::uint32_t dpi,
                                std::string_view lang, unsigned readers = default_readers());

/// `recognize_pages` of every page of `handle`.
RecognizedPages recognize_document(const velmora_engine::Engine& engine, std::uint64_t handle,
                                   std::uint32_t dpi, std::string_view lang,
                                   unsigned readers = default_readers());

/// Writes the text layer of each page read, in order; answers the number of
/// words placed. The first failure ends the writing.
Result<std::uint64_t> add_text_layers(velmora_doc::Document& doc, const std::vector<PageWords>& pages);

/// Renders page `page` of `handle`, recognises it and adds its text layer to
/// `doc`; answers the number of words placed.
Result<std::uint32_t> ocr_page(const velmora_engine::Engine& engine, std::uint64_t handle,
                               velmora_doc::Document& doc, std::uint32_t page, std::uint32_t dpi,
                               std::string_view lang);

/// Recognises every page and writes their layers in page order; answers the
/// total. On a failure the pages read before it keep their layers.
Result<std::uint64_t> ocr_document(const velmora_engine::Engine& engine, std::uint64_t handle,
                                   velmora_doc::Document& doc, std::uint32_t dpi, std::string_view lang,
                                   unsigned readers = default_readers());

}  // namespace velmora_ocr
