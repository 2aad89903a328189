/*
 * Loads PDFium at run time and uses it to count pages, render a page in grey and read character
 * boxes. The constructor resolves the library's functions into members and records a problem if it
 * cannot; get keeps one reader for the whole process. Each of open, render_grey and text_chars is
 * self-contained: it loads the document from the caller's bytes, does its work and closes what it
 * opened, inner handles before outer ones. The bytes must stay valid during the call, because
 * PDFium reads from them while the document is open.
 */
#include "velmora_testing/pdfium_reader.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <climits>

#include "velmora_testing/testing.hpp"

namespace velmora_testing {

// The path counts only on the first call in a process. Later calls return the same reader whatever
// they pass, so a caller that wants its own library has to come first.
const PdfiumReader& PdfiumReader::get(const std::filesystem::path& library) {
  static const PdfiumReader reader(library.empty() ? resource_dir() / "libpdfium.so" : library);
  return reader;
}

// Failures are stored in problem_ instead of thrown, so a program can report them and carry on
// without PDFium.
PdfiumReader::PdfiumReader(const std::filesystem::path& library) {
  // Kept open for the life of the process.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    problem_ = "cannot load " + library.string() + ": " + dlerror();
    return;
  }
  // These five are required: without any one of them the constructor stops before initialising the
  // library.
  auto init = reinterpret_cast<void (*)()>(dlsym(handle, "FPDF_InitLibrary"));
  load_mem_ = reinterpret_cast<LoadMemFn>(dlsym(handle, "FPDF_LoadMemDocument"));
  page_count_ = reinterpret_cast<PageCountFn>(dlsym(handle, "FPDF_GetPageCount"));
  close_ = reinterpret_cast<CloseFn>(dlsym(handle, "FPDF_CloseDocument"));
  last_error_ = reinterpret_cast<LastErrorFn>(dlsym(handle, "FPDF_GetLastError"));
  if (!init || !load_mem_ || !page_count_ || !close_ || !last_error_) {
    problem_ = library.string() + " lacks a function the reader binds";
    return;
  }
  // These are optional. A missing one stays null and makes only the methods that test for it
  // return nullopt, while open keeps working. A newly bound function needs adding to the check at
  // the top of each method that uses it.
  load_page_ = reinterpret_cast<LoadPageFn>(dlsym(handle, "FPDF_LoadPage"));
  page_width_ = reinterpret_cast<PageSizeFn>(dlsym(handle, "FPDF_GetPageWidthF"));
  page_height_ = reinterpret_cast<PageSizeFn>(dlsym(handle, "FPDF_GetPageHeightF"));
  bitmap_create_ = reinterpret_cast<BitmapCreateFn>(dlsym(handle, "FPDFBitmap_Create"));
  fill_rect_ = reinterpret_cast<FillRectFn>(dlsym(handle, "FPDFBitmap_FillRect"));
  render_ = reinterpret_cast<RenderFn>(dlsym(handle, "FPDF_RenderPageBitmap"));
  bitmap_buffer_ = reinterpret_cast<BitmapBufferFn>(dlsym(handle, "FPDFBitmap_GetBuffer"));
  bitmap_stride_ = reinterpret_cast<BitmapStrideFn>(dlsym(handle, "FPDFBitmap_GetStride"));
  bitmap_destroy_ = reinterpret_cast<DestroyFn>(dlsym(handle, "FPDFBitmap_Destroy"));
  close_page_ = reinterpret_cast<DestroyFn>(dlsym(handle, "FPDF_ClosePage"));
  flatten_ = reinterpret_cast<FlattenFn>(dlsym(handle, "FPDFPage_Flatten"));
  text_load_ = reinterpret_cast<TextLoadFn>(dlsym(handle, "FPDFText_LoadPage"));
  text_close_ = reinterpret_cast<DestroyFn>(dlsym(handle, "FPDFText_ClosePage"));
  count_chars_ = reinterpret_cast<CountCharsFn>(dlsym(handle, "FPDFText_CountChars"));
  unicode_ = reinterpret_cast<UnicodeFn>(dlsym(handle, "FPDFText_GetUnicode"));
  char_box_ = reinterpret_cast<CharBoxFn>(dlsym(handle, "FPDFText_GetCharBox"));
  loose_box_ = reinterpret_cast<LooseBoxFn>(dlsym(handle, "FPDFText_GetLooseCharBox"));
  // PDFium has to be initialised before any other call into it. The single reader from get means
  // this runs once for its users.
  init();
}

// An empty password is passed as null. The size limit is there because PDFium takes the length as
// an int.
PdfiumReader::Opened PdfiumReader::open(std::string_view bytes, const std::string& password) const {
  Opened result;
  if (!ok() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return result;
  void* doc =
      load_mem_(bytes.data(), static_cast<int>(bytes.size()), password.empty() ? nullptr : password.c_str());
  if (doc == nullptr) {
    // Read at once, since another PDFium call may replace the last error.
    result.error = last_error_();
    return result;
  }
  result.page_count = page_count_(doc);
  close_(doc);
  return result;
}

// Any failure gives nullopt, from a missing function to a page that does not load. The height
// follows from the page's proportions and the requested width.
std::optional<PdfiumReader::Grey> PdfiumReader::render_grey(std::string_view bytes, int page, int width,
                                                            const std::string& password) const {
  if (!ok() || !load_page_ || !page_width_ || !page_height_ || !bitmap_create_ || !fill_rect_ || !render_ ||
      !bitmap_buffer_ || !bitmap_stride_ || !bitmap_destroy_ || !close_page_ || !flatten_ || width <= 0 ||
      bytes.size() > static_cast<std::size_t>(INT_MAX))
    return std::nullopt;
  void* doc =
      load_mem_(bytes.data(), static_cast<int>(bytes.size()), password.empty() ? nullptr : password.c_str());
  if (doc == nullptr) return std::nullopt;
  std::optional<Grey> grey;
  constexpr int kFlattenForDisplay = 0;
  constexpr int kFlattenFailed = 0;
  // A flattened page is loaded anew to see its new content.
  void* p = load_page_(doc, page);
  // Flattening turns annotations and form fields into page content, in the loaded document only;
  // the caller's bytes stay as they are. A result saying there was nothing to flatten is not a
  // failure, so that page is reloaded and rendered too.
  if (p && flatten_(p, kFlattenForDisplay) == kFlattenFailed) {
    close_page_(p);
    p = nullptr;
  } else if (p) {
    close_page_(p);
    p = load_page_(doc, page);
  }
  if (p) {
    // A 612 × 792 page at width 306 gives a scale of 0.5 and a height of 396. Adding 0.5 rounds to
    // the nearest pixel.
    const double scale = width / static_cast<double>(page_width_(p));
    const int height = static_cast<int>(page_height_(p) * scale + 0.5);
    // Caps the bitmap for very tall, narrow pages; a height outside the range leaves the result
    // empty.
    if (height > 0 && height < 20000) {
      if (void* bitmap = bitmap_create_(width, height, 0)) {
        constexpr int kRenderAnnotations = 0x01;
        // Painted opaque white first, because rendering only touches the pixels that the page
        // marks.
        fill_rect_(bitmap, 0, 0, width, height, 0xFFFFFFFF);
        render_(bitmap, p, 0, 0, width, height, 0, kRenderAnnotations);
        const auto* buffer = static_cast<const std::uint8_t*>(bitmap_buffer_(bitmap));
        const int stride = bitmap_stride_(bitmap);
        grey.emplace();
        grey->width = width;
        grey->height = height;
        grey->pixels.reserve(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) {
            // Rows are stepped by the stride, which may be larger than width * 4. Each pixel is
            // four bytes in the order blue, green, red, unused.
            const std::uint8_t* bgra = buffer + static_cast<std::ptrdiff_t>(y) * stride + x * 4;
            // The weights add up to 1000, so white stays 255; pure red becomes 255 * 299 / 1000 =
            // 76.
            grey->pixels.push_back(
                static_cast<std::uint8_t>((bgra[0] * 114 + bgra[1] * 587 + bgra[2] * 299) / 1000));
          }
        }
        bitmap_destroy_(bitmap);
      }
    }
    close_page_(p);
  }
  close_(doc);
  return grey;
}

// A page without text gives an empty vector, while nullopt means that the document, page or text
// could not be loaded.
std::optional<std::vector<PdfiumReader::TextChar>> PdfiumReader::text_chars(
    std::string_view bytes, int page, const std::string& password) const {
  if (!ok() || !load_page_ || !close_page_ || !text_load_ || !text_close_ || !count_chars_ || !unicode_ ||
      !char_box_ || !loose_box_ || bytes.size() > static_cast<std::size_t>(INT_MAX))
    return std::nullopt;
  void* doc =
      load_mem_(bytes.data(), static_cast<int>(bytes.size()), password.empty() ? nullptr : password.c_str());
  if (doc == nullptr) return std::nullopt;
  std::optional<std::vector<TextChar>> chars;
  if (void* p = load_page_(doc, page)) {
    if (void* text = text_load_(p)) {
      chars.emplace();
      const int count = count_chars_(text);
      for (int i = 0; i < count; ++i) {
        TextChar c;
        c.code = unicode_(text, i);
        double left = 0, right = 0, bottom = 0, top = 0;
        float loose[4] = {};  // left, top, right, bottom
        // Characters without both boxes are dropped, so an index into the result need not match
        // PDFium's own character index.
        if (!char_box_(text, i, &left, &right, &bottom, &top) || !loose_box_(text, i, loose)) continue;
        // Ordered so that the smaller coordinate comes first on each axis: left = 20 and right =
        // 10 become 10 and 20. The loose box gets the same treatment, although PDFium delivers its
        // values in a different order.
        c.ink = {std::min(left, right), std::min(bottom, top), std::max(left, right), std::max(bottom, top)};
        c.loose = {std::min(loose[0], loose[2]), std::min(loose[1], loose[3]), std::max(loose[0], loose[2]),
                   std::max(loose[1], loose[3])};
        chars->push_back(c);
      }
      // The text handle belongs to the page and the page to the document, so they are closed in
      // that order.
      text_close_(text);
    }
    close_page_(p);
  }
  close_(doc);
  return chars;
}

}  // namespace velmora_testing
