#pragma once
// One PDFium document with what it was loaded from, and scoped holders for the
// PDFium objects that live for one operation.

#include <velmora_engine/error.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "pdfium_api.hpp"
#include "utf.hpp"

namespace velmora_engine {

/// The text of PDFium's last error, for open failures.
std::string last_error_text(const pdfium::PdfiumApi& api);

class OpenDocument {
 public:
  /// Loads a file, read through a callback while the document is open.
  static Result<std::unique_ptr<OpenDocument>> load_file(const pdfium::PdfiumApi& api,
                                                         const std::filesystem::path& path);
  /// Loads the document that descriptor `fd` reads (taken over, closed with
  /// the document), read through a callback while the document is open.
  static Result<std::unique_ptr<OpenDocument>> load_fd(const pdfium::PdfiumApi& api, int fd,
                                                       const char* password);
  /// Loads bytes, kept alive with the document.
  static Result<std::unique_ptr<OpenDocument>> load_bytes(const pdfium::PdfiumApi& api, Bytes bytes,
                                                          const char* password);
  /// Loads bytes kept alive by `owner` while the document is open.
  static Result<std::unique_ptr<OpenDocument>> load_shared(const pdfium::PdfiumApi& api,
                                                           std::shared_ptr<const void> owner,
                                                           std::span<const std::uint8_t> bytes);
  ~OpenDocument();  // form-fill environment first, then the document
  OpenDocument(const OpenDocument&) = delete;
  OpenDocument& operator=(const OpenDocument&) = delete;

  pdfium::Document doc() const { return doc_; }
  /// The form-fill handle, null when the document has no interactive form.
  pdfium::FormHandle form() const { return form_; }
  std::uint32_t page_count() const;

  /// A descriptor that reads the bytes the document was loaded from, for
  /// helper processes, held open by the answer: the file itself, or for bytes
  /// a sealed memory file made for this one use (so that a document does not
  /// keep a second copy of its bytes once the helpers are done). None when
  /// none can be had, or once the document was changed in the engine and its
  /// bytes are no longer what it holds.
  std::shared_ptr<const int> source_fd() const;
  void mark_changed() { changed_ = true; }
  bool changed() const { return changed_; }
  /// The owner and the bytes of a document opened on shared bytes; none else.
  const std::shared_ptr<const void>& shared_owner() const { return shared_owner_; }
  std::span<const std::uint8_t> shared_bytes() const { return shared_bytes_; }
  /// The password the document was opened with, if any.
  const std::optional<std::string>& password() const { return password_; }

  /// Makes a loaded page known to the form-fill environment (PDFium's widget
  /// objects live on it) until `detach_page`. One page at a time.
  void attach_page(pdfium::Page page, std::uint32_t index);
  void detach_page();

 private:
  explicit OpenDocument(const pdfium::PdfiumApi& api) : api_(api) {}
  void init_forms();
  // Loads the document through `fd_`, `size` bytes long.
  Result<void> load_through_fd(unsigned long size, const char* password);

  // The callbacks with the page PDFium may ask for.
  struct FormEnvironment : pdfium::FormFillInfo {
    pdfium::Page page = nullptr;
    int index = -1;
  };
  static pdfium::Page page_for_form(pdfium::FormFillInfo* self, pdfium::Document document, int index);

  const pdfium::PdfiumApi& api_;
  pdfium::Document doc_ = nullptr;
  pdfium::FormHandle form_ = nullptr;
  std::unique_ptr<FormEnvironment> form_info_;
  int fd_ = -1;
  bool changed_ = false;
  std::optional<std::string> password_;
  std::unique_ptr<pdfium::FileAccess> file_access_;
  Bytes bytes_;
  std::shared_ptr<const void> shared_owner_;
  std::span<const std::uint8_t> shared_bytes_;
};

/// Owns one PDFium object and releases it with `release` on destruction.
template <class Handle>
class Scoped {
 public:
  using Release = void (*)(Handle);
  Scoped() = default;
  Scoped(Handle handle, Release release) : handle_(handle), release_(release) {}
  Scoped(Scoped&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), release_(other.release_) {}
  Scoped& operator=(Scoped&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
      release_ = other.release_;
    }
    return *this;
  }
  ~Scoped() { reset(); }
  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset() {
    if (handle_ && release_) release_(handle_);
    handle_ = nullptr;
  }

 private:
  Handle handle_ = nullptr;
  Release release_ = nullptr;
};

using ScopedPage = Scoped<pdfium::Page>;
using ScopedTextPage = Scoped<pdfium::TextPage>;
using ScopedBitmap = Scoped<pdfium::Bitmap>;
using ScopedAnnotation = Scoped<pdfium::Annotation>;

/// Loads page `index`; PageOutOfRange when it is at or past the count or
/// PDFium cannot load it.
Result<ScopedPage> load_page(const pdfium::PdfiumApi& api, const OpenDocument& document, std::uint32_t index);
/// Takes out of `page` its text objects and form XObjects that lie wholly
/// outside the page's media box: no one sees them, so a search or a text
/// export leaves them out, as pdftotext does. Objects partly on the page stay
/// whole. The crop box is not consulted, so a cropped page keeps its text; a
/// page without a media box of its own (inherited from the page tree, which
/// PDFium does not answer here) keeps all of it.
/// Only for a page loaded for one text read and closed right after it: never
/// one that is rendered, shown to the form-fill environment or saved.
void leave_out_off_page_objects(const pdfium::PdfiumApi& api, pdfium::Page page);

/// Loads a page's text; none when PDFium cannot. The text is read as if the
/// page were turned to show most of it upright, whatever its /Rotate: PDFium
/// orders the characters as the page shows them, and gives lines that show
/// running down last first, and words that show upside down out of order.
/// The page is turned back before this answers.
ScopedTextPage load_text_page(const pdfium::PdfiumApi& api, pdfium::Page page);
/// `load_text_page`; RenderFailed when PDFium cannot.
Result<ScopedTextPage> load_text(const pdfium::PdfiumApi& api, pdfium::Page page, std::uint32_t index);
/// The error of a page whose text PDFium cannot read.
EngineError text_unreadable(std::uint32_t index);

/// One character per PDFium character index; codes that are not Unicode
/// scalar values become U+FFFD.
std::vector<char32_t> page_chars_from_text(const pdfium::PdfiumApi& api, pdfium::TextPage text);
/// Loose boxes in character order, leaving out characters without one.
std::vector<CharBox> char_boxes_from_text(const pdfium::PdfiumApi& api, pdfium::TextPage text);
/// The same for the characters of `ranges` alone (first and last character,
/// both included); PDFium is asked for no other box.
std::vector<CharBox> char_boxes_from_text(const pdfium::PdfiumApi& api, pdfium::TextPage text,
                                          std::span<const std::pair<std::uint32_t, std::uint32_t>> ranges);

/// Reads a UTF-16 string that PDFium writes into a caller's buffer (asked
/// first for its length in bytes, terminator included). None when PDFium
/// answers 0, its failure value.
template <class Fill>
std::optional<std::string> read_wide_string(Fill fill) {
  const unsigned long needed = fill(nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::vector<unsigned short> buffer((needed + 1) / 2, 0);
  const unsigned long written = fill(buffer.data(), static_cast<unsigned long>(buffer.size() * 2));
  if (written == 0 || written > buffer.size() * 2) return std::nullopt;
  return utf::utf16_to_utf8(buffer);
}

}  // namespace velmora_engine
