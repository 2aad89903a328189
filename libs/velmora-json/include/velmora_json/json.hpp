#pragma once
// The one set of rules for records that cross the command interface.
//
// Reading is strict: a missing required key or a value of the wrong type is
// reported by name, duplicate keys in a JSON text are refused, and integers
// are never taken from fractional numbers or out-of-range values, nor floats
// from numbers their type cannot hold (1e39 as f32, or infinity and NaN). Writing
// keeps keys in declared order, writes 32-bit floats in their shortest form
// ("12.0", "0.1") and non-finite numbers as null.
//
// A record is described once:
//   struct PageSize { float width; float height; };
//   VELMORA_JSON_RECORD(PageSize, "PageSize",
//       velmora_json::field("width", &PageSize::width),
//       velmora_json::field("height", &PageSize::height))
// and then read with `from_json<PageSize>(value)` and written with
// `to_json(record)`. Fields of type std::optional may be absent or null.
// A record declared with VELMORA_JSON_RECORD_OR_ARRAY is also read from an
// array holding every field's value in declared order.

#include <fmt/format.h>

#include <cmath>
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace velmora_json {

using Json = nlohmann::ordered_json;

/// A JSON text or value that does not fit the expected form.
struct JsonError {
  std::string text;
  std::string message() const { return text; }
};

template <class T>
using Result = std::expected<T, JsonError>;

/// Parses a JSON text, refusing duplicate keys in any object.
Result<Json> parse(std::string_view text);

/// Writes a value compactly (no blanks), as the page receives it.
std::string dump(const Json& value);

/// How a value is described in a type error: `string "abc"`, `integer `5``...
std::string describe(const Json& value);

/// Converts a 32-bit float to JSON: shortest form that reads back the same, null when not finite.
Json float_json(float value);
/// Converts a double to JSON: null when not finite.
Json double_json(double value);

template <class T>
struct Codec;

template <class T>
struct RecordTraits;  // specialised by VELMORA_JSON_RECORD

template <class Record, class Member>
struct Field {
  std::string_view key;
  Member Record::*member;
  /// The type an integer field names in its errors in place of its own width
  /// ("usize" for a count or an index); empty for the width.
  std::string_view type_name = {};
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member,
                                      std::string_view type_name = {}) {
  return {key, member, type_name};
}

template <class T>
concept IsRecord = requires {
  RecordTraits<T>::name;
};

template <class T>
Result<T> from_json(const Json& value) {
  return Codec<T>::read(value);
}

template <class T>
Json to_json(const T& value) {
  return Codec<T>::write(value);
}

/// Reads the value under `key` of an object: `missing` text when absent.
/// Optional types accept an absent key or null.
template <class T>
Result<T> read_key(const Json& object, std::string_view key);

/// Reads the value under `key` of an object, or the one at `position` of an
/// array (the array form, which the caller has checked is long enough).
template <class T>
Result<T> read_member(const Json& value, std::string_view key, std::size_t position);

// ---- codecs -------------------------------------------------------------

namespace detail {
inline JsonError type_error(const Json& value, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", describe(value), expected)};
}
inline JsonError value_error(const Json& value, std::string_view expected) {
  return {fmt::format("invalid value: {}, expected {}", describe(value), expected)};
}
template <class T>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>)
    return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>)
    return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "i32";
  else
    return "i64";
}
}  // namespace detail

template <>
struct Codec<bool> {
  static Result<bool> read(const Json& v) {
    if (!v.is_boolean()) return std::unexpected(detail::type_error(v, "a boolean"));
    return v.get<bool>();
  }
  static Json write(bool v) { return v; }
};

namespace detail {
/// Reads an integer of type T, naming the type `name` in errors.
template <class T>
Result<T> read_integer(const Json& v, std::string_view name) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      return std::unexpected(detail::value_error(v, name));
    }
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      return std::unexpected(detail::value_error(v, name));
    } else {
      if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max()) {
        return std::unexpected(detail::value_error(v, name));
      }
      return static_cast<T>(i);
    }
  }
  return std::unexpected(detail::type_error(v, name));
}
}  // namespace detail

template <class T>
requires(std::integral<T> && !std::same_as<T, bool>) struct Codec<T> {
  static Result<T> read(const Json& v) { return detail::read_integer<T>(v, detail::int_name<T>()); }
  static Json write(T v) { return v; }
};

template <>
struct Codec<float> {
  static Result<float> read(const Json& v) {
    if (!v.is_number()) return std::unexpected(detail::type_error(v, "f32"));
    // A number past the float range would turn into infinity on the way to geometry.
    const float f = static_cast<float>(v.get<double>());
    if (!std::isfinite(f)) return std::unexpected(detail::value_error(v, "f32"));
    return f;
  }
  static Json write(float v) { return float_json(v); }
};

template <>
struct Codec<double> {
  static Result<double> read(const Json& v) {
    if (!v.is_number()) return std::unexpected(detail::type_error(v, "f64"));
    const double d = v.get<double>();
    if (!std::isfinite(d)) return std::unexpected(detail::value_error(v, "f64"));
    return d;
  }
  static Json write(double v) { return double_json(v); }
};

template <>
struct Codec<std::string> {
  static Result<std::string> read(const Json& v) {
    if (!v.is_string()) return std::unexpected(detail::type_error(v, "a string"));
    return v.get<std::string>();
  }
  static Json write(const std::string& v) { return v; }
};

template <>
struct Codec<Json> {
  static Result<Json> read(const Json& v) { return v; }
  static Json write(const Json& v) { return v; }
};

template <class T>
struct Codec<std::optional<T>> {
  static Result<std::optional<T>> read(const Json& v) {
    if (v.is_null()) return std::optional<T>{};
    auto inner = Codec<T>::read(v);
    if (!inner) return std::unexpected(inner.error());
    return std::optional<T>{std::move(*inner)};
  }
  static Json write(const std::optional<T>& v) { return v ? Codec<T>::write(*v) : Json(nullptr); }
};

template <class T>
struct Codec<std::vector<T>> {
  static Result<std::vector<T>> read(const Json& v) {
    if (!v.is_array()) return std::unexpected(detail::type_error(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const Json& item : v) {
      auto r = Codec<T>::read(item);
      if (!r) return std::unexpected(r.error());
      out.push_back(std::move(*r));
    }
    return out;
  }
  static Json write(const std::vector<T>& v) {
    Json out = Json::array();
    for (const T& item : v) out.push_back(Codec<T>::write(item));
    return out;
  }
};

template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
  static Result<std::array<T, N>> read(const Json& v) {
    if (!v.is_array()) return std::unexpected(detail::type_error(v, fmt::format("an array of length {}", N)));
    if (v.size() != N) {
      return std::unexpected(
          JsonError{fmt::format("invalid length {}, expected an array of length {}", v.size(), N)});
    }
    std::array<T, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
      auto r = Codec<T>::read(v[i]);
      if (!r) return std::unexpected(r.error());
      out[i] = std::move(*r);
    }
    return out;
  }
  static Json write(const std::array<T, N>& v) {
    Json out = Json::array();
    for (const T& item : v) out.push_back(Codec<T>::write(item));
    return out;
  }
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
Result<T> read_key(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) {
    if constexpr (IsOptional<T>::value) {
      return T{};
    } else {
      return std::unexpected(JsonError{fmt::format("missing field `{}`", key)});
    }
  }
  return Codec<T>::read(*it);
}

template <class T>
Result<T> read_member(const Json& value, std::string_view key, std::size_t position) {
  return value.is_array() ? Codec<T>::read(value[position]) : read_key<T>(value, key);
}

namespace detail {
template <class T>
concept HasArrayForm = RecordTraits<T>::array_form;

/// Reads one field's value.
template <class Record, class Member>
Result<Member> read_field(const Field<Record, Member>& f, const Json& value) {
  if constexpr (std::integral<Member> && !std::same_as<Member, bool>) {
    if (!f.type_name.empty()) return read_integer<Member>(value, f.type_name);
  }
  return Codec<Member>::read(value);
}
}  // namespace detail

template <IsRecord T>
struct Codec<T> {
  static Result<T> read(const Json& v) {
    constexpr std::size_t count = std::tuple_size_v<decltype(RecordTraits<T>::fields())>;
    const bool positional = detail::HasArrayForm<T> && v.is_array();
    if (positional) {
      if (v.size() < count) {
        return std::unexpected(JsonError{fmt::format("invalid length {}, expected struct {} with {} elements",
                                                     v.size(), RecordTraits<T>::name, count)});
      }
      if (v.size() > count) {
        return std::unexpected(
            JsonError{fmt::format("invalid length {}, expected fewer elements in array", v.size())});
      }
    } else if (!v.is_object()) {
      return std::unexpected(detail::type_error(v, fmt::format("struct {}", RecordTraits<T>::name)));
    }
    T out{};
    std::optional<JsonError> error;
    std::size_t position = 0;
    std::apply(
        [&](const auto&... fields) {
          auto one = [&](const auto& f) {
            if (error) return;
            using Member = std::remove_cvref_t<decltype(out.*(f.member))>;
            const Json* value = nullptr;
            if (positional) {
              value = &v[position++];
            } else if (auto it = v.find(f.key); it != v.end()) {
              value = &*it;
            } else if constexpr (IsOptional<Member>::value) {
              out.*(f.member) = Member{};
              return;
            } else {
              error = JsonError{fmt::format("missing field `{}`", f.key)};
              return;
            }
            auto r = detail::read_field(f, *value);
            if (!r) {
              error = r.error();
              return;
            }
            out.*(f.member) = std::move(*r);
          };
          (one(fields), ...);
        },
        RecordTraits<T>::fields());
    if (error) return std::unexpected(*error);
    return out;
  }
  static Json write(const T& v) {
    Json out = Json::object();
    std::apply(
        [&](const auto&... fields) {
          ((out[std::string(fields.key)] =
                Codec<std::remove_cvref_t<decltype(v.*(fields.member))>>::write(v.*(fields.member))),
           ...);
        },
        RecordTraits<T>::fields());
    return out;
  }
};

/// Names an enumeration's JSON texts: specialise with `type` (used in type
/// errors, as in "enum SheetsBy") and `values`, pairs of text and value.
/// Read from a bare string or from the one-key object form.
template <class E>
struct EnumNames;

template <class E>
requires requires { EnumNames<E>::values; }
struct Codec<E> {
  static Result<E> read(const Json& v) {
    std::string text;
    if (v.is_string()) {
      text = v.get<std::string>();
    } else if (v.is_object() && v.size() == 1) {
      text = v.begin().key();
    } else {
      return std::unexpected(detail::type_error(v, EnumNames<E>::type));
    }
    std::string expected;
    for (const auto& [key, value] : EnumNames<E>::values) {
      if (key == text) return value;
      expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", key);
    }
    return std::unexpected(
        JsonError{fmt::format("unknown variant `{}`, expected one of {}", text, expected)});
  }
  static Json write(E e) {
    for (const auto& [key, value] : EnumNames<E>::values) {
      if (value == e) return std::string(key);
    }
    return nullptr;
  }
};

}  // namespace velmora_json

/// Describes a record's JSON form: its name (used in type errors, as in
/// "struct RunFlowRequest") and its fields in declared order. Use at global
/// namespace scope.
#define VELMORA_JSON_RECORD(Type, Name, ...) VELMORA_JSON_RECORD_FORMS(Type, Name, false, __VA_ARGS__)

/// As VELMORA_JSON_RECORD, for a record also read from the array of its
/// fields' values in declared order.
#define VELMORA_JSON_RECORD_OR_ARRAY(Type, Name, ...) VELMORA_JSON_RECORD_FORMS(Type, Name, true, __VA_ARGS__)

#define VELMORA_JSON_RECORD_FORMS(Type, Name, ArrayForm, ...)               \
  template <>                                                               \
  struct velmora_json::RecordTraits<Type> {                                 \
    static constexpr std::string_view name = Name;                          \
    static constexpr bool array_form = ArrayForm;                           \
    static constexpr auto fields() { return std::make_tuple(__VA_ARGS__); } \
  };
