#pragma once
// PDF objects as values. Copies are deep except for stream bytes, which are
// shared and immutable, so copying a whole graph never copies stream data.
// operator== on every type below is the deep equality that decides what an
// incremental update contains.

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pdfobj {

// (object number, generation), ordered by number then generation.
struct ObjectId {
  std::uint32_t num = 0;
  std::uint16_t gen = 0;

  friend auto operator<=>(const ObjectId&, const ObjectId&) = default;
  friend bool operator==(const ObjectId&, const ObjectId&) = default;
};

struct Null {
  friend bool operator==(Null, Null) { return true; }
};

using Integer = std::int64_t;
using Real = float;
// A reference is held as the id it names; it is compared as an id and never followed.
using Reference = ObjectId;

struct Name {
  std::string bytes;

  Name() = default;
  Name(std::string b) : bytes(std::move(b)) {}
  Name(std::string_view b) : bytes(b) {}
  Name(const char* b) : bytes(b) {}

  friend bool operator==(const Name&, const Name&) = default;
  friend bool operator==(const Name& a, std::string_view b) { return a.bytes == b; }
};

enum class StringForm : std::uint8_t { Literal, Hex };

struct String {
  std::string bytes;
  StringForm form = StringForm::Literal;

  String() = default;
  explicit String(std::string b, StringForm f = StringForm::Literal) : bytes(std::move(b)), form(f) {}

  // Same bytes written in another form are not equal.
  friend bool operator==(const String&, const String&) = default;
};

// Immutable bytes shared between copies. May alias a larger owner (the loaded
// file), so a stream's raw data is never copied on load or on graph copies.
class SharedBytes {
 public:
  SharedBytes() = default;
  explicit SharedBytes(std::vector<std::uint8_t> bytes);
  explicit SharedBytes(std::span<const std::uint8_t> bytes);  // copies
  explicit SharedBytes(std::string_view bytes);               // copies
  // Views [data, data+size) kept alive by `owner`.
  SharedBytes(std::shared_ptr<const void> owner, const std::uint8_t* data, std::size_t size)
      : owner_(std::move(owner)), data_(data), size_(size) {}

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const std::uint8_t> span() const { return {data_, size_}; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data_), size_}; }
  bool same_storage(const SharedBytes& o) const { return data_ == o.data_ && size_ == o.size_; }
  // What keeps the bytes alive, for a holder that must outlive every copy.
  const std::shared_ptr<const void>& owner() const { return owner_; }

  friend bool operator==(const SharedBytes& a, const SharedBytes& b);

 private:
  std::shared_ptr<const void> owner_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

class Object;
using Array = std::vector<Object>;

// Insertion-ordered dictionary: set() replaces in place or appends, remove()
// keeps the order of the rest. Equality ignores order.
class Dictionary {
 public:
  using Entry = std::pair<std::string, Object>;

  Dictionary() = default;

  const Object* get(std::string_view key) const;
  Object* get(std::string_view key);
  bool contains(std::string_view key) const { return get(key) != nullptr; }
  void set(std::string_view key, Object value);
  bool remove(std::string_view key);
  // Appends without looking for an existing entry; the caller knows the key is new.
  void append_new(std::string key, Object value);
  // Takes `entries` whole, in their order; the caller knows no key repeats.
  static Dictionary from_distinct(std::vector<Entry> entries);
  void reserve(std::size_t n);
  void clear();

  // Typed conveniences: the entry when present and of that kind (no reference following).
  const std::string* get_name(std::string_view key) const;
  std::optional<Integer> get_int(std::string_view key) const;
  const Dictionary* get_dict(std::string_view key) const;
  const Array* get_array(std::string_view key) const;
  std::optional<ObjectId> get_ref(std::string_view key) const;

  std::size_t size() const;
  bool empty() const;
  std::vector<Entry>::const_iterator begin() const;
  std::vector<Entry>::const_iterator end() const;
  std::vector<Entry>::iterator begin();
  std::vector<Entry>::iterator end();
  const std::vector<Entry>& entries() const { return entries_; }

  friend bool operator==(const Dictionary& a, const Dictionary& b);

 private:
  std::vector<Entry> entries_;
};

// A dictionary and its raw, still encoded content bytes (no /Length bookkeeping:
// writers set /Length from `data`).
struct Stream {
  Dictionary dict;
  SharedBytes data;

  friend bool operator==(const Stream&, const Stream&);
};

enum class Kind : std::uint8_t {
  Null,
  Bool,
  Integer,
  Real,
  Name,
  String,
  Array,
  Dictionary,
  Stream,
  Reference
};

class Object {
 public:
  using Value = std::variant<Null, bool, Integer, Real, Name, String, Array, Dictionary, Stream, Reference>;

  Object() = default;
  Object(Null) {}
  Object(bool b) : v_(b) {}
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) Object(T i) : v_(static_cast<Integer>(i)) {}
  Object(float r) : v_(r) {}
  Object(double r) : v_(static_cast<Real>(r)) {}
  Object(Name n) : v_(std::move(n)) {}
  Object(String s) : v_(std::move(s)) {}
  Object(Array a) : v_(std::move(a)) {}
  Object(Dictionary d) : v_(std::move(d)) {}
  Object(Stream s) : v_(std::move(s)) {}
  Object(ObjectId r) : v_(r) {}
  // A bare C string would silently become a bool: say Name or String.
  Object(const char*) = delete;

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  const Value& value() const { return v_; }
  Value& value() { return v_; }

  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_int() const { return kind() == Kind::Integer; }
  bool is_real() const { return kind() == Kind::Real; }
  bool is_number() const { return is_int() || is_real(); }
  bool is_name() const { return kind() == Kind::Name; }
  bool is_name(std::string_view n) const { return is_name() && as_name() == n; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_dict() const { return kind() == Kind::Dictionary; }
  bool is_stream() const { return kind() == Kind::Stream; }
  bool is_ref() const { return kind() == Kind::Reference; }

  // Unchecked accessors: the caller has tested the kind.
  bool as_bool() const { return std::get<bool>(v_); }
  Integer as_int() const { return std::get<Integer>(v_); }
  Real as_real() const { return std::get<Real>(v_); }
  const std::string& as_name() const { return std::get<Name>(v_).bytes; }
  const String& as_string() const { return std::get<String>(v_); }
  String& as_string() { return std::get<String>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Dictionary& as_dict() const { return std::get<Dictionary>(v_); }
  Dictionary& as_dict() { return std::get<Dictionary>(v_); }
  const Stream& as_stream() const { return std::get<Stream>(v_); }
  Stream& as_stream() { return std::get<Stream>(v_); }
  ObjectId as_ref() const { return std::get<Reference>(v_); }

  // Checked accessors: nullptr / nullopt when the kind differs.
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&v_);
  }
  template <class T>
  T* get_if() {
    return std::get_if<T>(&v_);
  }
  const Dictionary* if_dict() const { return get_if<Dictionary>(); }
  Dictionary* if_dict() { return get_if<Dictionary>(); }
  const Array* if_array() const { return get_if<Array>(); }
  Array* if_array() { return get_if<Array>(); }
  const Stream* if_stream() const { return get_if<Stream>(); }
  Stream* if_stream() { return get_if<Stream>(); }
  // An integer or a real as a double.
  std::optional<double> number() const;
  // The dictionary of a dictionary or of a stream.
  const Dictionary* dict_or_stream_dict() const;

  friend bool operator==(const Object& a, const Object& b) { return a.v_ == b.v_; }

 private:
  Value v_;
};

// Deep equality (the same as operator==), spelled out for readers of diff code.
inline bool deep_equal(const Object& a, const Object& b) { return a == b; }

// Small builders for readable construction: name("Type"), literal("abc"), hex_string("\x01").
inline Object name(std::string_view n) { return Object(Name(n)); }
inline Object literal(std::string_view s) { return Object(String(std::string(s), StringForm::Literal)); }
inline Object hex_string(std::string_view s) { return Object(String(std::string(s), StringForm::Hex)); }

// ---- inline definitions that need Object complete ----

// Defined here rather than in the class: clang instantiates these vector
// members eagerly and needs Object complete for that.
inline Dictionary Dictionary::from_distinct(std::vector<Entry> entries) {
  Dictionary d;
  d.entries_ = std::move(entries);
  return d;
}
inline void Dictionary::reserve(std::size_t n) { entries_.reserve(n); }
inline void Dictionary::clear() { entries_.clear(); }
inline std::size_t Dictionary::size() const { return entries_.size(); }
inline bool Dictionary::empty() const { return entries_.empty(); }
inline std::vector<Dictionary::Entry>::const_iterator Dictionary::begin() const { return entries_.begin(); }
inline std::vector<Dictionary::Entry>::const_iterator Dictionary::end() const { return entries_.end(); }
inline std::vector<Dictionary::Entry>::iterator Dictionary::begin() { return entries_.begin(); }
inline std::vector<Dictionary::Entry>::iterator Dictionary::end() { return entries_.end(); }

inline const Object* Dictionary::get(std::string_view key) const {
  for (const auto& e : entries_)
    if (e.first == key) return &e.second;
  return nullptr;
}

inline Object* Dictionary::get(std::string_view key) {
  for (auto& e : entries_)
    if (e.first == key) return &e.second;
  return nullptr;
}

inline const std::string* Dictionary::get_name(std::string_view key) const {
  const Object* o = get(key);
  return o && o->is_name() ? &o->as_name() : nullptr;
}

inline std::optional<Integer> Dictionary::get_int(std::string_view key) const {
  const Object* o = get(key);
  if (o && o->is_int()) return o->as_int();
  return std::nullopt;
}

inline const Dictionary* Dictionary::get_dict(std::string_view key) const {
  const Object* o = get(key);
  return o ? o->if_dict() : nullptr;
}

inline const Array* Dictionary::get_array(std::string_view key) const {
  const Object* o = get(key);
  return o ? o->if_array() : nullptr;
}

inline std::optional<ObjectId> Dictionary::get_ref(std::string_view key) const {
  const Object* o = get(key);
  if (o && o->is_ref()) return o->as_ref();
  return std::nullopt;
}

inline std::optional<double> Object::number() const {
  if (is_int()) return static_cast<double>(as_int());
  if (is_real()) return static_cast<double>(as_real());
  return std::nullopt;
}

inline const Dictionary* Object::dict_or_stream_dict() const {
  if (const auto* d = if_dict()) return d;
  if (const auto* s = if_stream()) return &s->dict;
  return nullptr;
}

}  // namespace pdfobj
