// Cross-reference sections: classic tables, cross-reference streams, hybrid
// files (a table whose trailer points at a stream with more entries) and the
// Prev chain that links the sections of incremental updates.
#include <limits>
#include <set>

#include <fmt/format.h>

#include "loader.hpp"
#include "pdfobj/filters.hpp"

namespace pdfobj::detail {

bool is_xref_only_key(std::string_view key) {
  return key == "W" || key == "Index" || key == "Length" || key == "Filter" || key == "DecodeParms" ||
         key == "XRefStm" || key == "Prev" || key == "Type" || key == "DL" || key == "F" ||
         key == "FFilter" || key == "FDecodeParms";
}

namespace {

constexpr std::size_t kMaxSections = 4096;

Error broken(std::string text) { return Error::parse(std::move(text)); }

// Adds the entries of one section to the entries gathered so far; entries
// from newer sections (read first) win.
void merge_section(XrefTable& into, const XrefTable& section) {
  for (const auto& [num, entry] : section) into.emplace(num, entry);
}

}  // namespace

struct XrefReader {
  Loader& loader;

  Result<Dictionary> table(std::size_t pos, XrefTable& section) {
    Lexer lx(loader.buf_, pos);
    if (!lx.accept_keyword("xref")) return std::unexpected(broken("cross-reference table expected"));
    bool first_subsection = true;
    while (true) {
      lx.skip_ws();
      if (lx.accept_keyword("trailer")) break;
      auto start = lx.unsigned_token();
      auto count = lx.unsigned_token();
      if (!start || !count) return std::unexpected(broken("malformed cross-reference subsection"));
      if (*start + *count > std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 1)
        return std::unexpected(broken("cross-reference subsection out of range"));
      for (std::uint64_t i = 0; i < *count; ++i) {
        auto offset = lx.unsigned_token();
        auto gen = lx.unsigned_token();
        std::string_view type = lx.regular_token();
        if (!offset || !gen || (type != "n" && type != "f"))
          return std::unexpected(broken("malformed cross-reference entry"));
        std::uint64_t num = *start + i;
        // A well-known producer bug numbers the first subsection from 1 while
        // its first entry is the head of the free list, object 0.
        if (first_subsection && i == 0 && *start == 1 && type == "f" && *gen == 65535) {
          start = *start - 1;
          num = 0;
        }
        XrefEntry e;
        if (type == "n" && *offset != 0) {
          e.type = XrefEntry::Direct;
          e.offset = *offset;
          e.gen = static_cast<std::uint16_t>(std::min<std::uint64_t>(*gen, 0xFFFF));
        }
        section.emplace(static_cast<std::uint32_t>(num), e);
        if (section.size() > loader.options_.max_objects)
          return std::unexpected(Error::limit("too many objects in the cross-reference table"));
      }
      first_subsection = false;
    }
    auto trailer = lx.parse_object();
    if (!trailer) return std::unexpected(trailer.error());
    if (!trailer->is_dict()) return std::unexpected(broken("trailer is not a dictionary"));
    return std::move(trailer->as_dict());
  }

  Result<Dictionary> stream(std::size_t pos, XrefTable& section) {
    auto ind = loader.read_indirect(pos);
    if (!ind) return std::unexpected(ind.error());
    Stream* s = ind->object.if_stream();
    if (!s) return std::unexpected(broken("cross-reference stream expected"));
    loader.xref_stream_numbers_.insert(ind->id.num);
    auto data = loader.decode_limited(*s);
    if (!data) return std::unexpected(data.error());

    const Array* w = s->dict.get_array("W");
    if (!w || w->size() < 3) return std::unexpected(broken("cross-reference stream without W"));
    int widths[3];
    std::size_t entry_size = 0;
    for (int k = 0; k < 3; ++k) {
      const Object& o = (*w)[k];
      if (!o.is_int() || o.as_int() < 0 || o.as_int() > 8)
        return std::unexpected(broken("cross-reference stream with bad W"));
      widths[k] = static_cast<int>(o.as_int());
      entry_size += widths[k];
    }
    if (entry_size == 0) return std::unexpected(broken("cross-reference stream with bad W"));

    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    if (const Array* index = s->dict.get_array("Index")) {
      for (std::size_t k = 0; k + 1 < index->size(); k += 2) {
        const Object& a = (*index)[k];
        const Object& b = (*index)[k + 1];
        if (!a.is_int() || !b.is_int() || a.as_int() < 0 || b.as_int() < 0)
          return std::unexpected(broken("cross-reference stream with bad Index"));
        ranges.emplace_back(a.as_int(), b.as_int());
      }
    } else {
      auto size = s->dict.get_int("Size");
      if (!size || *size < 0) return std::unexpected(broken("cross-reference stream without Size"));
      ranges.emplace_back(0, *size);
    }

    const std::vector<std::uint8_t>& bytes = *data;
    std::size_t at = 0;
    auto field = [&](int width, std::uint64_t fallback) {
      if (width == 0) return fallback;
      std::uint64_t v = 0;
      for (int k = 0; k < width; ++k) v = (v << 8) | bytes[at++];
      return v;
    };
    for (auto [start, count] : ranges) {
      for (std::uint64_t i = 0; i < count && at + entry_size <= bytes.size(); ++i) {
        std::uint64_t type = field(widths[0], 1);
        std::uint64_t f2 = field(widths[1], 0);
        std::uint64_t f3 = field(widths[2], 0);
        std::uint64_t num = start + i;
        if (num > std::numeric_limits<std::uint32_t>::max()) break;
        XrefEntry e;
        if (type == 1 && f2 != 0) {
          e.type = XrefEntry::Direct;
          e.offset = f2;
          e.gen = static_cast<std::uint16_t>(std::min<std::uint64_t>(f3, 0xFFFF));
        } else if (type == 2 && f2 <= std::numeric_limits<std::uint32_t>::max() &&
                   f3 <= std::numeric_limits<std::uint32_t>::max()) {
          e.type = XrefEntry::Compressed;
          e.offset = f2;
          e.index = static_cast<std::uint32_t>(f3);
        }
        section.emplace(static_cast<std::uint32_t>(num), e);
        if (section.size() > loader.options_.max_objects)
          return std::unexpected(Error::limit("too many objects in the cross-reference stream"));
      }
    }
    return std::move(s->dict);
  }
};

Result<void> Loader::read_xref_chain() {
  std::size_t at = rfind_bytes(buf_, "startxref", buf_.size());
  if (at == std::string_view::npos) return std::unexpected(broken("startxref not found"));
  Lexer lx(buf_, at + 9);
  auto offset = lx.unsigned_token();
  if (!offset) return std::unexpected(broken("startxref without an offset"));
  startxref_ = *offset;

  XrefReader reader{*this};
  std::set<std::uint64_t> visited;
  std::uint64_t next = *offset;
  bool newest = true;
  while (visited.insert(next).second && visited.size() <= kMaxSections) {
    if (next >= buf_.size() - header_)
      return std::unexpected(broken("cross-reference offset beyond the end of the file"));
    std::size_t pos = header_ + next;
    Lexer probe(buf_, pos);
    probe.skip_ws();
    XrefTable section;
    Result<Dictionary> section_trailer;
    if (probe.accept_keyword("xref")) {
      section_trailer = reader.table(probe.pos() - 4, section);
      if (section_trailer) {
        // Hybrid file: the stream holds the entries the table leaves out or marks free.
        if (auto stm = section_trailer->get_int("XRefStm");
            stm && *stm >= 0 && std::uint64_t(*stm) < buf_.size()) {
          XrefTable extra;
          if (auto r = reader.stream(header_ + *stm, extra); r) {
            for (auto& [num, e] : extra) {
              auto it = section.find(num);
              if (it == section.end() || it->second.type == XrefEntry::Free) section[num] = e;
            }
          } else if (r.error().kind == ErrorKind::Limit) {
            return std::unexpected(r.error());
          }
        }
      }
    } else {
      section_trailer = reader.stream(probe.pos(), section);
    }
    if (!section_trailer) return std::unexpected(section_trailer.error());
    merge_section(xref_, section);
    if (xref_.size() > options_.max_objects)
      return std::unexpected(Error::limit("too many objects in the file"));

    if (newest) {
      trailer_ = *section_trailer;
      newest = false;
    } else {
      // An update whose trailer forgot an entry (Root, Info, ID) inherits it.
      for (const auto& [key, value] : *section_trailer)
        if (!is_xref_only_key(key) && !trailer_.contains(key)) trailer_.set(key, value);
    }
    auto prev = section_trailer->get_int("Prev");
    if (!prev || *prev < 0) break;
    next = static_cast<std::uint64_t>(*prev);
  }
  return {};
}

}  // namespace pdfobj::detail
