#pragma once
// Support for tests: a small PDF fixture builder, temporary folders, file
// helpers and a way to run the independent readers (qpdf, poppler).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_testing {

/// Builds a PDF file from object bodies written as PDF source text.
/// Object numbers are handed out from 1; the file gets a classic
/// cross-reference table or a cross-reference stream.
class PdfBuilder {
 public:
  enum class Xref { Table, Stream };

  /// Adds an object whose body is `body` (e.g. "<< /Type /Page >>"); returns its number.
  int add(std::string body);
  /// Hands out a number to be filled in later with `set`.
  int reserve();
  /// Sets the body of object `num`.
  void set(int num, std::string body);
  /// Adds a stream object; `dict_entries` go inside << >> besides /Length.
  /// With `flate` the data is compressed and /Filter /FlateDecode added.
  int add_stream(std::string_view dict_entries, std::string_view data, bool flate = false);
  /// Sets the body of a reserved object to a stream.
  void set_stream(int num, std::string_view dict_entries, std::string_view data, bool flate = false);

  void set_root(int num) { root_ = num; }
  void set_info(int num) { info_ = num; }
  /// Extra trailer entries, written as given (e.g. "/ID [<01><02>]").
  void set_trailer_extra(std::string extra) { trailer_extra_ = std::move(extra); }
  void set_version(std::string version) { version_ = std::move(version); }

  /// The whole file.
  std::string build(Xref xref = Xref::Table) const;

 private:
  std::vector<std::optional<std::string>> bodies_;  // index = number - 1
  int root_ = 0;
  int info_ = 0;
  std::string trailer_extra_;
  std::string version_ = "1.7";
};

/// One page of `make_simple_pdf`.
struct PageSpec {
  double width = 612;
  double height = 792;
  /// Content stream text; the font /F1 (Helvetica, WinAnsiEncoding) is available.
  std::string content;
  /// Extra page dictionary entries, written as given (e.g. "/Rotate 90").
  std::string extra;
};

/// A document with the given pages sharing one Helvetica font resource.
std::string make_simple_pdf(const std::vector<PageSpec>& pages,
                            PdfBuilder::Xref xref = PdfBuilder::Xref::Table);

/// One letter-size page whose content may draw the font /F1 (Helvetica,
/// WinAnsiEncoding) and the image /Im0 (2 by 2 grey pixels).
std::string make_image_pdf(std::string_view content);

/// Two letter-size pages for markup removal. Page 1 shows "Reviewed text" and
/// has, in Annots order, a highlight, a note written inline in the array, an
/// ink drawing, a link and a text field's widget. Page 2 shows "Kept words"
/// under the masked image /Pen, drawn once over the whole page and once as a
/// 40-point thumbnail.
std::string make_markup_pdf();

/// `n` letter-size pages, page i showing the text "Page i+1".
std::string make_numbered_pdf(int n);

/// `size` × `size` RGB samples (3 bytes a pixel) of a photograph-like
/// pattern that compresses poorly, for picture benchmarks.
std::string photo_pixels(int size);

/// `width` × `height` RGB samples of soft gradients with fine grain: many
/// colours, as a photograph has, and a picture that still looks the same when
/// it is drawn with fewer pixels.
std::string smooth_photo_pixels(int width, int height);

/// One letter-size page drawing one RGB image of `width` × `height` pixels
/// (`smooth_photo_pixels`, stored with Flate as object 4 under /Im0) at
/// `drawn_width` × `drawn_height` points from (50, 50).
std::string make_photo_pdf(int width, int height, double drawn_width, double drawn_height);

/// Three letter pages whose text lies partly off the page. Page 1: "Inside
/// words" on the page; "Below term", "Above term", "Left term" and "Right
/// term", each a text object wholly outside the media box; "Straddle term"
/// running off the right edge; a form XObject with "Boxed term" drawn once on
/// the page and once wholly below it. Page 2 has a crop box of 300 × 300
/// points with "Cropped inside" within it and "Cropped away term" outside it
/// but on the media box. Page 3 takes its media box from the page tree, with
/// "Inherited inside" on it and "Inherited below term" below it (PDFium
/// answers only a page's own media box, so that text is read).
std::string make_off_page_text_pdf();

/// A large document for benchmarks: `page_count` pages sharing one embedded
/// font and two images, each with its own content stream and annotation
/// (2,000 pages are about 50 MB). Most of each page's lines lie below the
/// bottom of the default media box; a taller `media_box` takes them all in.
std::string make_large_pdf(int page_count, std::string_view media_box = "0 0 612 792");

struct LargePdf {
  std::filesystem::path path;
  std::string bytes;
};

/// The 2,000-page large document, generated once per machine and kept in the
/// temporary folder (for the peer tools, which read it from there).
const LargePdf& large_pdf_2000();

/// A fresh folder removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

/// Sets VELMORA_TEXT_WORKER, the text helper program the engine starts (and
/// VELMORA_BROKEN_WORKER, how a helper built to fail fails), for one scope.
class TextHelperProgram {
 public:
  explicit TextHelperProgram(const char* program, const char* mode = nullptr);
  ~TextHelperProgram();
  TextHelperProgram(const TextHelperProgram&) = delete;
  TextHelperProgram& operator=(const TextHelperProgram&) = delete;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view data);

struct ProgramResult {
  int exit_code = -1;  // -1 when the program could not be started (`err` says why)
  std::string out;
  std::string err;
};

/// Runs a program with an argument vector (never through a shell), with
/// optional standard input, and collects its output.
ProgramResult run_program(const std::vector<std::string>& argv, std::string_view input = {});

/// Whether `name` is found on the search path.
bool have_program(std::string_view name);

/// Passes when every one of `programs` is on the search path; else fails naming
/// the missing ones. The set-up script installs the independent readers, so a
/// test that needs one asserts this rather than passing without it.
::testing::AssertionResult installed(std::initializer_list<std::string_view> programs);

/// `qpdf --check` on a file: empty when it passes, else qpdf's output.
std::string qpdf_check(const std::filesystem::path& path);

/// `pdftotext -layout PATH -` (poppler) of a file; empty on failure.
std::string pdftotext(const std::filesystem::path& path);

/// One word as `pdftotext -bbox` reports it, in points on the page as shown
/// (its crop box, turned by its rotation), measured from the top-left corner.
struct BoxedWord {
  std::string text;
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};
/// One page of `pdftotext -bbox -cropbox`: its crop box's size (before the
/// rotation) and its words.
struct BoxedPage {
  double width = 0, height = 0;
  std::vector<BoxedWord> words;
};
/// `pdftotext -bbox -cropbox` (poppler) of a file, page by page; empty on failure.
std::vector<BoxedPage> pdftotext_words(const std::filesystem::path& path);

/// The build's resource folder, holding libpdfium.so.
std::filesystem::path resource_dir();

/// The repository's root folder.
std::filesystem::path source_dir();

/// zlib-compresses bytes (for fixtures that need compressed streams).
std::string deflate(std::string_view data);

/// Standard base64 with padding (for requests that carry bytes as text).
std::string base64(std::string_view data);

/// The value inside a result that a test cannot go on without. A helper that
/// returns a value cannot ASSERT; an empty result here throws, which the test
/// reports as a failure, where reading it would crash the whole test program.
template <class Result>
auto&& present(Result&& result, std::string_view what) {
  if (!result) throw std::runtime_error("expected a result: " + std::string(what));
  return *std::forward<Result>(result);
}

}  // namespace velmora_testing
