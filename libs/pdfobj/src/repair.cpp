// Rebuilding a file whose cross-reference data is missing or wrong: every
// "num gen obj" is found by scanning (a later copy of an object wins, as an
// incremental update would), and the trailer is recovered from the trailers
// and cross-reference streams met on the way or, failing those, from the
// catalog.
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "loader.hpp"

namespace pdfobj::detail {

namespace {

// When "obj" at `hit` ends a "num gen obj" header, the position where `num` begins.
std::optional<std::size_t> header_start(std::string_view buf, std::size_t hit) {
  if (hit + 3 < buf.size() && is_regular(static_cast<std::uint8_t>(buf[hit + 3]))) return std::nullopt;
  std::size_t q = hit;
  auto skip_white = [&] {
    std::size_t before = q;
    while (q > 0 && is_white(static_cast<std::uint8_t>(buf[q - 1]))) --q;
    return q != before;
  };
  auto skip_digits = [&] {
    std::size_t before = q;
    while (q > 0 && is_digit(static_cast<std::uint8_t>(buf[q - 1]))) --q;
    return q != before && before - q <= 10;
  };
  if (!skip_white() || !skip_digits() || !skip_white() || !skip_digits()) return std::nullopt;
  if (q > 0 && is_regular(static_cast<std::uint8_t>(buf[q - 1]))) return std::nullopt;
  return q;
}

bool has_type(const Object& o, std::string_view type) {
  const Dictionary* d = o.dict_or_stream_dict();
  const std::string* t = d ? d->get_name("Type") : nullptr;
  return t && *t == type;
}

}  // namespace

Result<void> Loader::rebuild() {
  repaired_ = true;
  xref_.clear();
  parsed_.clear();
  failed_.clear();
  object_streams_.clear();
  xref_stream_numbers_.clear();
  decoded_total_ = 0;
  object_stream_bytes_ = 0;
  work_ = 0;
  fatal_.reset();

  // Trailer dictionaries in file order: classic trailers and the
  // dictionaries of cross-reference streams.
  std::vector<std::pair<std::size_t, Dictionary>> trailers;
  std::optional<ObjectId> catalog;
  // Where the streams found lie, in file order: a "trailer" inside one is data.
  std::vector<std::pair<std::size_t, std::size_t>> streams;

  constexpr std::size_t npos = std::string_view::npos;
  struct Header {
    std::size_t start = npos;  // where "num" begins
    std::size_t hit = npos;    // where "obj" is
  };
  auto next_header = [&](std::size_t from) {
    for (std::size_t hit = find_bytes(buf_, "obj", from); hit != npos;
         hit = find_bytes(buf_, "obj", hit + 3)) {
      auto start = header_start(buf_, hit);
      if (start && *start >= header_) return Header{*start, hit};
    }
    return Header{};
  };

  for (Header current = next_header(header_); current.hit != npos;) {
    Header upcoming = next_header(current.hit + 3);
    // An object's syntax ends where the next header begins, so a string left
    // open does not make every later object parse to the end of the file.
    auto ind = read_indirect(current.start, /*scan_length=*/true, upcoming.start);
    if (!ind) {
      if (ind.error().kind == ErrorKind::Limit) return std::unexpected(ind.error());
      current = upcoming;
      continue;
    }
    XrefEntry e;
    e.type = XrefEntry::Direct;
    e.offset = current.start - header_;
    e.gen = ind->id.gen;
    xref_[ind->id.num] = e;
    if (xref_.size() > options_.max_objects)
      return std::unexpected(Error::limit("too many objects in the file"));
    if (ind->object.is_stream()) {
      streams.emplace_back(current.start, ind->end);
      if (has_type(ind->object, "XRef")) {
        xref_stream_numbers_.insert(ind->id.num);
        trailers.emplace_back(current.start, ind->object.as_stream().dict);
      }
    } else if (has_type(ind->object, "Catalog") && ind->object.is_dict()) {
      catalog = ind->id;
    }
    current = ind->end > upcoming.hit ? next_header(ind->end) : upcoming;
  }

  auto inside_stream = [&](std::size_t at) {
    auto after = std::upper_bound(streams.begin(), streams.end(), at,
                                  [](std::size_t p, const auto& range) { return p < range.first; });
    return after != streams.begin() && at < std::prev(after)->second;
  };
  for (std::size_t at = find_bytes(buf_, "trailer", header_); at != npos;) {
    const std::size_t next = find_bytes(buf_, "trailer", at + 7);
    if (!inside_stream(at)) {
      // A trailer ends before the next one begins.
      Lexer lx(buf_.substr(0, next), at + 7);
      lx.set_limits({options_.max_depth});
      auto t = lx.parse_object();
      if (!charge(lx.pos() - at)) return std::unexpected(work_exceeded());
      if (t && t->is_dict()) trailers.emplace_back(at, std::move(t->as_dict()));
    }
    at = next;
  }
  std::sort(trailers.begin(), trailers.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  trailer_.clear();
  for (const auto& [at, dict] : trailers)
    for (const auto& [key, value] : dict)
      if (!is_xref_only_key(key)) trailer_.set(key, value);

  // The Root must name an object the scan found; else the last catalog seen.
  // A Root inside an object stream is checked once the streams are unpacked.
  const Object* root = trailer_.get("Root");
  bool root_ok = root && root->is_ref() && (xref_.contains(root->as_ref().num) || !catalog);
  if (!root_ok && catalog) trailer_.set("Root", Object(*catalog));
  std::uint32_t highest = xref_.empty() ? 0 : xref_.rbegin()->first;
  if (highest < std::numeric_limits<std::uint32_t>::max()) trailer_.set("Size", Object(highest + 1));
  return {};
}

}  // namespace pdfobj::detail
