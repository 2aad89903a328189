#pragma once
// PDFium as an independent reader of what we write: bound at run time by name
// to the few calls a check needs (no PDFium header), once per process.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_testing {

class PdfiumReader {
 public:
  /// The process-wide binding. The first call decides the library: `library`,
  /// or the build's resource folder's libpdfium.so when empty.
  static const PdfiumReader& get(const std::filesystem::path& library = {});

  bool ok() const { return problem_.empty(); }
  /// Why the library could not be bound (empty when it was).
  const std::string& problem() const { return problem_; }

  struct Opened {
    int page_count = -1;      // -1 when the document did not open
    unsigned long error = 0;  // PDFium's error code when it did not
  };
  /// Opens `bytes` (with `password` when not empty) and reads the page count.
  Opened open(std::string_view bytes, const std::string& password = {}) const;

  static constexpr unsigned long kErrorPassword = 4;

  /// A rendered page: grey levels (0 black, 255 white), row by row from the top.
  struct Grey {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  };
  /// Page `page` of `bytes` drawn `width` pixels wide on white, its
  /// annotations and widgets first flattened by PDFium into the page from
  /// their normal appearances. No form-fill environment is made, so what the
  /// file's appearance streams hold is what shows. None when it cannot be drawn
  /// (or opened with `password`).
  std::optional<Grey> render_grey(std::string_view bytes, int page, int width,
                                  const std::string& password = {}) const;

  /// A character of a page's text as PDFium reads it: its loose box (the
  /// advance from descent to ascent) and its ink box (the glyph's outline as
  /// PDFium draws it), left, bottom, right, top in page space.
  struct TextChar {
    char32_t code = 0;
    std::array<double, 4> loose{};
    std::array<double, 4> ink{};
  };
  /// The characters of page `page`, in PDFium's order, those without a box
  /// left out; none when the page cannot be read.
  std::optional<std::vector<TextChar>> text_chars(std::string_view bytes, int page,
                                                  const std::string& password = {}) const;

 private:
  explicit PdfiumReader(const std::filesystem::path& library);

  using LoadMemFn = void* (*)(const void*, int, const char*);
  using PageCountFn = int (*)(void*);
  using CloseFn = void (*)(void*);
  using LastErrorFn = unsigned long (*)();
  LoadMemFn load_mem_ = nullptr;
  PageCountFn page_count_ = nullptr;
  CloseFn close_ = nullptr;
  LastErrorFn last_error_ = nullptr;
  using LoadPageFn = void* (*)(void*, int);
  using FlattenFn = int (*)(void*, int);
  FlattenFn flatten_ = nullptr;
  using PageSizeFn = float (*)(void*);
  using BitmapCreateFn = void* (*)(int, int, int);
  using FillRectFn = int (*)(void*, int, int, int, int, unsigned long);
  using RenderFn = void (*)(void*, void*, int, int, int, int, int, int);
  using BitmapBufferFn = void* (*)(void*);
  using BitmapStrideFn = int (*)(void*);
  using DestroyFn = void (*)(void*);
  LoadPageFn load_page_ = nullptr;
  PageSizeFn page_width_ = nullptr;
  PageSizeFn page_height_ = nullptr;
  BitmapCreateFn bitmap_create_ = nullptr;
  FillRectFn fill_rect_ = nullptr;
  RenderFn render_ = nullptr;
  BitmapBufferFn bitmap_buffer_ = nullptr;
  BitmapStrideFn bitmap_stride_ = nullptr;
  DestroyFn bitmap_destroy_ = nullptr;
  DestroyFn close_page_ = nullptr;
  using TextLoadFn = void* (*)(void*);
  using CountCharsFn = int (*)(void*);
  using UnicodeFn = unsigned int (*)(void*, int);
  using CharBoxFn = int (*)(void*, int, double*, double*, double*, double*);
  using LooseBoxFn = int (*)(void*, int, float*);
  TextLoadFn text_load_ = nullptr;
  DestroyFn text_close_ = nullptr;
  CountCharsFn count_chars_ = nullptr;
  UnicodeFn unicode_ = nullptr;
  CharBoxFn char_box_ = nullptr;
  LooseBoxFn loose_box_ = nullptr;
  std::string problem_;
};

}  // namespace velmora_testing
