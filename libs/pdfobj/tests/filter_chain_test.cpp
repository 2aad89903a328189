// decode_stream: Filter chains, DecodeParms and the stop at image filters.
#include <gtest/gtest.h>

#include <pdfobj/filters.hpp>
#include <velmora_testing/testing.hpp>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using pdfobj::Array;
using pdfobj::Dictionary;
using pdfobj::name;
using pdfobj::Object;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Each byte becomes two digits, high half first: 0x2F gives "2F". The closing ">" is the end
// marker of ASCIIHexDecode, so the result can be used directly as the data of a hex-filtered
// stream.
std::string hex_of(const Bytes& b) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (auto c : b) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + ">";
}

// The entries are taken by value, so each object can be moved into the dictionary instead of
// copied.
Dictionary dict(std::vector<std::pair<std::string, Object>> entries) {
  Dictionary d;
  for (auto& [k, v] : entries) d.set(k, std::move(v));
  return d;
}

// A missing Filter entry and an empty Filter array mean the same thing: there are no steps to run
// and the input comes back unchanged.
TEST(FilterChain, NoFilterReturnsTheRawBytes) {
  EXPECT_EQ(text_of(*pdfobj::decode_stream(Dictionary{}, bytes_of("abc"))), "abc");
  EXPECT_EQ(text_of(*pdfobj::decode_stream(dict({{"Filter", Object(Array{})}}), bytes_of("abc"))), "abc");
}

TEST(FilterChain, AppliesEachFilterInOrderWithItsParms) {
  // Rows of an xref stream: PNG Up predictor, 4 columns, behind hex and Flate.
  const Bytes rows{2, 1, 0, 0, 10, 2, 0, 0, 0, 5, 2, 1, 2, 3, 4};
  // Up adds to each byte the one above it in the decoded row before, with zeros above the first
  // row. The leading 2 of each five-byte row is its type and is dropped. Last column: 10, then 10
  // + 5 = 15, then 15 + 4 = 19.
  const Bytes expected{1, 0, 0, 10, 1, 0, 0, 15, 2, 2, 3, 19};
  // Encoding runs in the reverse order of the Filter array: Flate is applied first and hex last,
  // because decoding undoes the hex first.
  const Bytes packed = bytes_of(hex_of(pdfobj::flate_encode(rows)));
  Dictionary parms = dict({{"Predictor", Object(12)}, {"Columns", Object(4)}});
  // Filter and DecodeParms are matched by position. The null object holds the place of AHx, which
  // takes no parameters, so that the predictor settings land on Fl.
  const Dictionary d = dict({{"Filter", Object(Array{name("AHx"), name("Fl")})},
                             {"DecodeParms", Object(Array{Object(), Object(parms)})}});
  EXPECT_EQ(*pdfobj::decode_stream(d, packed), expected);

  // A single filter with a single DecodeParms dictionary, full names.
  const Dictionary single = dict({{"Filter", name("FlateDecode")}, {"DecodeParms", Object(parms)}});
  EXPECT_EQ(*pdfobj::decode_stream(single, pdfobj::flate_encode(rows)), expected);

  // ASCII85 over RunLength.
  const Dictionary a85 = dict({{"Filter", Object(Array{name("A85"), name("RL")})}});
  // The five characters decode to the bytes 0, 97, 253, 98. RunLength reads 0 as "copy one byte",
  // giving "a", and 253 as "repeat the next byte 257 - 253 = 4 times", giving "bbbb".
  EXPECT_EQ(text_of(*pdfobj::decode_stream(a85, bytes_of("!+Gh8~>"))), "abbbb");
}

TEST(FilterChain, ImageFiltersEndTheChainAndCryptPassesThrough) {
  const Dictionary jpeg = dict({{"Filter", Object(Array{name("ASCIIHexDecode"), name("DCTDecode")})}});
  // Only the hex step runs. The bytes come back still DCT-encoded, and has_image_filter is how a
  // caller can tell that the result is not fully decoded.
  EXPECT_EQ(text_of(*pdfobj::decode_stream(jpeg, bytes_of("FFD8FF>"))), "\xFF\xD8\xFF");
  EXPECT_TRUE(pdfobj::has_image_filter(jpeg));
  // CCF and DCT are the short names, which must be recognised like the long ones. With the image
  // filter first in the chain, no step runs and the input comes back as it was.
  for (const char* image : {"JPXDecode", "CCITTFaxDecode", "CCF", "JBIG2Decode", "DCT"}) {
    const Dictionary d = dict({{"Filter", name(image)}});
    EXPECT_EQ(text_of(*pdfobj::decode_stream(d, bytes_of("raw"))), "raw") << image;
    EXPECT_TRUE(pdfobj::has_image_filter(d)) << image;
  }
  const Dictionary crypt =
      dict({{"Filter", Object(Array{name("Crypt"), name("AHx")})},
            {"DecodeParms", Object(Array{Object(dict({{"Name", name("Identity")}})), Object()})}});
  // Crypt hands its input on, so AHx still runs: 68 is "h" and 69 is "i". The data carries no ">"
  // here, and the end of input closes the hex just as well.
  EXPECT_EQ(text_of(*pdfobj::decode_stream(crypt, bytes_of("6869"))), "hi");
  EXPECT_FALSE(pdfobj::has_image_filter(crypt));
}

TEST(FilterChain, ReportsWhatItCannotDecode) {
  struct Case {
    Object filter;
    const char* text;
  };
  // The text is a part of the expected message, which tells the causes apart, since they share one
  // error kind. The forty AHx names are each valid alone; only their number is refused.
  const Case cases[] = {
      {name("JBIG3Decode"), "unsupported filter /JBIG3Decode"},
      {Object(7), "neither a name nor an array"},
      {Object(Array{name("AHx"), Object(3)}), "other than a name"},
      {Object(pdfobj::ObjectId{5, 0}), "neither a name nor an array"},  // no graph to follow it
      {Object(Array(40, name("AHx"))), "too many filters"},
  };
  for (const auto& c : cases) {
    // "41>" is valid hex, so a failure in the first step cannot be blamed on the data.
    auto out = pdfobj::decode_stream(dict({{"Filter", c.filter}}), bytes_of("41>"));
    ASSERT_FALSE(out.has_value()) << c.text;
    EXPECT_EQ(out.error().kind, pdfobj::ErrorKind::Filter);
    EXPECT_NE(out.error().message().find(c.text), std::string::npos) << out.error().message();
  }
  // Bad data inside a known filter, and a bad predictor.
  EXPECT_FALSE(pdfobj::decode_stream(dict({{"Filter", name("AHx")}}), bytes_of("zz")).has_value());
  // The Flate data is sound, so the failure has to come from the parameters: zero colour
  // components leave the predictor no row to work with.
  const Dictionary bad_parms =
      dict({{"Filter", name("Fl")},
            {"DecodeParms", Object(dict({{"Predictor", Object(12)}, {"Colors", Object(0)}}))}});
  EXPECT_FALSE(pdfobj::decode_stream(bad_parms, pdfobj::flate_encode(bytes_of("abc"))).has_value());
}

TEST(FilterChain, LimitAppliesToEveryStep) {
  const Bytes big(100000, 'a');
  const Dictionary d = dict({{"Filter", name("Fl")}});
  const Bytes packed = pdfobj::flate_encode(big);
  // The limit is about the decoded size. The packed bytes are far fewer than 100000, so checking
  // the input alone would not catch this.
  auto out = pdfobj::decode_stream(d, packed, 1000);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().kind, pdfobj::ErrorKind::Limit);
  // The limit is inclusive: output of exactly that many bytes still passes.
  EXPECT_EQ(pdfobj::decode_stream(d, packed, big.size())->size(), big.size());
}

TEST(FilterChain, FollowsReferencesThroughTheGraph) {
  pdfobj::Graph graph;
  const auto filter_id = graph.add(Object(Array{name("LZWDecode")}));
  const auto parms_id = graph.add(Object(dict({{"EarlyChange", Object(0)}})));
  const Dictionary d =
      dict({{"Filter", Object(filter_id)}, {"DecodeParms", Object(Array{Object(parms_id)})}});
  // "AB" as 9-bit codes: clear, 65, 66, end.
  const Bytes lzw{0x80, 0x10, 0x48, 0x50, 0x10};
  // The limit is spelled out only because the graph comes after it in the argument list. Without
  // the graph, a Filter that is a reference is refused, as the test of undecodable filters shows.
  auto out = pdfobj::decode_stream(d, lzw, pdfobj::kDefaultDecodeLimit, &graph);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(text_of(*out), "AB");
}

// qpdf, an independent reader, must decode the same chains to the same bytes.
TEST(FilterChain, AgreesWithQpdf) {
  // A missing qpdf fails the test instead of skipping it.
  ASSERT_TRUE(velmora_testing::installed({"qpdf"}));
  Bytes rows;
  for (int r = 0; r < 50; ++r) {
    // The types 0 to 4 are None, Sub, Up, Average and Paeth, so fifty rows use each of them ten
    // times. The row bytes are arbitrary, since either reader can undo a predictor on whatever
    // values it finds.
    rows.push_back(static_cast<std::uint8_t>(r % 5));  // PNG row type
    // Six bytes make a row: 3 colours times 2 columns at the default 8 bits. Sums above 255 wrap,
    // as the last rows do.
    for (int c = 0; c < 6; ++c) rows.push_back(static_cast<std::uint8_t>(r * 7 + c * 13));
  }
  const std::string encoded = hex_of(pdfobj::flate_encode(rows));
  const std::string entries =
      "/Filter [/ASCIIHexDecode /FlateDecode] /DecodeParms [null << /Predictor 15 /Colors 3 /Columns 2 >>]";
  velmora_testing::PdfBuilder b;
  // The catalog's number is reserved first and its body set later, once the number of the page
  // tree is known.
  const int catalog = b.reserve();
  const int pages = b.add("<< /Type /Pages /Kids [] /Count 0 >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  const int stream = b.add_stream(entries, encoded);
  b.set_root(catalog);
  velmora_testing::TempDir dir;
  velmora_testing::write_file(dir / "chain.pdf", b.build());
  auto qpdf = velmora_testing::run_program({"qpdf", "--show-object=" + std::to_string(stream),
                                            "--filtered-stream-data", (dir / "chain.pdf").string()});
  ASSERT_EQ(qpdf.exit_code, 0) << qpdf.err;

  // This dictionary must say the same as the entries text above; a change to one needs the same
  // change in the other, or the two readers decode different chains.
  Dictionary d;
  d.set("Filter", Object(Array{name("ASCIIHexDecode"), name("FlateDecode")}));
  d.set("DecodeParms",
        Object(
            Array{Object(),
                  Object(dict({{"Predictor", Object(15)}, {"Colors", Object(3)}, {"Columns", Object(2)}}))}));
  auto ours = pdfobj::decode_stream(d, bytes_of(encoded));
  ASSERT_TRUE(ours.has_value());
  EXPECT_EQ(text_of(*ours), qpdf.out);
}

}  // namespace
