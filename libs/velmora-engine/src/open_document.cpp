/*
 * Opens PDF documents through PDFium from a path, a descriptor or bytes in memory, and reads page
 * text and character boxes from them. A load builds the OpenDocument first and puts the byte
 * source into it, so an early failure releases that source through the destructor; the form
 * environment is set up once PDFium holds the document. For text, a page is loaded, may have its
 * off-page objects made inactive, and is then given to the text loader, which measures which way
 * the text runs before PDFium orders the characters. Characters and boxes are both read from the
 * resulting text page and share its character index. Page and text handles are released by their
 * scoped holders, while the document keeps its source alive until PDFium has closed it.
 */
#include "open_document.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

namespace velmora_engine {
namespace {

// PDFium calls this for blocks of a document opened through a descriptor; 1 means the whole block
// was filled, 0 that it was not. pread takes its own position, so the descriptor's file offset,
// which a duplicate of it would share, is neither used nor moved.
int read_block(void* param, unsigned long position, unsigned char* buffer, unsigned long size) {
  // The descriptor travels as the pointer's value, not as an address; load_through_fd makes the
  // matching cast.
  const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(param));
  unsigned long done = 0;
  while (done < size) {
    const ssize_t got = pread(fd, buffer + done, size - done, static_cast<off_t>(position + done));
    if (got < 0 && errno == EINTR) continue;
    // A result of 0 is the end of the file before the block is full, as when the file shrank after
    // its size was taken. It counts as failure, so a half-filled buffer is not passed off as data.
    if (got <= 0) return 0;
    done += static_cast<unsigned long>(got);
  }
  return 1;
}

}  // namespace

// Reads PDFium's error state, which a later call may replace, so ask for it directly after the
// load that failed.
std::string last_error_text(const pdfium::PdfiumApi& api) {
  switch (static_cast<int>(api.FPDF_GetLastError())) {
    case pdfium::kErrSuccess:
      return "PDFium reported no error";
    case pdfium::kErrFile:
      return "the file could not be found or read";
    case pdfium::kErrFormat:
      return "the file is not a PDF or is damaged";
    case pdfium::kErrPassword:
      return "a password is required or the password is wrong";
    case pdfium::kErrSecurity:
      return "the document's security scheme is not supported";
    case pdfium::kErrPage:
      return "a page could not be found or has a content error";
    default:
      return "unknown PDFium error";
  }
}

Result<std::unique_ptr<OpenDocument>> OpenDocument::load_file(const pdfium::PdfiumApi& api,
                                                              const std::filesystem::path& path) {
  std::unique_ptr<OpenDocument> document(new OpenDocument(api));
  // The descriptor goes straight into the document, so the returns below close it. O_CLOEXEC keeps
  // it from leaking into programs this process starts.
  document->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (document->fd_ < 0) {
    return std::unexpected(
        EngineError::open_failed(fmt::format("cannot read {}: {}", path.string(), std::strerror(errno))));
  }
  struct stat info {};
  // Opening a directory for reading succeeds, so the file type is checked here. PDFium also needs
  // a fixed size and reads at arbitrary positions, which a pipe cannot give.
  if (fstat(document->fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::unexpected(EngineError::open_failed(fmt::format("{} is not a readable file", path.string())));
  }
  if (auto loaded = document->load_through_fd(static_cast<unsigned long>(info.st_size), nullptr); !loaded)
    return std::unexpected(std::move(loaded.error()));
  return document;
}

Result<std::unique_ptr<OpenDocument>> OpenDocument::load_fd(const pdfium::PdfiumApi& api, int fd,
                                                            const char* password) {
  std::unique_ptr<OpenDocument> document(new OpenDocument(api));
  // Taken over before any check, so the caller's descriptor is closed on failure too and must not
  // be closed again by the caller.
  document->fd_ = fd;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    return std::unexpected(EngineError::open_failed("the document is not a readable file"));
  if (auto loaded = document->load_through_fd(static_cast<unsigned long>(info.st_size), password); !loaded)
    return std::unexpected(std::move(loaded.error()));
  return document;
}

Result<void> OpenDocument::load_through_fd(unsigned long size, const char* password) {
  // Held in a member because PDFium keeps using this structure after the load returns; a local one
  // would leave it with a dangling pointer.
  file_access_ = std::make_unique<pdfium::FileAccess>(
      pdfium::FileAccess{size, &read_block, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd_))});
  doc_ = api_.FPDF_LoadCustomDocument(file_access_.get(), password);
  if (!doc_) return std::unexpected(EngineError::open_failed(last_error_text(api_)));
  // Stored once the load has succeeded, so a password that failed is not kept; a null one leaves
  // the member empty.
  if (password) password_ = password;
  init_forms();
  return {};
}

Result<std::unique_ptr<OpenDocument>> OpenDocument::load_bytes(const pdfium::PdfiumApi& api, Bytes bytes,
                                                               const char* password) {
  std::unique_ptr<OpenDocument> document(new OpenDocument(api));
  document->bytes_ = std::move(bytes);  // PDFium reads from this buffer until the document is closed
  // The address is taken from the member, since the parameter was emptied by the move.
  document->doc_ = api.FPDF_LoadMemDocument64(document->bytes_.data(), document->bytes_.size(), password);
  if (!document->doc_) return std::unexpected(EngineError::open_failed(last_error_text(api)));
  if (password) document->password_ = password;
  document->init_forms();
  return document;
}

// The bytes are not copied, so `owner` has to keep exactly this span alive. It must not be null:
// source_fd takes a non-null owner as the sign that the document lies on shared bytes.
Result<std::unique_ptr<OpenDocument>> OpenDocument::load_shared(const pdfium::PdfiumApi& api,
                                                                std::shared_ptr<const void> owner,
                                                                std::span<const std::uint8_t> bytes) {
  std::unique_ptr<OpenDocument> document(new OpenDocument(api));
  document->shared_owner_ = std::move(owner);  // released after the document is closed
  document->shared_bytes_ = bytes;
  document->doc_ = api.FPDF_LoadMemDocument64(bytes.data(), bytes.size(), nullptr);
  if (!document->doc_) return std::unexpected(EngineError::open_failed(last_error_text(api)));
  document->init_forms();
  return document;
}

// Needs a loaded document. Without a form, `form_` stays null, which turns attach_page and
// detach_page into no-ops.
void OpenDocument::init_forms() {
  if (api_.FPDF_GetFormType(doc_) == pdfium::kFormTypeNone) return;
  // PDFium holds on to this structure until the environment is exited, hence the member.
  form_info_ = std::make_unique<FormEnvironment>();
  form_info_->get_page = &OpenDocument::page_for_form;
  form_ = api_.FPDFDOC_InitFormFillEnvironment(doc_, form_info_.get());
}

// The downcast holds because init_forms passes a FormEnvironment. Any index but that of the
// attached page gets null, and no page is loaded on demand.
pdfium::Page OpenDocument::page_for_form(pdfium::FormFillInfo* self, pdfium::Document, int index) {
  auto* environment = static_cast<FormEnvironment*>(self);
  return environment->index == index ? environment->page : nullptr;
}

void OpenDocument::attach_page(pdfium::Page page, std::uint32_t index) {
  if (!form_) return;
  // Set before PDFium is told, so that a request for the page made during that call already finds
  // it.
  form_info_->page = page;
  form_info_->index = static_cast<int>(index);
  api_.FORM_OnAfterLoadPage(page, form_);
}

// Call this while the page is still open. The page is forgotten after PDFium's call, which may
// still ask for it; a second call does nothing.
void OpenDocument::detach_page() {
  if (!form_ || !form_info_->page) return;
  api_.FORM_OnBeforeClosePage(form_info_->page, form_);
  form_info_->page = nullptr;
  form_info_->index = -1;
}

// The members are destroyed after this body, so the form structure, file access and bytes outlive
// the PDFium calls that may use them. The descriptor is closed last because PDFium reads through
// it while the document is open.
OpenDocument::~OpenDocument() {
  if (form_) api_.FPDFDOC_ExitFormFillEnvironment(form_);
  if (doc_) api_.FPDF_CloseDocument(doc_);
  if (fd_ >= 0) ::close(fd_);
}

std::shared_ptr<const int> OpenDocument::source_fd() const {
  if (changed_) return nullptr;
  if (fd_ >= 0) return std::make_shared<const int>(fd_);  // closed with the document
  const std::span<const std::uint8_t> bytes =
      shared_owner_ ? shared_bytes_ : std::span<const std::uint8_t>(bytes_.data(), bytes_.size());
  // Sealing has to be allowed at creation, or adding the seals below fails.
  const int fd = ::memfd_create("velmora-document", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  // Owned from here on, so each failure return below closes the descriptor.
  std::shared_ptr<const int> owned(new int(fd), [](const int* held) {
    ::close(*held);
    delete held;
  });
  // A write may take fewer bytes than asked, so it goes on from where the last one stopped. The
  // file offset ends up past the data, which does not matter to a reader by position such as
  // read_block.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return nullptr;
    done += static_cast<std::size_t>(wrote);
  }
  // Sealed, so that no reader can change what the others read.
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) return nullptr;
  return owned;
}

std::uint32_t OpenDocument::page_count() const {
  const int count = api_.FPDF_GetPageCount(doc_);
  return count > 0 ? static_cast<std::uint32_t>(count) : 0;
}

Result<ScopedPage> load_page(const pdfium::PdfiumApi& api, const OpenDocument& document,
                             std::uint32_t index) {
  const std::uint32_t count = document.page_count();
  // With 3 pages, index 2 passes and 3 is refused. As the count came from an int, an index below
  // it also fits the cast to int.
  if (index >= count) return std::unexpected(EngineError::page_out_of_range(index, count));
  ScopedPage page(api.FPDF_LoadPage(document.doc(), static_cast<int>(index)), api.FPDF_ClosePage);
  if (!page) return std::unexpected(EngineError::page_out_of_range(index, count));
  return page;
}

void leave_out_off_page_objects(const pdfium::PdfiumApi& api, pdfium::Page page) {
  float left = 0, bottom = 0, right = 0, top = 0;
  if (!api.FPDFPage_GetMediaBox(page, &left, &bottom, &right, &top)) return;
  // A box may name its corners in either order; unsorted, the comparisons below would put objects
  // on the page outside it.
  if (left > right) std::swap(left, right);
  if (bottom > top) std::swap(bottom, top);
  const int count = api.FPDFPage_CountObjects(page);
  for (int i = 0; i < count; ++i) {
    pdfium::PageObject object = api.FPDFPage_GetObject(page, i);
    if (!object) continue;
    const int type = api.FPDFPageObj_GetType(object);
    // Other kinds, such as images and paths, hold no text and need no test.
    if (type != pdfium::kPageObjText && type != pdfium::kPageObjForm) continue;
    // On a page 612 wide, an object from 620 to 700 is outside; one from 600 to 700, or one that
    // starts at exactly 612, stays. An object whose bounds cannot be had stays too.
    float l = 0, b = 0, r = 0, t = 0;
    if (!api.FPDFPageObj_GetBounds(object, &l, &b, &r, &t)) continue;
    // NaN bounds compare false everywhere and keep the object.
    const bool outside = t < bottom || b > top || r < left || l > right;
    // An inactive object stays in the page's list, and the text page passes
    // it by; as fast as taking it out, and nothing changes hands.
    if (outside) api.FPDFPageObj_SetIsActive(object, 0);
  }
}

EngineError text_unreadable(std::uint32_t index) {
  return EngineError::render_failed(fmt::format("PDFium could not read the text of page {}", index));
}

namespace {

// Forms inside forms are looked into this deep for the text's direction.
constexpr int kDirectionDepth = 4;

// The quarter turn, counter-clockwise, nearest the direction (x, y); none
// for no direction.
std::optional<std::size_t> quarter_of(float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y) || (x == 0 && y == 0)) return std::nullopt;
  // A diagonal counts as horizontal: (1, 1) gives 0 and (-1, 1) gives 2, while (0, 1) gives 1 and
  // (0, -1) gives 3.
  return std::abs(x) >= std::abs(y) ? (x > 0 ? 0 : 2) : (y > 0 ? 1 : 3);
}

// Adds up the length of `object`'s text (in forms too) by the quarter turn,
// counter-clockwise in page space, nearest its baseline's direction: a line
// of body text outweighs a short label.
void count_directions(const pdfium::PdfiumApi& api, pdfium::PageObject object, const pdfium::Matrix& outer,
                      int depth, std::array<double, 4>& lengths) {
  pdfium::Matrix m{};
  if (!api.FPDFPageObj_GetMatrix(object, &m)) return;
  // `m` first, then `outer`.
  const pdfium::Matrix placed{
      m.a * outer.a + m.b * outer.c,           m.a * outer.b + m.b * outer.d,
      m.c * outer.a + m.d * outer.c,           m.c * outer.b + m.d * outer.d,
      m.e * outer.a + m.f * outer.c + outer.e, m.e * outer.b + m.f * outer.d + outer.f};
  const int type = api.FPDFPageObj_GetType(object);
  if (type == pdfium::kPageObjText) {
    // The first row of a matrix is where the x axis goes, so it is the baseline's direction: on
    // the page for `quarter`, in the object's own surroundings for `own`. With both matrices a
    // quarter turn (0, 1, -1, 0), `placed` starts with (-1, 0): `quarter` is 2 but `own` is 1, so
    // the length is taken from the height of the bounds.
    const auto quarter = quarter_of(placed.a, placed.b);
    const auto own = quarter_of(m.a, m.b);
    if (!quarter || !own) return;
    // The object's bounds are in the space `outer` maps to the page: along
    // its baseline there, scaled as `outer` scales.
    float l = 0, b = 0, r = 0, t = 0;
    // Text without usable bounds still counts a little, so a page of nothing else gets a
    // direction.
    double length = 1;
    if (api.FPDFPageObj_GetBounds(object, &l, &b, &r, &t)) {
      const double along = *own % 2 == 0 ? r - l : t - b;
      // The square root of the area factor is the mean scale: a form drawn at double size has
      // factor 4 and scale 2, so 100 units of text count as 200. A value that is not finite is
      // dropped below, as one NaN would spoil the whole sum.
      const double scale = std::sqrt(std::abs(outer.a * outer.d - outer.b * outer.c));
      if (std::isfinite(along * scale) && along * scale > 0) length = along * scale;
    }
    lengths[*quarter] += length;
  } else if (type == pdfium::kPageObjForm && depth < kDirectionDepth) {
    // Page objects are at depth 0, so forms at depths 0 to 3 are opened and one at depth 4 is not.
    // This also bounds the recursion.
    const int count = api.FPDFFormObj_CountObjects(object);
    for (int i = 0; i < count; ++i) {
      if (pdfium::PageObject inner = api.FPDFFormObj_GetObject(object, static_cast<unsigned long>(i)))
        count_directions(api, inner, placed, depth + 1, lengths);
    }
  }
}

}  // namespace

ScopedTextPage load_text_page(const pdfium::PdfiumApi& api, pdfium::Page page) {
  const int turned = api.FPDFPage_GetRotation(page);  // quarter turns clockwise, as shown
  std::array<double, 4> lengths{};
  const int count = api.FPDFPage_CountObjects(page);
  for (int i = 0; i < count; ++i) {
    if (pdfium::PageObject object = api.FPDFPage_GetObject(page, i))
      count_directions(api, object, {1, 0, 0, 1, 0, 0}, 0, lengths);
  }
  // Ties go to the lower quarter, so equal amounts of level and upward text read as level.
  std::size_t most = 0;
  for (std::size_t q = 1; q < 4; ++q)
    if (lengths[q] > lengths[most]) most = q;
  // Turned by as many quarters as its text's direction, the page shows that
  // text upright; PDFium keeps each character's box in page space, so only
  // the order changes.
  const int upright = static_cast<int>(most);
  // A rotation outside 0 to 3 could not be put back afterwards, and without measured text there is
  // no direction to turn to. For example, 4000 units of upward text against 300 level ones on an
  // unturned page give `upright` 1: the page is turned to 1, read, and set back to 0.
  const bool turn = turned >= 0 && turned < 4 && lengths[most] > 0 && turned != upright;
  if (turn) api.FPDFPage_SetRotation(page, upright);
  ScopedTextPage text(api.FPDFText_LoadPage(page), api.FPDFText_ClosePage);
  // Runs even when the text could not be loaded, so the caller's page keeps its rotation either
  // way.
  if (turn) api.FPDFPage_SetRotation(page, turned);
  return text;
}

Result<ScopedTextPage> load_text(const pdfium::PdfiumApi& api, pdfium::Page page, std::uint32_t index) {
  ScopedTextPage text = load_text_page(api, page);
  if (!text) return std::unexpected(text_unreadable(index));
  return text;
}

std::vector<char32_t> page_chars_from_text(const pdfium::PdfiumApi& api, pdfium::TextPage text) {
  const int count = api.FPDFText_CountChars(text);
  std::vector<char32_t> chars;
  // Catches a negative count, PDFium's failure answer, which would become a huge size in the
  // reserve below.
  if (count <= 0) return chars;
  chars.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const unsigned int code = api.FPDFText_GetUnicode(text, i);
    // A lone surrogate such as 0xD800 is replaced rather than skipped, so that position i in the
    // result remains PDFium's character i.
    chars.push_back(utf::is_scalar_value(code) ? static_cast<char32_t>(code) : utf::kReplacement);
  }
  return chars;
}

namespace {

// Appends the box of character `i` when PDFium has one.
void add_box(const pdfium::PdfiumApi& api, pdfium::TextPage text, int i, std::vector<CharBox>& boxes) {
  pdfium::RectF box{};
  if (!api.FPDFText_GetLooseCharBox(text, i, &box)) return;
  // The box carries its character index, since characters without a box leave gaps and the
  // position in the list does not tell it.
  boxes.push_back({static_cast<std::uint32_t>(i), box.left, box.top, box.right, box.bottom});
}

}  // namespace

std::vector<CharBox> char_boxes_from_text(const pdfium::PdfiumApi& api, pdfium::TextPage text) {
  const int count = api.FPDFText_CountChars(text);
  std::vector<CharBox> boxes;
  if (count <= 0) return boxes;
  boxes.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) add_box(api, text, i, boxes);
  return boxes;
}

std::vector<CharBox> char_boxes_from_text(const pdfium::PdfiumApi& api, pdfium::TextPage text,
                                          std::span<const std::pair<std::uint32_t, std::uint32_t>> ranges) {
  const int count = api.FPDFText_CountChars(text);
  std::vector<CharBox> boxes;
  if (count <= 0) return boxes;
  // Marked first, so that overlapping or unordered ranges still give each box
  // once, in character order.
  std::vector<bool> wanted(static_cast<std::size_t>(count), false);
  for (const auto& [a, b] : ranges) {
    // The ends of a range may come in either order and reach past the text. With 10 characters,
    // {7, 3} and {5, 20} mark 3 to 9, giving at most seven boxes, while {12, 15} starts beyond the
    // last character and marks none.
    const std::uint64_t last = std::min<std::uint64_t>(std::max(a, b), static_cast<std::uint64_t>(count) - 1);
    for (std::uint64_t i = std::min(a, b); i <= last; ++i) wanted[i] = true;
  }
  for (int i = 0; i < count; ++i) {
    if (wanted[static_cast<std::size_t>(i)]) add_box(api, text, i, boxes);
  }
  return boxes;
}

}  // namespace velmora_engine
