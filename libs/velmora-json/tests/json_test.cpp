/*
 * Checks the JSON rules from text to record and back, including the exact wording of errors. Three
 * small records are described with the macros, then read through parse followed by from_json, the
 * same two steps for good and bad input. Tables pair an input with its expected error, so a
 * changed message fails here as well as a changed rule. The last tests cover writing and text that
 * does not parse.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "velmora_json/json.hpp"

namespace {

// Nested inside Sample's vector, so reading it shows that errors from an inner record reach the
// outer caller unchanged.
struct Inner {
  std::uint32_t count = 0;
};

// Mixes required fields with one optional field and a list of records. Its declared order matters
// twice: reading stops at the first bad field, and writing emits keys in this order.
struct Sample {
  std::uint64_t handle = 0;
  float scale = 0;
  std::string name;
  std::optional<std::string> password;
  std::vector<Inner> items;
};

// The record with an array form. Its index is described with the type name "usize", which its
// errors show in place of the integer's width.
struct Move {
  std::uint64_t handle = 0;
  std::size_t index = 0;
  std::optional<float> dx;
};

}  // namespace

// These stand at global scope because the macro specialises a template of velmora_json by its
// qualified name. They must also come before the first from_json or to_json on these types.
VELMORA_JSON_RECORD(Inner, "Inner", velmora_json::field("count", &Inner::count))
VELMORA_JSON_RECORD(Sample, "SampleRequest", velmora_json::field("handle", &Sample::handle),
                    velmora_json::field("scale", &Sample::scale), velmora_json::field("name", &Sample::name),
                    velmora_json::field("password", &Sample::password),
                    velmora_json::field("items", &Sample::items))
VELMORA_JSON_RECORD_OR_ARRAY(Move, "Move", velmora_json::field("handle", &Move::handle),
                             velmora_json::field("index", &Move::index, "usize"),
                             velmora_json::field("dx", &Move::dx))

namespace velmora_json {
namespace {

// Failures of either step come back as the same error type, so a table can mix duplicate keys with
// missing or mistyped fields.
Result<Sample> read_sample(std::string_view text) {
  auto parsed = parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  return from_json<Sample>(*parsed);
}

TEST(JsonRecords, ReadsAWellFormedRecordIgnoringUnknownKeys) {
  // A key inside a nested object is no duplicate of the same key outside it.
  auto r = read_sample(
      R"({"handle": 7, "extra": {"name": "b"}, "scale": 1.5, "name": "a", "items": [{"count": 2}], "more": true})");
  // ASSERT leaves the test here on failure; the lines below dereference the result, which is valid
  // only when it holds a value.
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->handle, 7u);
  EXPECT_FLOAT_EQ(r->scale, 1.5f);
  // The key is absent from the text, which an optional field accepts.
  EXPECT_FALSE(r->password.has_value());
  ASSERT_EQ(r->items.size(), 1u);
  EXPECT_EQ(r->items[0].count, 2u);
}

TEST(JsonRecords, RefusesBadInputNamingTheProblem) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Each text has one fault, or the expected one is met first: the last row also lacks every
  // Sample field, yet the duplicate is reported because parsing fails before the record is read. A
  // fraction is a type error even when whole, as with 2.0, while -1 is an integer of the wrong
  // range and so a value error. 4294967296 is one above the u32 maximum.
  const Case cases[] = {
      {R"({"handle": 1, "handle": 2, "scale": 1, "name": "a", "items": []})", "duplicate field `handle`"},
      {R"({"scale": 1, "name": "a", "items": []})", "missing field `handle`"},
      {R"({"handle": "12", "scale": 1, "name": "a", "items": []})",
       "invalid type: string \"12\", expected u64"},
      {R"({"handle": 1.5, "scale": 1, "name": "a", "items": []})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"handle": 2.0, "scale": 1, "name": "a", "items": []})",
       "invalid type: floating point `2`, expected u64"},
      {R"({"handle": -1, "scale": 1, "name": "a", "items": []})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"handle": 1, "scale": 1, "name": "a", "items": [{"count": 4294967296}]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"handle": 1, "scale": "x", "name": "a", "items": []})",
       "invalid type: string \"x\", expected f32"},
      {R"({"handle": 1, "scale": 1, "name": "a", "password": 5, "items": []})",
       "invalid type: integer `5`, expected a string"},
      {R"([1, 2])", "invalid type: sequence, expected struct SampleRequest"},
      {R"({"inner": {"a": 1, "a": 2}})", "duplicate field `a`"},
  };
  for (const Case& c : cases) {
    auto r = read_sample(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message(), c.error) << c.text;
  }
}

// The error text of reading `text` as T, or "ok" when it reads.
template <class T>
std::string read_error(std::string_view text) {
  auto parsed = parse(text);
  if (!parsed) return parsed.error().message();
  auto r = from_json<T>(*parsed);
  return r ? "ok" : r.error().message();
}

TEST(JsonRecords, NumbersMustFitTheirType) {
  struct Case {
    std::string_view text;
    std::string error;
  };
  // 1e39 becomes infinity as a float and is refused, while 3.4028234e38 rounds to the largest
  // finite float. 1e-50 underflows to zero, which is finite and therefore accepted. The largest
  // u64 is an integer in JSON but still reads as a float, with rounding.
  const Case floats[] = {
      {"1e39", "invalid value: floating point `1e+39`, expected f32"},
      {"-1e39", "invalid value: floating point `-1e+39`, expected f32"},
      {"3.4028234e38", "ok"},
      {"-3.4028234e38", "ok"},
      {"1e-50", "ok"},
      {"18446744073709551615", "ok"},
  };
  for (const Case& c : floats) EXPECT_EQ(read_error<float>(c.text), c.error) << c.text;
  // Text past the double range is refused by the parser; values built in
  // process may still be infinite or NaN.
  EXPECT_FALSE(parse("1e400").has_value());
  EXPECT_EQ(read_error<double>("1e300"), "ok");
  // Built directly as Json, since JSON text has no spelling for these values.
  for (double bad : {double(INFINITY), double(NAN)}) {
    EXPECT_FALSE(from_json<double>(Json(bad)).has_value()) << bad;
    EXPECT_FALSE(from_json<float>(Json(bad)).has_value()) << bad;
  }
  // The list gives up at the first bad element and passes on its error without a position.
  EXPECT_EQ(read_error<std::vector<float>>("[1, 1e39]"),
            "invalid value: floating point `1e+39`, expected f32");

  // Both i32 limits and their nearest neighbours outside. 1e3 is whole but written as a floating
  // point number, so it is refused by type. The last text exceeds even u64, so the parser stores
  // it as a double and the error shows 1e+20.
  const Case ints[] = {
      {"2147483647", "ok"},
      {"-2147483648", "ok"},
      {"2147483648", "invalid value: integer `2147483648`, expected i32"},
      {"-2147483649", "invalid value: integer `-2147483649`, expected i32"},
      {"1e3", "invalid type: floating point `1000`, expected i32"},
      {"100000000000000000000", "invalid type: floating point `1e+20`, expected i32"},
  };
  for (const Case& c : ints) EXPECT_EQ(read_error<std::int32_t>(c.text), c.error) << c.text;
  EXPECT_EQ(read_error<std::uint8_t>("256"), "invalid value: integer `256`, expected u8");
  // This is 2^63, one above the i64 maximum; the parser holds it as unsigned, so the upper bound
  // check must catch it.
  EXPECT_EQ(read_error<std::int64_t>("9223372036854775808"),
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(read_error<std::uint64_t>("18446744073709551615"), "ok");
}

TEST(JsonRecords, ArrayFormReadsFieldsByPosition) {
  struct Case {
    std::string_view text;
    std::string_view error;  // empty when the text reads
  };
  // By position every field needs a slot, even an optional one: null fills the place of dx, but
  // [4, 2] is too short. In the object form dx may be left out, so the row with index "2" fails on
  // index alone.
  const Case cases[] = {
      {R"([4, 2, 1.5])", ""},
      {R"({"handle": 4, "index": 2, "dx": 1.5})", ""},
      {R"([4, 2, null])", ""},
      {R"([4, 2])", "invalid length 2, expected struct Move with 3 elements"},
      {R"([4, 2, 1, 0])", "invalid length 4, expected fewer elements in array"},
      {R"([4, -2, 1])", "invalid value: integer `-2`, expected usize"},
      {R"({"handle": 4, "index": "2"})", "invalid type: string \"2\", expected usize"},
      {R"("move")", "invalid type: string \"move\", expected struct Move"},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.text);
    // Every text here is valid JSON, so a refusal below can come only from reading the record.
    ASSERT_TRUE(parsed.has_value()) << c.text;
    auto r = from_json<Move>(*parsed);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().message();
      EXPECT_EQ(r->handle, 4u);
      EXPECT_EQ(r->index, 2u);
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error().message(), c.error) << c.text;
    }
  }
}

TEST(JsonRecords, NullOptionalMeansNone) {
  // An explicit null takes a different path from an absent key: the optional's own codec turns it
  // into an empty value.
  auto r = read_sample(R"({"handle": 1, "scale": 1, "name": "a", "password": null, "items": []})");
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->password.has_value());
}

TEST(JsonRecords, WritesKeysInDeclaredOrderAndFloatsInShortestForm) {
  Sample s{.handle = 3, .scale = 0.1f, .name = "n", .password = std::nullopt, .items = {{1}}};
  // An empty optional is written as null; its key is not left out.
  EXPECT_EQ(dump(to_json(s)), R"({"handle":3,"scale":0.1,"name":"n","password":null,"items":[{"count":1}]})");
  EXPECT_EQ(dump(float_json(12.0f)), "12.0");
  EXPECT_EQ(dump(float_json(612.5f)), "612.5");
  // Eight digits are enough to read back the same float; the exact double value would print more.
  EXPECT_EQ(dump(float_json(1.0f / 3.0f)), "0.33333334");
  EXPECT_EQ(dump(float_json(std::nanf(""))), "null");
  EXPECT_EQ(dump(float_json(INFINITY)), "null");
  EXPECT_EQ(dump(double_json(-INFINITY)), "null");
}

TEST(JsonRecords, ReportsMalformedText) {
  // An unfinished object and an empty text both make the parser throw, which must arrive as an
  // error result and not as an exception.
  EXPECT_FALSE(parse("{").has_value());
  EXPECT_FALSE(parse("").has_value());
}

}  // namespace
}  // namespace velmora_json
