// Cross-reference sections: classic tables, cross-reference streams, hybrid
// files (a table whose trailer points at a stream with more entries) and the
// Prev chain that links the sections of incremental updates.
//
// The chain is walked from the newest section to the oldest, then applied
// from the oldest to the newest: a number a newer section marks free is
// dropped, so free entries take no memory. Each cross-reference stream is
// decoded and applied once, however many sections name it, and every entry
// counts against the loader's work allowance.
#include <algorithm>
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
// Beyond any object number: sums of entry counts saturate here.
constexpr std::uint64_t kMaxEntries = std::uint64_t{1} << 33;

Error broken(std::string text) { return Error::parse(std::move(text)); }

// The entries of a decoded cross-reference stream, read in place.
struct StreamEntries {
  std::vector<std::uint8_t> data;
  int widths[3] = {0, 0, 0};
  std::size_t entry_size = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // (first number, count)

  XrefEntry entry_at(std::size_t at) const {
    auto field = [&](int width, std::uint64_t fallback) {
      if (width == 0) return fallback;
      std::uint64_t v = 0;
      for (int k = 0; k < width; ++k) v = (v << 8) | data[at++];
      return v;
    };
    std::uint64_t type = field(widths[0], 1);
    std::uint64_t f2 = field(widths[1], 0);
    std::uint64_t f3 = field(widths[2], 0);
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
    return e;
  }
};

// One section of the chain: a classic table's entries, a stream's, or both.
struct Section {
  std::vector<std::pair<std::uint32_t, XrefEntry>> table;
  const StreamEntries* stream = nullptr;
};

}  // namespace

struct XrefReader {
  Loader& loader;
  // Decoded streams by file position: each is read once.
  std::map<std::size_t, std::unique_ptr<StreamEntries>> streams;

  bool exhausted = false;  // the work allowed for the chain is spent: it cannot be read

  Error too_many_entries() {
    exhausted = true;
    return broken("the cross-reference data holds more entries than the file can");
  }

  Result<void> count(std::uint64_t entries) {
    if (!loader.charge(entries)) return std::unexpected(too_many_entries());
    return {};
  }

  Result<Dictionary> table(std::size_t pos, Section& section) {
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
        section.table.emplace_back(static_cast<std::uint32_t>(num), e);
        if (section.table.size() > loader.options_.max_objects)
          return std::unexpected(Error::limit("too many objects in the cross-reference table"));
      }
      first_subsection = false;
    }
    if (auto r = count(section.table.size()); !r) return std::unexpected(r.error());
    lx.set_limits({loader.options_.max_depth});
    auto trailer = lx.parse_object();
    if (!trailer) return std::unexpected(trailer.error());
    if (!trailer->is_dict()) return std::unexpected(broken("trailer is not a dictionary"));
    return std::move(trailer->as_dict());
  }

  // Reads the stream at `pos` once; later calls give the same entries.
  Result<std::pair<Dictionary, const StreamEntries*>> stream(std::size_t pos) {
    auto ind = loader.read_indirect(pos);
    if (!ind) return std::unexpected(ind.error());
    Stream* s = ind->object.if_stream();
    if (!s) return std::unexpected(broken("cross-reference stream expected"));
    if (auto known = streams.find(pos); known != streams.end())
      return std::make_pair(std::move(s->dict), known->second.get());
    loader.xref_stream_numbers_.insert(ind->id.num);

    auto entries = std::make_unique<StreamEntries>();
    const Array* w = s->dict.get_array("W");
    if (!w || w->size() < 3) return std::unexpected(broken("cross-reference stream without W"));
    for (int k = 0; k < 3; ++k) {
      const Object& o = (*w)[k];
      if (!o.is_int() || o.as_int() < 0 || o.as_int() > 8)
        return std::unexpected(broken("cross-reference stream with bad W"));
      entries->widths[k] = static_cast<int>(o.as_int());
      entries->entry_size += entries->widths[k];
    }
    if (entries->entry_size == 0) return std::unexpected(broken("cross-reference stream with bad W"));

    if (const Array* index = s->dict.get_array("Index")) {
      for (std::size_t k = 0; k + 1 < index->size(); k += 2) {
        const Object& a = (*index)[k];
        const Object& b = (*index)[k + 1];
        if (!a.is_int() || !b.is_int() || a.as_int() < 0 || b.as_int() < 0)
          return std::unexpected(broken("cross-reference stream with bad Index"));
        entries->ranges.emplace_back(a.as_int(), b.as_int());
      }
    } else {
      auto size = s->dict.get_int("Size");
      if (!size || *size < 0) return std::unexpected(broken("cross-reference stream without Size"));
      entries->ranges.emplace_back(0, *size);
    }

    // No more is decoded than the entries declared and the work left allow,
    // with room for the larger steps of a chain (predictor tags, hex digits).
    std::uint64_t declared = 0;
    for (auto [start, count] : entries->ranges) declared = std::min(declared + count, kMaxEntries);
    const std::uint64_t wanted =
        std::min({declared, loader.work_left() + 1, kMaxEntries}) * entries->entry_size;
    const std::size_t cap = static_cast<std::size_t>(std::min<std::uint64_t>(4 * wanted + 65536, SIZE_MAX));
    auto data = loader.decode_limited(*s, cap);
    if (!data) {
      if (data.error().kind == ErrorKind::Limit && cap < loader.options_.max_decoded_stream)
        return std::unexpected(too_many_entries());
      return std::unexpected(data.error());
    }
    entries->data = std::move(*data);
    if (auto r = count(entries->data.size() / entries->entry_size); !r) return std::unexpected(r.error());
    const StreamEntries* read = entries.get();
    streams.emplace(pos, std::move(entries));
    return std::make_pair(std::move(s->dict), read);
  }

  // Brings `xref` up to date with one section, older sections being in it already.
  Result<void> apply(const Section& section, XrefTable& xref) {
    auto put = [&](std::uint32_t num, const XrefEntry& e) {
      if (e.type != XrefEntry::Free)
        xref.insert_or_assign(num, e);
      else if (!xref.empty() && num <= xref.rbegin()->first)
        xref.erase(num);
    };
    // Within a section the first entry of a number wins: entries are put last to first.
    for (auto it = section.table.rbegin(); it != section.table.rend(); ++it) put(it->first, it->second);
    if (const StreamEntries* s = section.stream) {
      // Hybrid file: the stream holds the entries the table leaves out or marks free.
      std::set<std::uint32_t> in_table;
      for (const auto& [num, e] : section.table)
        if (e.type != XrefEntry::Free) in_table.insert(num);
      const std::uint64_t table_highest = in_table.empty() ? 0 : *in_table.rbegin();
      std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;  // (first number, byte offset)
      std::uint64_t at = 0;
      for (auto [start, count] : s->ranges) {
        spans.emplace_back(start, at);
        std::uint64_t available =
            (s->data.size() - std::min<std::uint64_t>(at, s->data.size())) / s->entry_size;
        at += std::min(count, available) * s->entry_size;
      }
      for (std::size_t r = spans.size(); r-- > 0;) {
        const auto [start, from] = spans[r];
        const std::uint64_t to = r + 1 < spans.size() ? spans[r + 1].second : at;
        for (std::uint64_t pos = to; pos > from;) {
          pos -= s->entry_size;
          std::uint64_t num = start + (pos - from) / s->entry_size;
          if (num > std::numeric_limits<std::uint32_t>::max() ||
              (num <= table_highest && in_table.contains(static_cast<std::uint32_t>(num))))
            continue;
          put(static_cast<std::uint32_t>(num), s->entry_at(static_cast<std::size_t>(pos)));
        }
      }
    }
    if (xref.size() > loader.options_.max_objects)
      return std::unexpected(Error::limit("too many objects in the file"));
    return {};
  }
};

Result<void> Loader::read_xref_chain() {
  std::size_t at = rfind_bytes(buf_, "startxref", buf_.size());
  if (at == std::string_view::npos) return std::unexpected(broken("startxref not found"));
  Lexer lx(buf_, at + 9);
  auto offset = lx.unsigned_token();
  if (!offset) return std::unexpected(broken("startxref without an offset"));
  startxref_ = *offset;

  XrefReader reader{*this, {}, false};
  std::vector<Section> sections;
  // A stream named by several sections counts with the newest of them.
  std::set<const StreamEntries*> claimed;
  std::set<std::uint64_t> visited;
  std::uint64_t next = *offset;
  while (true) {
    // A chain that leads back into itself has lost its older sections.
    if (!visited.insert(next).second)
      return std::unexpected(broken("the cross-reference sections lead back into themselves"));
    if (visited.size() > kMaxSections) return std::unexpected(broken("too many cross-reference sections"));
    if (next >= buf_.size() - header_)
      return std::unexpected(broken("cross-reference offset beyond the end of the file"));
    std::size_t pos = header_ + next;
    Lexer probe(buf_, pos);
    probe.skip_ws();
    Section& section = sections.emplace_back();
    Result<Dictionary> section_trailer;
    if (probe.accept_keyword("xref")) {
      section_trailer = reader.table(probe.pos() - 4, section);
      if (section_trailer) {
        if (auto stm = section_trailer->get_int("XRefStm");
            stm && *stm >= 0 && std::uint64_t(*stm) < buf_.size() - header_) {
          if (auto r = reader.stream(header_ + *stm); r) {
            declared_entries_ += r->second->data.size() / r->second->entry_size;
            if (claimed.insert(r->second).second) section.stream = r->second;
          } else if (r.error().kind == ErrorKind::Limit || reader.exhausted)
            return std::unexpected(r.error());
        }
      }
    } else {
      auto r = reader.stream(probe.pos());
      if (!r) return std::unexpected(r.error());
      declared_entries_ += r->second->data.size() / r->second->entry_size;
      if (claimed.insert(r->second).second) section.stream = r->second;
      section_trailer = std::move(r->first);
    }
    if (!section_trailer) return std::unexpected(section_trailer.error());
    declared_entries_ += section.table.size();

    if (sections.size() == 1) {
      trailer_ = *section_trailer;
    } else {
      // An update whose trailer forgot an entry (Root, Info, ID) inherits it.
      for (const auto& [key, value] : *section_trailer)
        if (!is_xref_only_key(key) && !trailer_.contains(key)) trailer_.set(key, value);
    }
    const Object* prev = section_trailer->get("Prev");
    if (!prev) break;
    if (!prev->is_int() || prev->as_int() < 0)
      return std::unexpected(broken("a trailer's Prev is not a file offset"));
    next = static_cast<std::uint64_t>(prev->as_int());
  }
  for (auto it = sections.rbegin(); it != sections.rend(); ++it)
    if (auto r = reader.apply(*it, xref_); !r) return r;
  return {};
}

}  // namespace pdfobj::detail
