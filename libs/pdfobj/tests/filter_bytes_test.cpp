// Byte-level filter decoders and the Flate encoder.
#include <gtest/gtest.h>

#include <pdfobj/filters.hpp>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

namespace {

using namespace std::string_view_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes random_bytes(std::size_t n, unsigned seed, int alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(alphabet));
  return out;
}

// --- Flate ------------------------------------------------------------------

TEST(FilterFlate, RoundTripsThroughZlib) {
  const Bytes data = random_bytes(200000, 1, 7);
  const Bytes packed = pdfobj::flate_encode(data);
  ASSERT_LT(packed.size(), data.size());
  // zlib itself must read what we wrote.
  uLongf size = static_cast<uLongf>(data.size());
  Bytes check(data.size());
  ASSERT_EQ(uncompress(check.data(), &size, packed.data(), static_cast<uLong>(packed.size())), Z_OK);
  EXPECT_EQ(check, data);
  auto back = pdfobj::flate_decode(packed);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, data);
  EXPECT_EQ(*pdfobj::flate_decode(pdfobj::flate_encode({})), Bytes{});
}

TEST(FilterFlate, KeepsWhatInflatedFromDamagedStreams) {
  const Bytes data = random_bytes(100000, 2, 5);
  const Bytes packed = pdfobj::flate_encode(data);

  // Truncated: a prefix of the data comes back.
  Bytes cut(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
  auto partial = pdfobj::flate_decode(cut);
  ASSERT_TRUE(partial.has_value());
  ASSERT_GT(partial->size(), 0u);
  ASSERT_LT(partial->size(), data.size());
  EXPECT_TRUE(std::equal(partial->begin(), partial->end(), data.begin()));

  // Garbage after the end of the stream, and a wrong checksum, are ignored.
  Bytes tail = packed;
  tail.insert(tail.end(), {'\r', '\n', 'x', 'y', 0, 1});
  EXPECT_EQ(*pdfobj::flate_decode(tail), data);
  Bytes bad_sum = packed;
  bad_sum.back() ^= 0xFF;
  EXPECT_EQ(*pdfobj::flate_decode(bad_sum), data);

  // A bare deflate stream without the zlib header.
  Bytes raw(packed.begin() + 2, packed.end() - 4);
  EXPECT_EQ(*pdfobj::flate_decode(raw), data);
}

TEST(FilterFlate, RejectsGarbageAndOversizedOutput) {
  EXPECT_FALSE(pdfobj::flate_decode(bytes_of("this is not deflate data at all")).has_value());
  const Bytes zeros(1 << 20, 0);
  const Bytes bomb = pdfobj::flate_encode(zeros, 9);
  auto limited = pdfobj::flate_decode(bomb, 4096);
  ASSERT_FALSE(limited.has_value());
  EXPECT_NE(limited.error().message().find("limit"), std::string::npos);
  EXPECT_EQ(pdfobj::flate_decode(bomb, zeros.size())->size(), zeros.size());
}

// --- Predictors ---------------------------------------------------------------

std::uint8_t paeth_ref(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The encoder side of PNG filtering, one filter type per row in turn.
Bytes png_encode(const Bytes& data, std::size_t row, std::size_t bpp, const std::vector<int>& types) {
  Bytes out;
  Bytes prev(row, 0);
  for (std::size_t r = 0; r * row < data.size(); ++r) {
    const int type = types[r % types.size()];
    out.push_back(static_cast<std::uint8_t>(type));
    const std::uint8_t* cur = data.data() + r * row;
    for (std::size_t i = 0; i < row; ++i) {
      const int left = i >= bpp ? cur[i - bpp] : 0, up = prev[i], ul = i >= bpp ? prev[i - bpp] : 0;
      int pred = 0;
      if (type == 1) pred = left;
      if (type == 2) pred = up;
      if (type == 3) pred = (left + up) / 2;
      if (type == 4) pred = paeth_ref(left, up, ul);
      out.push_back(static_cast<std::uint8_t>(cur[i] - pred));
    }
    prev.assign(cur, cur + row);
  }
  return out;
}

TEST(FilterPredictor, UndoesEveryPngRowType) {
  // 3 colours, 8 bits, 7 columns: 21-byte rows, 3-byte pixels.
  const Bytes image = random_bytes(21 * 12, 3);
  const Bytes encoded = png_encode(image, 21, 3, {0, 1, 2, 3, 4, 4, 3, 2, 1, 0, 4, 1});
  for (int predictor = 10; predictor <= 15; ++predictor) {
    auto out = pdfobj::undo_predictor(encoded, {predictor, 3, 8, 7});
    ASSERT_TRUE(out.has_value()) << predictor;
    EXPECT_EQ(*out, image) << predictor;
  }
  // 16-bit grey: two-byte pixels.
  const Bytes grey16 = random_bytes(10 * 5, 4);
  EXPECT_EQ(*pdfobj::undo_predictor(png_encode(grey16, 10, 2, {4, 1, 3, 2, 4}), {12, 1, 16, 5}), grey16);
  // 1-bit samples still step back by one whole byte.
  const Bytes bits = random_bytes(3 * 4, 5);
  EXPECT_EQ(*pdfobj::undo_predictor(png_encode(bits, 3, 1, {1, 4, 3, 2}), {15, 1, 1, 20}), bits);
}

TEST(FilterPredictor, ShortLastRowIsKept) {
  const Bytes image = random_bytes(8 * 3, 6);
  Bytes encoded = png_encode(image, 8, 1, {2});
  encoded.resize(encoded.size() - 3);
  auto out = pdfobj::undo_predictor(encoded, {12, 1, 8, 8});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, Bytes(image.begin(), image.end() - 3));
}

TEST(FilterPredictor, UndoesTiffPredictorAtEachBitDepth) {
  // 8 bits, 2 colours, 3 columns: differences to the pixel on the left.
  EXPECT_EQ(*pdfobj::undo_predictor(Bytes{10, 20, 1, 2, 255, 3, 5, 5, 1, 1, 1, 1}, {2, 2, 8, 3}),
            (Bytes{10, 20, 11, 22, 10, 25, 5, 5, 6, 6, 7, 7}));
  // 16 bits, 1 colour: 0x00FF + 0x0001 carries into the high byte.
  EXPECT_EQ(*pdfobj::undo_predictor(Bytes{0x00, 0xFF, 0x00, 0x01, 0xFF, 0xFF}, {2, 1, 16, 3}),
            (Bytes{0x00, 0xFF, 0x01, 0x00, 0x00, 0xFF}));
  // 1 bit, 1 colour, 8 columns: each bit is the XOR running sum.
  EXPECT_EQ(*pdfobj::undo_predictor(Bytes{0b10000001}, {2, 1, 1, 8}), Bytes{0b11111110});
  // 4 bits, 2 colours, 2 columns: nibbles add per colour modulo 16.
  EXPECT_EQ(*pdfobj::undo_predictor(Bytes{0x12, 0xF1}, {2, 2, 4, 2}), (Bytes{0x12, 0x03}));
}

TEST(FilterPredictor, RejectsImpossibleParameters) {
  const Bytes data{0, 1, 2};
  for (const pdfobj::PredictorParams& p : std::vector<pdfobj::PredictorParams>{
           {3, 1, 8, 1}, {12, 0, 8, 1}, {12, 1, 7, 1}, {12, 1, 8, 0}, {12, 1, 8, -5}, {2, 100000, 8, 1}}) {
    EXPECT_FALSE(pdfobj::undo_predictor(data, p).has_value()) << p.predictor << " " << p.colors;
  }
  EXPECT_EQ(*pdfobj::undo_predictor(data, {1, 1, 8, 1}), data);
  // Rows far longer than the data decode as one short row, without allocating the row.
  EXPECT_EQ(*pdfobj::undo_predictor(Bytes{1, 5, 1}, {12, 256, 16, 2147483647}), (Bytes{5, 1}));
}

// --- LZW --------------------------------------------------------------------

// Encoder side of PDF's LZW, for round trips through every code width.
Bytes lzw_encode(const Bytes& data, bool early_change) {
  Bytes out;
  std::uint32_t acc = 0;
  int bits = 0, width = 9;
  auto put = [&](unsigned code) {
    acc = (acc << width) | code;
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<std::uint8_t>(acc >> (bits - 8)));
      bits -= 8;
    }
  };
  std::map<std::string, unsigned> dict;
  auto reset = [&] {
    dict.clear();
    for (unsigned i = 0; i < 256; ++i) dict[std::string(1, static_cast<char>(i))] = i;
  };
  reset();
  unsigned next = 258;
  put(256);
  std::string w;
  for (const std::uint8_t byte : data) {
    std::string wc = w + static_cast<char>(byte);
    if (dict.count(wc)) {
      w = wc;
      continue;
    }
    put(dict[w]);
    dict[wc] = next++;
    // The decoder learns each entry one code later than the encoder makes it.
    const unsigned at = next - 1 + (early_change ? 1 : 0);
    width = at >= 2048 ? 12 : at >= 1024 ? 11 : at >= 512 ? 10 : 9;
    if (next == 4093) {
      put(256);
      reset();
      next = 258;
      width = 9;
    }
    w = std::string(1, static_cast<char>(byte));
  }
  if (!w.empty()) put(dict[w]);
  put(257);
  if (bits > 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
  return out;
}

TEST(FilterLzw, DecodesTheClassicExample) {
  // "-----A---B" as the PDF format's own description encodes it.
  const Bytes encoded{0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01};
  EXPECT_EQ(text_of(*pdfobj::lzw_decode(encoded)), "-----A---B");
}

TEST(FilterLzw, RoundTripsThroughEveryCodeWidthAndClear) {
  const Bytes data = random_bytes(60000, 7, 4);  // fills the table more than once
  for (const bool early : {true, false}) {
    auto out = pdfobj::lzw_decode(lzw_encode(data, early), early);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, data) << early;
  }
  // The wrong EarlyChange setting garbles the data once wider codes begin.
  EXPECT_NE(*pdfobj::lzw_decode(lzw_encode(data, true), false), data);
}

TEST(FilterLzw, StopsAtDamageAndLimit) {
  const Bytes data = random_bytes(5000, 8, 3);
  Bytes encoded = lzw_encode(data, true);
  encoded.resize(encoded.size() / 2);
  auto partial = pdfobj::lzw_decode(encoded);
  ASSERT_TRUE(partial.has_value());
  EXPECT_TRUE(std::equal(partial->begin(), partial->end(), data.begin()));
  EXPECT_GT(partial->size(), 0u);
  EXPECT_FALSE(pdfobj::lzw_decode(lzw_encode(data, true), true, 100).has_value());
  // A code never defined ends the data.
  EXPECT_EQ(pdfobj::lzw_decode(Bytes{0x80, 0x10, 0xFF, 0xFF})->size(), 1u);
}

// --- ASCIIHex, ASCII85, RunLength --------------------------------------------

struct TextCase {
  std::string_view input;
  std::string_view output;  // "!" marks an expected failure
};

TEST(FilterAsciiHex, DecodesTable) {
  const TextCase cases[] = {
      {"48656C6C6F>", "Hello"}, {"48 65\n6c\t6C 6f", "Hello"},
      {"414>", "A@"},           {">", ""},
      {"41>42", "A"},           {"4G", "!"},
  };
  for (const auto& c : cases) {
    auto out = pdfobj::ascii_hex_decode(bytes_of(c.input));
    if (c.output == "!") {
      EXPECT_FALSE(out.has_value()) << c.input;
    } else {
      ASSERT_TRUE(out.has_value()) << c.input;
      EXPECT_EQ(text_of(*out), c.output) << c.input;
    }
  }
}

TEST(FilterAscii85, DecodesTable) {
  const TextCase cases[] = {
      {"87cURD]i,\"Ebo80~>", "Hello World!"},
      {"87cUR\nD]i,\"E bo80~>", "Hello World!"},
      {"z~>", "\0\0\0\0"sv},
      {"zz!!~>", "\0\0\0\0\0\0\0\0\0"sv},
      {"87cURD]i*~>", "Hello W"},  // partial last group
      {"8,~>", "H"},
      {"8~>", ""},
      {"87cURD]i,\"Ebo80", "Hello World!"},  // no end marker
      {"s8W-!~>", "\xFF\xFF\xFF\xFF"},
      {"s8W-\"~>", "!"},  // group above 2^32 - 1
      {"87c z~>", "!"},   // z inside a group
      {"87{~>", "!"},
  };
  for (const auto& c : cases) {
    auto out = pdfobj::ascii85_decode(bytes_of(c.input));
    if (c.output == "!") {
      EXPECT_FALSE(out.has_value()) << c.input;
    } else {
      ASSERT_TRUE(out.has_value()) << c.input;
      EXPECT_EQ(text_of(*out), c.output) << c.input;
    }
  }
}

TEST(FilterRunLength, DecodesTable) {
  const TextCase cases[] = {
      {"\x02"
       "abc"
       "\xFD"
       "x"
       "\x80"
       "ignored",
       "abcxxxx"},
      {"\x00"
       "a"
       "\xFF"
       "b"sv,
       "abb"},
      {"\x05"
       "ab",
       "ab"},        // literal run cut short
      {"\xFE", ""},  // repeat without its byte
      {"", ""},
  };
  for (const auto& c : cases) {
    auto out = pdfobj::run_length_decode(bytes_of(c.input));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(text_of(*out), c.output);
  }
  EXPECT_FALSE(pdfobj::run_length_decode(bytes_of("\x81z\x81z"), 200).has_value());
}

}  // namespace
