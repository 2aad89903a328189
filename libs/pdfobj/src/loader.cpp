// Loading a whole file: header, cross-reference data (or its rebuild),
// indirect objects, object streams and decryption.
#include "loader.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "pdfobj/filters.hpp"
#include "security_hook.hpp"
#include "split_work.hpp"

namespace pdfobj::detail {

namespace {
// Nested lookups (a stream Length stored in an object stream whose own Length
// is elsewhere...) deeper than this give up rather than recurse without end.
constexpr int kMaxLookupDepth = 32;
// Deeper than the parser keeps (LoadOptions::max_depth); only a bound.
constexpr int kMaxNullingDepth = 512;
}  // namespace

Loader::Loader(const SharedBytes& bytes, const LoadOptions& options)
    : owner_(bytes.owner()), buf_(bytes.view()), options_(options) {}

Loader::~Loader() = default;

std::size_t Loader::stream_data_start(std::size_t pos) const {
  // "stream" is followed by CR LF or LF; a lone CR is tolerated.
  if (pos < buf_.size() && buf_[pos] == '\r') ++pos;
  if (pos < buf_.size() && buf_[pos] == '\n') ++pos;
  return pos;
}

std::optional<SharedBytes> Loader::stream_data_by_length(std::size_t p, std::int64_t length,
                                                         std::size_t* end) const {
  if (length < 0 || static_cast<std::uint64_t>(length) > buf_.size() - p) return std::nullopt;
  std::size_t e = p + static_cast<std::size_t>(length);
  std::size_t q = e;
  while (q < buf_.size() && is_white(static_cast<std::uint8_t>(buf_[q]))) ++q;
  if (buf_.substr(q, 9) != "endstream") return std::nullopt;
  *end = q + 9;
  return SharedBytes(owner_, reinterpret_cast<const std::uint8_t*>(buf_.data() + p), e - p);
}

Result<SharedBytes> Loader::read_stream_data(std::size_t pos, std::optional<std::int64_t> length,
                                             std::size_t* end) {
  const std::size_t p = stream_data_start(pos);
  if (length) {
    if (auto data = stream_data_by_length(p, *length, end)) return std::move(*data);
  }
  // The Length is missing or wrong: the data ends at "endstream".
  std::size_t stop = endstream_finder_.from(p);
  std::size_t resume = stop == std::string_view::npos ? stop : stop + 9;
  if (stop == std::string_view::npos) {
    stop = endobj_finder_.from(p);
    resume = stop;
  }
  if (stop == std::string_view::npos) return std::unexpected(Error::parse("stream without endstream"));
  std::size_t e = stop;
  if (e > p && buf_[e - 1] == '\n') --e;
  if (e > p && buf_[e - 1] == '\r') --e;
  *end = resume;
  return SharedBytes(owner_, reinterpret_cast<const std::uint8_t*>(buf_.data() + p), e - p);
}

std::optional<std::int64_t> Loader::stream_length(const Object& length) {
  if (length.is_int()) return length.as_int();
  if (length.is_ref()) {
    const Object* o = object(length.as_ref().num);
    if (o && o->is_int()) return o->as_int();
  }
  return std::nullopt;
}

std::uint64_t Loader::work_left() const {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t sources = buf_.size() + object_stream_bytes_;
  std::uint64_t allowed = options_.base_work;
  if (options_.work_per_byte != 0 && sources > (kMax - allowed) / options_.work_per_byte)
    allowed = kMax;
  else
    allowed += sources * options_.work_per_byte;
  return allowed > work_ ? allowed - work_ : 0;
}

bool Loader::charge(std::uint64_t units) {
  const bool within = units <= work_left();
  work_ += units;
  return within;
}

Error Loader::work_exceeded() const {
  return Error::limit(
      "reading this file takes far more work than its size warrants; it is damaged or hostile");
}

Loader::Syntax Loader::parse_syntax(std::size_t pos, std::size_t limit) const {
  Syntax found;
  Lexer lx(buf_.substr(0, limit), pos);
  lx.set_limits({options_.max_depth});
  auto num = lx.unsigned_token();
  auto gen = lx.unsigned_token();
  if (!num || !gen || *num > std::numeric_limits<std::uint32_t>::max() || *gen > 0xFFFF ||
      !lx.accept_keyword("obj")) {
    found.ind = std::unexpected(Error::parse(fmt::format("no object at offset {}", pos)));
    return found;
  }
  Indirect& ind = *found.ind;
  ind.id = ObjectId{static_cast<std::uint32_t>(*num), static_cast<std::uint16_t>(*gen)};

  std::size_t body = lx.pos();
  if (!lx.accept_keyword("endobj")) {
    lx.seek(body);
    auto parsed = lx.parse_object();
    found.units = lx.pos() - pos;
    found.charged = true;
    if (!parsed) {
      found.ind = std::unexpected(parsed.error());
      return found;
    }
    ind.object = std::move(*parsed);
  }
  lx.skip_ws();
  found.after = lx.pos();
  return found;
}

template <class ReadData>
Result<Indirect> Loader::finish_indirect(Indirect ind, std::size_t after, const ReadData& read_data) const {
  // Past the object's syntax the whole file is in view again.
  Lexer lx(buf_, after);
  if (ind.object.is_dict() && lx.accept_keyword("stream")) {
    std::size_t end = 0;
    auto data = read_data(lx.pos(), ind.object.as_dict().get("Length"), &end);
    if (!data) return std::unexpected(data.error());
    ind.object = Object(Stream{std::move(ind.object.as_dict()), std::move(*data)});
    lx.seek(end);
    after = end;
  } else {
    lx.seek(after);
  }
  if (!lx.accept_keyword("endobj")) lx.seek(after);
  ind.end = lx.pos();
  return ind;
}

Result<Indirect> Loader::read_indirect(std::size_t pos, bool scan_length, std::size_t limit) {
  Syntax found = parse_syntax(pos, limit);
  if (found.charged && !charge(found.units)) return std::unexpected(work_exceeded());
  if (!found.ind) return std::unexpected(found.ind.error());
  return finish_indirect(std::move(*found.ind), found.after,
                         [&](std::size_t at, const Object* l, std::size_t* end) {
                           std::optional<std::int64_t> length;
                           if (l) {
                             if (scan_length)
                               length = l->is_int() ? std::optional<std::int64_t>(l->as_int()) : std::nullopt;
                             else
                               length = stream_length(*l);
                           }
                           return read_stream_data(at, length, end);
                         });
}

void Loader::preparse_objects() {
  // Fewer objects than this take less time to read than starting threads.
  constexpr std::size_t kPreparseFrom = 2048;
  constexpr unsigned kThreads = 3;  // this one among them
  std::vector<Preparsed> wanted;
  for (const auto& [num, e] : xref_) {
    if (e.type != XrefEntry::Direct || e.offset >= buf_.size() - header_) continue;
    if (parsed_.contains(num) || failed_.contains(num)) continue;
    wanted.push_back({num, static_cast<std::size_t>(header_ + e.offset), 0, false, std::nullopt});
  }
  if (wanted.size() < kPreparseFrom) return;
  // Together the helpers do no more work than the whole load may; what one
  // leaves is read in turn.
  const std::uint64_t budget = work_left() / kThreads;
  auto parse_range = [&](std::size_t from, std::size_t to) {
    std::uint64_t spent = 0;
    for (std::size_t i = from; i < to && spent <= budget; ++i) {
      Preparsed& slot = wanted[i];
      Syntax found = parse_syntax(slot.pos, std::string_view::npos);
      spent += found.units;
      if (!found.ind) continue;
      // Only a stream whose Length is a number that holds is complete here:
      // any other needs the objects read in turn (an indirect Length) or a
      // search for its end, which are left for then.
      auto done =
          finish_indirect(std::move(*found.ind), found.after,
                          [&](std::size_t at, const Object* l, std::size_t* end) -> Result<SharedBytes> {
                            std::optional<SharedBytes> data;
                            if (l && l->is_int())
                              data = stream_data_by_length(stream_data_start(at), l->as_int(), end);
                            if (!data) return std::unexpected(Error::parse("left for the reading in turn"));
                            return std::move(*data);
                          });
      if (!done) continue;
      slot.units = found.units;
      slot.charged = found.charged;
      slot.ind = std::move(*done);
    }
  };
  split_work(wanted.size(), kThreads, [&](std::size_t from, std::size_t to) noexcept {
    try {
      parse_range(from, to);
    } catch (const std::exception&) {
      // What is left (out of memory) is read in turn, and fails there as it would.
    }
  });
  preparsed_ = std::move(wanted);
}

std::optional<Result<Indirect>> Loader::take_preparsed(std::uint32_t num, std::size_t pos) {
  auto it = std::ranges::lower_bound(preparsed_, num, {}, &Preparsed::num);
  if (it == preparsed_.end() || it->num != num || it->pos != pos || !it->ind) return std::nullopt;
  std::optional<Indirect> ind = std::exchange(it->ind, std::nullopt);
  // The work is counted when the object is taken, as when it is read in turn.
  if (it->charged && !charge(it->units)) return std::unexpected(work_exceeded());
  return std::move(*ind);
}

Result<std::vector<std::uint8_t>> Loader::decode_limited(const Stream& s, std::size_t cap) {
  std::size_t budget = options_.max_decoded_total - std::min(options_.max_decoded_total, decoded_total_);
  if (budget == 0) return std::unexpected(Error::limit("decoded object streams exceed the size limit"));
  std::size_t limit = std::min({options_.max_decoded_stream, budget, cap});
  auto data = decode_stream(s.dict, s.data.span(), limit);
  if (!data) return std::unexpected(data.error());
  decoded_total_ += data->size();
  return data;
}

ObjectStreamData* Loader::object_stream(std::uint32_t num) {
  if (auto it = object_streams_.find(num); it != object_streams_.end()) return it->second.get();
  auto entry = xref_.find(num);
  // An object stream must itself be stored directly in the file.
  if (entry == xref_.end() || entry->second.type != XrefEntry::Direct) return nullptr;
  const Object* holder = object(num);
  object_streams_[num] = nullptr;  // failures are remembered too
  if (!holder || !holder->is_stream()) return nullptr;
  const Stream& s = holder->as_stream();
  auto decoded = decode_limited(s);
  if (!decoded) {
    if (decoded.error().kind == ErrorKind::Limit) fatal_ = decoded.error();
    return nullptr;
  }
  auto stm = std::make_unique<ObjectStreamData>();
  stm->data = std::move(*decoded);
  object_stream_bytes_ += stm->data.size();
  auto n = s.dict.get_int("N");
  auto first = s.dict.get_int("First");
  if (!n || !first || *n < 0 || *first < 0 || static_cast<std::uint64_t>(*first) > stm->data.size())
    return nullptr;
  std::string_view text(reinterpret_cast<const char*>(stm->data.data()), static_cast<std::size_t>(*first));
  Lexer lx(text);
  for (std::int64_t i = 0; i < *n; ++i) {
    auto obj_num = lx.unsigned_token();
    auto offset = lx.unsigned_token();
    if (!obj_num || !offset || *obj_num > std::numeric_limits<std::uint32_t>::max()) break;
    std::uint64_t at = static_cast<std::uint64_t>(*first) + *offset;
    if (at >= stm->data.size()) continue;
    stm->entries.emplace_back(static_cast<std::uint32_t>(*obj_num), static_cast<std::size_t>(at));
  }
  auto& slot = object_streams_[num];
  slot = std::move(stm);
  return slot.get();
}

Result<Object> Loader::object_from_stream(ObjectStreamData& stm, std::uint32_t num, std::uint32_t index) {
  std::size_t at = std::string_view::npos;
  if (index < stm.entries.size() && stm.entries[index].first == num) {
    at = stm.entries[index].second;
  } else {
    if (stm.by_number.empty())
      for (const auto& [n, offset] : stm.entries) stm.by_number[n] = offset;
    if (auto it = stm.by_number.find(num); it != stm.by_number.end()) at = it->second;
  }
  if (at == std::string_view::npos)
    return std::unexpected(Error::missing(fmt::format("object {} is not in its object stream", num)));
  std::string_view text(reinterpret_cast<const char*>(stm.data.data()), stm.data.size());
  Lexer lx(text, at);
  lx.set_limits({options_.max_depth});
  auto parsed = lx.parse_object();
  if (!charge(lx.pos() - at)) return std::unexpected(work_exceeded());
  return parsed;
}

Result<Object> Loader::read_entry(std::uint32_t num, const XrefEntry& e, ObjectId* id) {
  if (e.type == XrefEntry::Direct) {
    if (e.offset >= buf_.size() - header_)
      return std::unexpected(Error::parse("object offset beyond the end"));
    const std::size_t pos = header_ + e.offset;
    auto taken = take_preparsed(num, pos);
    auto ind = taken ? std::move(*taken) : read_indirect(pos);
    if (!ind) return std::unexpected(ind.error());
    if (ind->id.num != num)
      return std::unexpected(Error::parse(fmt::format("object {} not found at its offset", num)));
    *id = ind->id;
    return std::move(ind->object);
  }
  if (e.offset > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(Error::missing("object stream number out of range"));
  ObjectStreamData* stm = object_stream(static_cast<std::uint32_t>(e.offset));
  if (!stm) return std::unexpected(Error::missing(fmt::format("object stream {} is unreadable", e.offset)));
  *id = ObjectId{num, 0};
  return object_from_stream(*stm, num, e.index);
}

bool Loader::should_decrypt(ObjectId id, const Object& o) const {
  if (!security_) return false;
  if (encrypt_id_ && encrypt_id_->num == id.num) return false;
  if (xref_stream_numbers_.contains(id.num)) return false;
  if (const Stream* s = o.if_stream(); s && s->dict.get_name("Type") && *s->dict.get_name("Type") == "XRef")
    return false;
  return true;
}

const Object* Loader::object(std::uint32_t num) {
  if (auto it = parsed_.find(num); it != parsed_.end()) return &it->second.second;
  if (failed_.contains(num) || std::ranges::find(in_progress_, num) != in_progress_.end() ||
      in_progress_.size() >= kMaxLookupDepth)
    return nullptr;
  auto entry = xref_.find(num);
  if (entry == xref_.end() || entry->second.type == XrefEntry::Free) return nullptr;
  in_progress_.push_back(num);
  ObjectId id{num, entry->second.gen};
  auto result = read_entry(num, entry->second, &id);
  in_progress_.pop_back();
  if (!result) {
    if (result.error().kind == ErrorKind::Limit && !fatal_) fatal_ = result.error();
    failed_.insert(num);
    return nullptr;
  }
  // Objects inside object streams were decrypted with their stream.
  if (entry->second.type == XrefEntry::Direct && should_decrypt(id, *result)) {
    if (auto d = security_->decrypt(id, *result); !d) {
      if (!fatal_) fatal_ = d.error();
      failed_.insert(num);
      return nullptr;
    }
  }
  // The graph's streams carry their true length, whatever the file claimed
  // (an indirect Length, a wrong one mended by finding endstream, data that
  // shrank on decryption), so equal data means equal streams.
  if (Stream* s = result->if_stream()) s->dict.set("Length", Object(static_cast<Integer>(s->data.size())));
  auto [it, inserted] = parsed_.emplace(num, std::make_pair(id, std::move(*result)));
  return &it->second.second;
}

Result<void> Loader::check_xref_offsets() {
  // Many objects are checked on several threads: the first look at each part
  // of a file just mapped costs more than the check itself.
  constexpr std::size_t kSplitFrom = 2048;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> direct;
  for (const auto& [num, e] : xref_)
    if (e.type == XrefEntry::Direct) direct.emplace_back(num, e.offset);
  // The first entry that fails, as a check in turn would find it.
  std::atomic<std::size_t> first_failed{direct.size()};
  split_work(direct.size(), direct.size() >= kSplitFrom ? 3 : 1,
             [&](std::size_t from, std::size_t to) noexcept {
               for (std::size_t i = from; i < to; ++i) {
                 const auto [num, offset] = direct[i];
                 if (offset < buf_.size() - header_) {
                   Lexer lx(buf_, header_ + offset);
                   auto n = lx.unsigned_token();
                   auto g = lx.unsigned_token();
                   if (n && *n == num && g && lx.accept_keyword("obj")) continue;
                 }
                 std::size_t seen = first_failed.load();
                 while (i < seen && !first_failed.compare_exchange_weak(seen, i)) {
                 }
                 return;
               }
             });
  if (const std::size_t i = first_failed.load(); i < direct.size()) {
    if (direct[i].second >= buf_.size() - header_)
      return std::unexpected(Error::parse("object offset beyond the end"));
    return std::unexpected(Error::parse(fmt::format("object {} not found at its offset", direct[i].first)));
  }
  const Object* root = trailer_.get("Root");
  if (!root || !root->is_ref()) return std::unexpected(Error::parse("trailer without Root"));
  return {};
}

void Loader::inline_references(Object& o, int depth) {
  // The Encrypt dictionary is small; a deeper or cyclic one is hostile and
  // what lies past the bound reads as null.
  constexpr int kMaxEncryptDepth = 8;
  if (o.is_ref()) {
    const Object* target = depth < kMaxEncryptDepth ? object(o.as_ref().num) : nullptr;
    o = target && !target->is_stream() ? *target : Object();
  }
  if (depth >= kMaxEncryptDepth) return;
  if (Array* a = o.if_array()) {
    for (Object& item : *a) inline_references(item, depth + 1);
  } else if (Dictionary* d = o.if_dict()) {
    for (auto& [key, value] : *d) inline_references(value, depth + 1);
  }
}

Result<void> Loader::setup_security() {
  const Object* enc = trailer_.get("Encrypt");
  if (!enc) return {};
  Dictionary dict;
  if (enc->is_ref()) {
    encrypt_id_ = enc->as_ref();
    const Object* o = object(enc->as_ref().num);
    if (!o || !o->is_dict()) return std::unexpected(Error::parse("the Encrypt dictionary cannot be read"));
    dict = o->as_dict();
  } else if (enc->is_dict()) {
    dict = enc->as_dict();
  } else {
    return std::unexpected(Error::parse("the Encrypt entry is not a dictionary"));
  }
  // Any part may be stored indirectly (the CF dictionary, one crypt filter in
  // it, a CFM name): the handler and every later save see it all direct.
  Object whole(std::move(dict));
  inline_references(whole, 0);
  dict = std::move(whole.as_dict());
  encrypt_dict_ = dict;
  if (!options_.decrypt) return {};
  auto handler = open_security(dict, trailer_.get("ID"), encrypt_id_, options_.password);
  if (!handler) return std::unexpected(handler.error());
  security_ = std::move(*handler);
  // Objects read before the key was known (stream lengths met while reading
  // cross-reference streams) are read again, decrypted this time.
  std::erase_if(parsed_, [&](const auto& entry) {
    return !(encrypt_id_ && entry.first == encrypt_id_->num) && !xref_stream_numbers_.contains(entry.first);
  });
  failed_.clear();
  return {};
}

Dictionary Loader::clean_trailer() const {
  Dictionary t;
  for (const auto& [key, value] : trailer_) {
    if (is_xref_only_key(key)) continue;
    if (key == "Encrypt" && security_) continue;
    t.append_new(key, value);
  }
  return t;
}

Result<void> Loader::load_all(Graph& g) {
  if (auto s = setup_security(); !s) return s;
  if (fatal_) return std::unexpected(*fatal_);
  if (repaired_) {
    // Objects that only live inside object streams become reachable now that
    // the streams can be decrypted and decoded.
    std::vector<std::uint32_t> streams;
    for (const auto& [num, e] : xref_) {
      if (e.type != XrefEntry::Direct) continue;
      const Object* o = object(num);
      if (o && o->is_stream() && o->as_stream().dict.get_name("Type") &&
          *o->as_stream().dict.get_name("Type") == "ObjStm")
        streams.push_back(num);
    }
    for (std::uint32_t s : streams) {
      const ObjectStreamData* stm = object_stream(s);
      if (!stm) continue;
      for (std::uint32_t i = 0; i < stm->entries.size(); ++i) {
        std::uint32_t n = stm->entries[i].first;
        if (!xref_.contains(n)) xref_[n] = XrefEntry{XrefEntry::Compressed, s, i, 0};
      }
    }
    if (xref_.size() > options_.max_objects)
      return std::unexpected(Error::limit("too many objects in the file"));
  }

  if (!repaired_) preparse_objects();
  std::uint32_t highest = 0;
  parsed_.reserve(xref_.size());
  for (const auto& [num, e] : xref_) {
    if (e.type == XrefEntry::Free) continue;
    highest = std::max(highest, num);
    object(num);
    if (fatal_) return std::unexpected(*fatal_);
  }
  if (repaired_) {
    const Object* root = trailer_.get("Root");
    if (!root || !root->is_ref() || !parsed_.contains(root->as_ref().num)) {
      std::optional<ObjectId> catalog;
      for (const auto& [num, entry] : parsed_) {
        const std::string* type = entry.second.is_dict() ? entry.second.as_dict().get_name("Type") : nullptr;
        if (type && *type == "Catalog" && (!catalog || catalog->num < num)) catalog = entry.first;
      }
      if (!catalog) return std::unexpected(Error::parse("no document catalog found"));
      trailer_.set("Root", Object(*catalog));
    }
  }
  // Handed over in ascending order, which the graph takes fastest.
  std::vector<std::pair<const std::uint32_t, std::pair<ObjectId, Object>>*> ordered;
  ordered.reserve(parsed_.size());
  for (auto& slot : parsed_) ordered.push_back(&slot);
  std::ranges::sort(ordered, {}, [](const auto* slot) { return slot->first; });
  for (auto* slot : ordered) {
    auto& [num, entry] = *slot;
    if (num == 0) continue;  // object 0 heads the free list; it never holds an object
    const Object& o = entry.second;
    // Object streams that were unpacked and cross-reference streams are file
    // structure, not content: their objects are in the graph on their own.
    if (xref_stream_numbers_.contains(num)) continue;
    if (auto it = object_streams_.find(num); it != object_streams_.end() && it->second) continue;
    if (const Stream* s = o.if_stream()) {
      const std::string* type = s->dict.get_name("Type");
      if (type && *type == "XRef") continue;
    }
    g.insert(entry.first, std::move(entry.second));
  }
  parsed_.clear();
  preparsed_.clear();
  // A reference to an object that is free or not in the file at all stands
  // for null. Kept as it is when the objects stay encrypted (those inside
  // object streams are then out of reach, not missing).
  if (!encrypt_dict_ || security_) null_dangling_references(g);
  g.set_highest_number(highest);
  return {};
}

namespace {

// The object numbers of a graph, ascending (the order the graph is walked in).
class ObjectNumbers {
 public:
  explicit ObjectNumbers(const Graph& g) {
    numbers_.reserve(g.size());
    for (auto [id, object] : g) numbers_.push_back(id.num);
  }
  bool contains(std::uint32_t num) const { return std::ranges::binary_search(numbers_, num); }

 private:
  std::vector<std::uint32_t> numbers_;
};

// Replaces, at any depth of `o`, every reference whose object number no
// object of `g` has by null; true when anything changed.
bool null_dangling(const ObjectNumbers& numbers, Object& o, int depth) {
  if (o.is_ref()) {
    if (numbers.contains(o.as_ref().num)) return false;
    o = Object();
    return true;
  }
  if (depth > kMaxNullingDepth) return false;
  bool changed = false;
  if (Array* a = o.if_array()) {
    for (Object& item : *a) changed |= null_dangling(numbers, item, depth + 1);
  } else if (Dictionary* d = o.if_dict()) {
    for (auto& [key, value] : *d) changed |= null_dangling(numbers, value, depth + 1);
  } else if (Stream* s = o.if_stream()) {
    for (auto& [key, value] : s->dict) changed |= null_dangling(numbers, value, depth + 1);
  }
  return changed;
}

// Whether `o` holds a reference to a number outside `numbers`.
bool has_dangling(const ObjectNumbers& numbers, const Object& o, int depth) {
  if (o.is_ref()) return !numbers.contains(o.as_ref().num);
  if (depth > kMaxNullingDepth) return false;
  if (const Array* a = o.if_array()) {
    for (const Object& item : *a)
      if (has_dangling(numbers, item, depth + 1)) return true;
  } else if (const Dictionary* d = o.if_dict()) {
    for (const auto& [key, value] : *d)
      if (has_dangling(numbers, value, depth + 1)) return true;
  } else if (const Stream* s = o.if_stream()) {
    for (const auto& [key, value] : s->dict)
      if (has_dangling(numbers, value, depth + 1)) return true;
  }
  return false;
}

}  // namespace

void Loader::null_dangling_references(Graph& g) {
  // A large graph is searched on several threads; the search only reads.
  constexpr std::size_t kSplitFrom = 2048;
  const ObjectNumbers numbers(g);
  std::vector<std::pair<ObjectId, const Object*>> objects;
  objects.reserve(g.size());
  for (auto [id, object] : g) objects.emplace_back(id, &object);
  std::vector<char> dangling(objects.size(), 0);
  split_work(objects.size(), objects.size() >= kSplitFrom ? 3 : 1,
             [&](std::size_t from, std::size_t to) noexcept {
               for (std::size_t i = from; i < to; ++i)
                 dangling[i] = has_dangling(numbers, *objects[i].second, 0);
             });
  for (std::size_t i = 0; i < objects.size(); ++i)
    if (dangling[i])
      if (Object* o = g.find_mut(objects[i].first)) null_dangling(numbers, *o, 0);
}

Result<Graph> Loader::run() {
  std::size_t header = find_bytes(buf_.substr(0, std::min<std::size_t>(buf_.size(), 1024)), "%PDF-", 0);
  if (header == std::string_view::npos)
    return std::unexpected(Error::parse("not a PDF file (no %PDF- header)"));
  header_ = header;
  std::size_t v = header + 5;
  while (v < buf_.size() && v < header + 16 &&
         (is_digit(static_cast<std::uint8_t>(buf_[v])) || buf_[v] == '.'))
    ++v;
  version_ = std::string(buf_.substr(header + 5, v - header - 5));
  if (version_.empty()) version_ = "1.4";

  auto chain = read_xref_chain();
  if (chain) chain = check_xref_offsets();
  if (!chain) {
    if (chain.error().kind == ErrorKind::Limit) return std::unexpected(chain.error());
    if (auto r = rebuild(); !r) return std::unexpected(r.error());
  }

  Graph g;
  if (auto r = load_all(g); !r) return std::unexpected(r.error());
  g.trailer() = clean_trailer();
  g.set_version(version_);
  g.set_last_xref_offset(startxref_);
  g.set_header_offset(header_);
  g.set_repaired(repaired_);
  g.set_declared_xref_entries(declared_entries_);
  if (encrypt_dict_) g.set_encryption(encrypt_dict_, security_ != nullptr);
  return g;
}

}  // namespace pdfobj::detail

namespace pdfobj {

Result<Graph> load(std::shared_ptr<const std::vector<std::uint8_t>> bytes, const LoadOptions& options) {
  if (!bytes) return std::unexpected(Error::parse("no data"));
  const SharedBytes shared(bytes, bytes->data(), bytes->size());
  return load_shared(shared, options);
}

Result<Graph> load_shared(const SharedBytes& bytes, const LoadOptions& options) {
  detail::Loader loader(bytes, options);
  return loader.run();
}

Result<Graph> load(std::span<const std::uint8_t> bytes, const LoadOptions& options) {
  return load(std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()), options);
}

Result<Graph> load(std::string_view bytes, const LoadOptions& options) {
  return load(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
      options);
}

bool is_encrypted(std::span<const std::uint8_t> bytes) {
  LoadOptions options;
  options.decrypt = false;
  auto g = load(bytes, options);
  return g && g->encryption().has_value();
}

Result<Object> parse_object(std::string_view text, int max_depth) {
  detail::Lexer lx(text);
  lx.set_limits({max_depth});
  return lx.parse_object();
}

}  // namespace pdfobj
