#pragma once
// What the engine and its text-reading helper processes say to each other
// over a socket: the engine's requests, each framed by its length, one after
// another on the same socket; to each, one record per page read, in page
// order, and an end mark. Numbers are in the machine's own byte order (both
// ends are the same program build on the same machine). A reader checks every
// count against what is left and against fixed limits, so nonsense from a
// failing helper is refused rather than believed.

#include <velmora_engine/records.hpp>
#include <velmora_engine/search.hpp>

#include <unistd.h>
#include <cstdint>

#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_engine::workers {

inline constexpr std::uint32_t kRequestMark = 0x51525456;  // "VTRQ"
inline constexpr std::uint32_t kPageMark = 0x47505456;     // "VTPG"
inline constexpr std::uint32_t kEndMark = 0x444E5456;      // "VTND"
/// Far above any real page (a page of 16 million characters), far below what
/// would exhaust memory.
inline constexpr std::uint32_t kMaxPageChars = 1u << 24;
inline constexpr std::uint32_t kMaxText = 1u << 20;  // query, password, and a scan's terms together
inline constexpr std::uint32_t kMaxTerms = 4096;
/// Areas a request may ask about; past it the engine reads the pages itself.
inline constexpr std::uint32_t kMaxAreas = 1u << 16;
inline constexpr std::uint32_t kPatternKinds =
    static_cast<std::uint32_t>(velmora_patterns::Pattern::Iban) + 1;
/// The finder of a scan's match that a term found; below it, a pattern's kind.
inline constexpr std::uint32_t kTermFinder = kPatternKinds;
/// The longest request: its fixed numbers, the query, the password and the
/// scan's terms and the areas each at their limits.
inline constexpr std::size_t kMaxRequestBytes = 64 + 3 * std::size_t{kMaxText} + 4 * std::size_t{kMaxTerms} +
                                                4 * std::size_t{kPatternKinds} + 20 * std::size_t{kMaxAreas};

struct Request {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  /// With `search`, each page also answers its matches of `query` and the
  /// boxes of their characters.
  bool search = false;
  bool match_case = false;
  bool whole_word = false;
  std::string query;
  std::optional<std::string> password;
  /// Every character read, the text wholly outside the media box too.
  bool keep_off_page = false;
  /// With a scan, each page also answers what its finders find
  /// (`scan_matches`) and the boxes of their characters.
  std::optional<ScanFinders> scan;
  /// With areas (in page order, on the request's pages), each page that has
  /// some answers which of them show text (`rects_showing_text`, off-page
  /// text included) instead of its characters; the other pages are not read.
  std::vector<PageArea> areas;
};

enum class PageStatus : std::uint32_t {
  Read = 0,    // the page's characters (and matches) follow
  NoText = 1,  // the page loaded but its text did not
  NoPage = 2,  // the page did not load; the helper stops there
};

/// One page as a helper read it: its characters (without what lies wholly off
/// the page unless asked to keep it), and, when searching, the matches and
/// their characters' boxes; when scanning, the boxes of what the finders found;
/// when asked about areas, which of the page's areas show text and no characters.
struct PageRead {
  std::uint32_t page = 0;
  PageStatus status = PageStatus::Read;
  std::vector<char32_t> chars;
  std::vector<Match> matches;
  /// With a scan, the finder of each match: a pattern's kind, or kTermFinder.
  std::vector<std::uint32_t> finders;
  std::vector<CharBox> boxes;
  std::vector<std::uint32_t> shown;  // ascending positions among the page's areas
};

class Writer {
 public:
  void u32(std::uint32_t value) { raw(&value, sizeof value); }
  void f32(float value) { raw(&value, sizeof value); }
  void text(std::string_view value) {
    u32(static_cast<std::uint32_t>(value.size()));
    out_.append(value);
  }
  std::string& bytes() { return out_; }

 private:
  void raw(const void* data, std::size_t size) { out_.append(static_cast<const char*>(data), size); }
  std::string out_;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
  bool u32(std::uint32_t& value) { return raw(&value, sizeof value); }
  bool f32(float& value) { return raw(&value, sizeof value); }
  bool text(std::string& value) {
    std::uint32_t size = 0;
    if (!u32(size) || size > kMaxText || size > left()) return false;
    value.assign(reinterpret_cast<const char*>(data_.data() + at_), size);
    at_ += size;
    return true;
  }
  std::size_t left() const { return data_.size() - at_; }
  std::size_t taken() const { return at_; }

 private:
  bool raw(void* value, std::size_t size) {
    if (left() < size) return false;
    std::memcpy(value, data_.data() + at_, size);
    at_ += size;
    return true;
  }
  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
};

inline std::string encode_request(const Request& request) {
  Writer w;
  w.u32(kRequestMark);
  w.u32(request.first);
  w.u32(request.count);
  w.u32((request.search ? 1u : 0u) | (request.match_case ? 2u : 0u) | (request.whole_word ? 4u : 0u) |
        (request.password ? 8u : 0u) | (request.scan ? 16u : 0u) | (request.keep_off_page ? 32u : 0u) |
        (request.areas.empty() ? 0u : 64u));
  w.text(request.query);
  w.text(request.password.value_or(""));
  if (request.scan) {
    const ScanFinders& scan = *request.scan;
    w.u32((scan.match_case ? 1u : 0u) | (scan.whole_word ? 2u : 0u));
    w.u32(static_cast<std::uint32_t>(scan.patterns.size()));
    for (velmora_patterns::Pattern kind : scan.patterns) w.u32(static_cast<std::uint32_t>(kind));
    w.u32(static_cast<std::uint32_t>(scan.terms.size()));
    for (const std::string& term : scan.terms) w.text(term);
  }
  if (!request.areas.empty()) {
    w.u32(static_cast<std::uint32_t>(request.areas.size()));
    for (const PageArea& area : request.areas) {
      w.u32(area.page);
      for (float value : area.rect) w.f32(value);
    }
  }
  return std::move(w.bytes());
}

/// A request as it goes on the socket: its length, then its bytes.
inline std::string framed_request(const Request& request) {
  const std::string body = encode_request(request);
  Writer w;
  w.u32(static_cast<std::uint32_t>(body.size()));
  w.bytes() += body;
  return std::move(w.bytes());
}

enum class Received { Request, Closed, Bad };

/// Reads the next framed request from `fd` into `body`: Closed when the
/// socket ends before one begins, Bad when it ends within one, fails, or
/// announces more than the longest request.
inline Received receive_request(int fd, std::string& body) {
  const auto read_exactly = [fd](char* into, std::size_t size) -> std::size_t {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t got = ::read(fd, into + done, size - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  };
  std::uint32_t size = 0;
  const std::size_t got = read_exactly(reinterpret_cast<char*>(&size), sizeof size);
  if (got == 0) return Received::Closed;
  if (got != sizeof size || size > kMaxRequestBytes) return Received::Bad;
  body.resize(size);
  return read_exactly(body.data(), size) == size ? Received::Request : Received::Bad;
}

// A scan's finders: at most one of each pattern kind, and at most kMaxTerms
// terms of at most kMaxText bytes in all.
inline bool decode_scan(Reader& r, ScanFinders& scan) {
  std::uint32_t flags = 0, count = 0;
  if (!r.u32(flags) || flags > 3u || !r.u32(count) || count > kPatternKinds) return false;
  scan.match_case = (flags & 1u) != 0;
  scan.whole_word = (flags & 2u) != 0;
  scan.patterns.resize(count);
  for (velmora_patterns::Pattern& kind : scan.patterns) {
    std::uint32_t value = 0;
    if (!r.u32(value) || value >= kPatternKinds) return false;
    kind = static_cast<velmora_patterns::Pattern>(value);
  }
  if (!r.u32(count) || count > kMaxTerms) return false;
  scan.terms.resize(count);
  std::size_t bytes = 0;
  for (std::string& term : scan.terms) {
    if (!r.text(term)) return false;
    bytes += term.size();
    if (bytes > kMaxText) return false;
  }
  return true;
}

// At most kMaxAreas areas, in page order, each on one of the request's pages.
inline bool decode_areas(Reader& r, Request& request) {
  std::uint32_t count = 0;
  if (!r.u32(count) || count == 0 || count > kMaxAreas || r.left() < std::size_t{count} * 20) return false;
  request.areas.resize(count);
  std::uint32_t previous = request.first;
  for (PageArea& area : request.areas) {
    r.u32(area.page);
    for (float& value : area.rect) r.f32(value);
    if (area.page < previous || area.page - request.first >= request.count) return false;
    previous = area.page;
  }
  return true;
}

inline std::optional<Request> decode_request(std::span<const std::uint8_t> data) {
  Reader r(data);
  std::uint32_t mark = 0, flags = 0;
  Request request;
  std::string password;
  if (!r.u32(mark) || mark != kRequestMark || !r.u32(request.first) || !r.u32(request.count) ||
      !r.u32(flags) || flags > 127u || !r.text(request.query) || !r.text(password))
    return std::nullopt;
  request.search = (flags & 1u) != 0;
  request.match_case = (flags & 2u) != 0;
  request.whole_word = (flags & 4u) != 0;
  if ((flags & 8u) != 0) request.password = std::move(password);
  request.keep_off_page = (flags & 32u) != 0;
  if ((flags & 16u) != 0 && !decode_scan(r, request.scan.emplace())) return std::nullopt;
  if ((flags & 64u) != 0 && !decode_areas(r, request)) return std::nullopt;
  if (r.left() != 0) return std::nullopt;
  return request;
}

inline void encode_page(Writer& w, const PageRead& read) {
  w.u32(kPageMark);
  w.u32(read.page);
  w.u32(static_cast<std::uint32_t>(read.status));
  w.u32(static_cast<std::uint32_t>(read.chars.size()));
  for (char32_t ch : read.chars) w.u32(static_cast<std::uint32_t>(ch));
  w.u32(static_cast<std::uint32_t>(read.matches.size()));
  for (const auto& [start, end] : read.matches) {
    w.u32(start);
    w.u32(end);
  }
  w.u32(static_cast<std::uint32_t>(read.finders.size()));
  for (std::uint32_t finder : read.finders) w.u32(finder);
  w.u32(static_cast<std::uint32_t>(read.boxes.size()));
  for (const CharBox& box : read.boxes) {
    w.u32(box.index);
    w.f32(box.left);
    w.f32(box.top);
    w.f32(box.right);
    w.f32(box.bottom);
  }
  w.u32(static_cast<std::uint32_t>(read.shown.size()));
  for (std::uint32_t position : read.shown) w.u32(position);
}

enum class Parsed { Incomplete, Page, End, Bad };

/// Reads the record at the front of `data` into `read`; `taken` is how many
/// bytes it spans. Incomplete when more bytes are needed; Bad for anything
/// that is no well-formed record (an unknown mark or status, a count past the
/// limits, a match or box outside the page's characters, finders that are not
/// one per match or of no known kind, characters that are
/// no Unicode scalar values, area positions out of order).
inline Parsed parse_record(std::span<const std::uint8_t> data, PageRead& read, std::size_t& taken) {
  Reader r(data);
  std::uint32_t mark = 0;
  if (!r.u32(mark)) return Parsed::Incomplete;
  if (mark == kEndMark) {
    taken = r.taken();
    return Parsed::End;
  }
  if (mark != kPageMark) return Parsed::Bad;
  std::uint32_t status = 0, count = 0;
  if (!r.u32(read.page) || !r.u32(status) || !r.u32(count)) return Parsed::Incomplete;
  if (status > static_cast<std::uint32_t>(PageStatus::NoPage) || count > kMaxPageChars) return Parsed::Bad;
  read.status = static_cast<PageStatus>(status);
  if (r.left() < std::size_t{count} * 4) return Parsed::Incomplete;
  read.chars.resize(count);
  for (char32_t& ch : read.chars) {
    std::uint32_t code = 0;
    r.u32(code);
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return Parsed::Bad;
    ch = static_cast<char32_t>(code);
  }
  if (!r.u32(count)) return Parsed::Incomplete;
  if (count > read.chars.size()) return Parsed::Bad;
  if (r.left() < std::size_t{count} * 8) return Parsed::Incomplete;
  read.matches.resize(count);
  for (auto& [start, end] : read.matches) {
    r.u32(start);
    r.u32(end);
    if (start > end || end >= read.chars.size()) return Parsed::Bad;
  }
  if (!r.u32(count)) return Parsed::Incomplete;
  if (count != 0 && count != read.matches.size()) return Parsed::Bad;
  if (r.left() < std::size_t{count} * 4) return Parsed::Incomplete;
  read.finders.resize(count);
  for (std::uint32_t& finder : read.finders) {
    r.u32(finder);
    if (finder > kTermFinder) return Parsed::Bad;
  }
  if (!r.u32(count)) return Parsed::Incomplete;
  if (count > read.chars.size()) return Parsed::Bad;
  if (r.left() < std::size_t{count} * 20) return Parsed::Incomplete;
  read.boxes.resize(count);
  for (CharBox& box : read.boxes) {
    r.u32(box.index);
    r.f32(box.left);
    r.f32(box.top);
    r.f32(box.right);
    r.f32(box.bottom);
    if (box.index >= read.chars.size()) return Parsed::Bad;
  }
  if (!r.u32(count)) return Parsed::Incomplete;
  if (count > kMaxAreas) return Parsed::Bad;
  if (r.left() < std::size_t{count} * 4) return Parsed::Incomplete;
  read.shown.resize(count);
  for (std::size_t i = 0; i < read.shown.size(); ++i) {
    r.u32(read.shown[i]);
    if (read.shown[i] >= kMaxAreas || (i > 0 && read.shown[i] <= read.shown[i - 1])) return Parsed::Bad;
  }
  taken = r.taken();
  return Parsed::Page;
}

}  // namespace velmora_engine::workers
