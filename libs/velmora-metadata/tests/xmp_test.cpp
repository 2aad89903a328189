// Reading and rewriting XMP packets: the seven properties change, every other
// byte of the packet stays as it was.

#include <gtest/gtest.h>

#include <velmora_metadata/xmp.hpp>

#include <string>

namespace {

using velmora_metadata::xmp::Found;
using velmora_metadata::xmp::Values;

// The order dc, pdf, xmp and the single blanks match what sync writes on a description it adds.
// Expected packets are compared byte for byte, so this text and the writer must change together.
constexpr std::string_view kNamespaces =
    R"(xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:pdf="http://ns.adobe.com/pdf/1.3/" )"
    R"(xmlns:xmp="http://ns.adobe.com/xap/1.0/")";

// The usual wrapper: processing instructions, a comment and padding around
// rdf:RDF; `added` stands right before the rdf:RDF end tag.
std::string packet(std::string_view descriptions, std::string_view added = "") {
  // Tests build both the input and the expected output with this function, so the wrapper, the
  // comment and the padding must come through unchanged. `added` follows the line's indentation
  // directly, because sync inserts its description right before the end tag without any white
  // space of its own.
  return std::string(
             "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
             "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
             " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n  ") +
         std::string(descriptions) + "\n " + std::string(added) +
         "</rdf:RDF>\n<!-- kept -->\n</x:xmpmeta>\n                                \n<?xpacket end=\"w\"?>";
}

std::string description(std::string_view body, std::string_view attributes = "") {
  std::string out = "<rdf:Description rdf:about=\"\" " + std::string(kNamespaces);
  // Extra attributes come after the namespace declarations, so they can use the three prefixes.
  if (!attributes.empty()) out += " " + std::string(attributes);
  return out + ">" + std::string(body) + "</rdf:Description>";
}

// The form sync gives a title or description: one x-default item in an rdf:Alt. The text goes in
// as it is, so callers pass it already escaped.
std::string alt(std::string_view name, std::string_view text) {
  return "<" + std::string(name) + "><rdf:Alt><rdf:li xml:lang=\"x-default\">" + std::string(text) +
         "</rdf:li></rdf:Alt></" + std::string(name) + ">";
}

// The fixed date comes first and goes into both xmp:ModifyDate and xmp:MetadataDate. An author,
// subject or keywords that a test leaves out are nullopt, which sync treats like a blank text.
Values values(std::optional<std::string> title, std::optional<std::string> author = {},
              std::optional<std::string> subject = {}, std::optional<std::string> keywords = {}) {
  return Values{"2024-05-06T07:08:09Z", std::move(title), std::move(author), std::move(subject),
                std::move(keywords)};
}

// The order in which sync appends the two dates when the packet has neither.
const std::string kDates =
    "<xmp:ModifyDate>2024-05-06T07:08:09Z</xmp:ModifyDate>"
    "<xmp:MetadataDate>2024-05-06T07:08:09Z</xmp:MetadataDate>";

TEST(XmpRead, FindsPropertiesWhereverAndHoweverTheyAreWritten) {
  struct Case {
    std::string name;
    std::string packet;
    // Fields that a case does not name must come back empty, so each case also checks that nothing
    // else was found.
    Found expected;
  };
  // Items are trimmed, blank ones are skipped and the rest are joined, so "a", " " and "b" give
  // "a, b". In the case with a fault the title is complete before the mismatched end tag and is
  // kept, while the unfinished author is dropped. The entity declaration stands before the first
  // element, so nothing is read at all.
  const std::vector<Case> cases = {
      {"alt items are joined",
       packet(description("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Hello</rdf:li>\n"
                          "<rdf:li xml:lang=\"fr\"> Bonjour </rdf:li></rdf:Alt></dc:title>")),
       {.title = "Hello, Bonjour"}},
      {"pdf:Keywords wins after dc:subject",
       packet(description("<dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Bag></dc:subject>"
                          "<pdf:Keywords>c</pdf:Keywords>")),
       {.keywords = "c"}},
      {"pdf:Keywords wins before dc:subject",
       packet(
           description("<pdf:Keywords>c</pdf:Keywords>"
                       "<dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Bag></dc:subject>")),
       {.keywords = "c"}},
      {"dc:subject alone gives the keywords",
       packet(description("<dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li> </rdf:li><rdf:li>b</rdf:li>"
                          "</rdf:Bag></dc:subject>")),
       {.keywords = "a, b"}},
      {"a self-closing property is no value", packet(description("<dc:title/>")), {}},
      {"attributes of the description count, references resolved",
       packet(description("", "pdf:Keywords=\"x &amp; y\" pdf:Producer=\"P\"")),
       {.keywords = "x & y"}},
      {"any prefix, references and character references",
       "<r:RDF xmlns:r=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><r:Description>"
       "<d:creator xmlns:d=\"http://purl.org/dc/elements/1.1/\"><r:Seq><r:li>Smith &amp; &#74;ones</r:li>"
       "</r:Seq></d:creator></r:Description></r:RDF>",
       {.author = "Smith & Jones"}},
      {"CDATA adds nothing",
       packet(description("<dc:description><rdf:Alt><rdf:li><![CDATA[hidden]]>shown</rdf:li></rdf:Alt>"
                          "</dc:description>")),
       {.subject = "shown"}},
      {"properties outside a description are ignored",
       packet("<dc:title xmlns:dc=\"http://purl.org/dc/elements/1.1/\">Loose</dc:title>" +
              description(alt("dc:title", "Inside"))),
       {.title = "Inside"}},
      {"a fault keeps what came before it",
       packet(description(alt("dc:title", "Kept") + "<dc:creator><rdf:Seq><rdf:li>Lost</rdf:Seq>")),
       {.title = "Kept"}},
      {"an entity declaration ends the reading",
       "<!DOCTYPE x [<!ENTITY e \"Evil\">]>" + packet(description(alt("dc:title", "&e;"))),
       {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velmora_metadata::xmp::read(c.packet), c.expected) << c.name;
  }
}

TEST(XmpSync, ReplacesPropertiesInPlaceKeepingEveryOtherByte) {
  // The blanks and the line break inside these tags, and the reference in the text, would be lost
  // if the packet were parsed and written out anew instead of copied.
  const std::string untouched = "<xmp:CreatorTool  >Tool &amp; co</xmp:CreatorTool\n>";
  // The dates cover both forms of a property element: one with content, which is skipped up to its
  // end tag, and a self-closing one, which is replaced at once.
  const std::string input = packet(description(
      "\n   " + alt("dc:title", "Old") + "\n   " + untouched +
      "\n   <dc:creator><rdf:Seq><rdf:li>Someone</rdf:li></rdf:Seq></dc:creator><xmp:ModifyDate>2001"
      "</xmp:ModifyDate><xmp:MetadataDate/>\n  "));
  // The blank author removes dc:creator but leaves the white space before it. Subject and keywords
  // have no element in the input, so they end up in the added description.
  auto out = velmora_metadata::xmp::sync(input, values("Report", " ", "Sub", "a, b, , c"));
  ASSERT_TRUE(out.has_value());
  // The two keyword properties differ on purpose: pdf:Keywords holds the text as given, with its
  // empty item, while dc:subject holds the split list a, b, c.
  const std::string expected = packet(
      description("\n   " + alt("dc:title", "Report") + "\n   " + untouched +
                  "\n   <xmp:ModifyDate>2024-05-06T07:08:09Z</xmp:ModifyDate>"
                  "<xmp:MetadataDate>2024-05-06T07:08:09Z</xmp:MetadataDate>\n  "),
      "<rdf:Description rdf:about=\"\" " + std::string(kNamespaces) + ">" + alt("dc:description", "Sub") +
          "<pdf:Keywords>a, b, , c</pdf:Keywords>"
          "<dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li><rdf:li>c</rdf:li></rdf:Bag></dc:subject>"
          "</rdf:Description>");
  EXPECT_EQ(*out, expected);
}

TEST(XmpSync, AddsMissingPropertiesInOneNewDescription) {
  // This description binds only xmp, so the added one has to declare dc and pdf itself. The single
  // quotes show that an existing tag keeps its own quoting.
  const std::string input = packet(
      "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>"
      "<xmp:CreateDate>2020-01-01</xmp:CreateDate></rdf:Description>");
  auto out = velmora_metadata::xmp::sync(input, values("T", "Smith & Jones", "S", "k"));
  ASSERT_TRUE(out.has_value());
  // The missing properties go into one description in a fixed order, and the dates come last.
  const std::string added =
      "<rdf:Description rdf:about=\"\" " + std::string(kNamespaces) + ">" + alt("dc:title", "T") +
      "<dc:creator><rdf:Seq><rdf:li>Smith &amp; Jones</rdf:li></rdf:Seq></dc:creator>" +
      alt("dc:description", "S") +
      "<pdf:Keywords>k</pdf:Keywords><dc:subject><rdf:Bag><rdf:li>k</rdf:li></rdf:Bag></dc:subject>" +
      kDates + "</rdf:Description>";
  EXPECT_EQ(*out, packet("<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>"
                         "<xmp:CreateDate>2020-01-01</xmp:CreateDate></rdf:Description>",
                         added));
  // Reading the result back turns &amp; into a plain ampersand again, so escaping and reading
  // cancel out.
  EXPECT_EQ(velmora_metadata::xmp::read(*out),
            (Found{.title = "T", .author = "Smith & Jones", .subject = "S", .keywords = "k"}));
}

TEST(XmpSync, RewritesPropertyAttributesOfTheDescriptionTag) {
  // The synced properties stand here as attributes of a self-closing tag, each on its own line, so
  // the white space in front of them is tested too.
  const std::string input = packet(
      "<rdf:Description rdf:about=\"uuid:1\"\n    xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n"
      "    xmlns:xmp='http://ns.adobe.com/xap/1.0/'\n    pdf:Keywords='old'\n    pdf:Producer='P &amp; Q'\n"
      "    xmp:ModifyDate=\"1999\"/>");
  // Only the title is given, so pdf:Keywords must disappear, together with the line break and
  // indentation before it.
  auto out = velmora_metadata::xmp::sync(input, values("A title with \"quotes\" & <tags>"));
  ASSERT_TRUE(out.has_value());
  // xmp:ModifyDate keeps its place and its name but gets a new value. pdf:Producer is not synced
  // and keeps its single quotes and its reference. The title and xmp:MetadataDate were not in the
  // tag, so they move into a new description, which repeats rdf:about="uuid:1" so that both
  // describe the same resource.
  EXPECT_EQ(*out,
            packet("<rdf:Description rdf:about=\"uuid:1\"\n    xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n"
                   "    xmlns:xmp='http://ns.adobe.com/xap/1.0/'\n    pdf:Producer='P &amp; Q'\n"
                   "    xmp:ModifyDate=\"2024-05-06T07:08:09Z\"/>",
                   "<rdf:Description rdf:about=\"uuid:1\" " + std::string(kNamespaces) + ">" +
                       alt("dc:title", "A title with &quot;quotes&quot; &amp; &lt;tags&gt;") +
                       "<xmp:MetadataDate>2024-05-06T07:08:09Z</xmp:MetadataDate></rdf:Description>"));
}

TEST(XmpSync, KeepsThePropertysOwnPrefixAndDeclarations) {
  // The prefix d is bound only on the property's own tag. If the rewrite dropped that declaration,
  // d:title would have an unbound prefix and the result would no longer read back.
  const std::string input = packet(
      "<rdf:Description rdf:about=''><d:title xmlns:d='http://purl.org/dc/elements/1.1/'>"
      "<rdf:Alt><rdf:li xml:lang='x-default'>Old</rdf:li></rdf:Alt></d:title></rdf:Description>");
  auto out = velmora_metadata::xmp::sync(input, values("New"));
  ASSERT_TRUE(out.has_value());
  EXPECT_NE(out->find("<d:title xmlns:d='http://purl.org/dc/elements/1.1/'><rdf:Alt><rdf:li "
                      "xml:lang=\"x-default\">New</rdf:li></rdf:Alt></d:title>"),
            std::string::npos)
      << *out;
  EXPECT_EQ(velmora_metadata::xmp::read(*out).title, "New");
}

TEST(XmpSync, BlankValuesRemoveTheirElements) {
  const std::string input = packet(
      description(alt("dc:title", "T") + "<dc:creator><rdf:Seq><rdf:li>A</rdf:li></rdf:Seq></dc:creator>" +
                  alt("dc:description", "S") + "<pdf:Keywords>k</pdf:Keywords>" +
                  "<dc:subject><rdf:Bag><rdf:li>k</rdf:li></rdf:Bag></dc:subject>"));
  // Four kinds of blank: an empty text, blanks, no value and a tab. Each one removes its property,
  // and the blank keywords remove both pdf:Keywords and dc:subject.
  auto out = velmora_metadata::xmp::sync(input, values("", "  ", std::nullopt, "\t"));
  ASSERT_TRUE(out.has_value());
  // The emptied description stays in place with its declarations. The dates are still written, so
  // a new description appears even when nothing else has a value.
  EXPECT_EQ(*out, packet(description(""), "<rdf:Description rdf:about=\"\" " + std::string(kNamespaces) +
                                              ">" + kDates + "</rdf:Description>"));
  EXPECT_EQ(velmora_metadata::xmp::read(*out), Found{});
}

TEST(XmpSync, RefusesPacketsItCannotRewriteSafely) {
  const std::string good = packet(description(alt("dc:title", "T")));
  // The cut after rdf:RDF adds 10, the length of that end tag, so the place for new properties was
  // reached but x:xmpmeta is never closed. The empty rdf:RDF is well-formed, yet it has no end tag
  // before which a description could go.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"no rdf:RDF end tag",
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf="
       "\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
           description(alt("dc:title", "T")) + "</x:xmpmeta>"},
      {"cut off in the middle", good.substr(0, good.size() / 2)},
      {"cut off after rdf:RDF", good.substr(0, good.find("</rdf:RDF>") + 10)},
      {"an entity declaration", "<!DOCTYPE x [<!ENTITY e \"Evil\">]>" + good},
      {"an empty rdf:RDF", "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>"},
  };
  for (const auto& [name, input] : cases) {
    EXPECT_EQ(velmora_metadata::xmp::sync(input, values("New")), std::nullopt) << name;
  }
  // A character XML cannot carry would make the packet unreadable.
  EXPECT_EQ(velmora_metadata::xmp::sync(good, values("bell\x07")), std::nullopt);
  // The same packet with an ordinary title is accepted, so the refusals above come from the damage
  // or the control character and not from the packet itself.
  EXPECT_TRUE(velmora_metadata::xmp::sync(good, values("New")).has_value());
}

TEST(XmpKeywords, SplitAtCommasOnly) {
  using velmora_metadata::xmp::split_keywords;
  // Items are trimmed and empty ones dropped, so the double comma adds nothing.
  EXPECT_EQ(split_keywords(" a ,b,, c "), (std::vector<std::string>{"a", "b", "c"}));
  // Semicolons and line breaks belong to the item, which leaves a single keyword here.
  EXPECT_EQ(split_keywords("x; y\nz"), (std::vector<std::string>{"x; y\nz"}));
  // Separators alone give an empty list, not a list with an empty text in it.
  EXPECT_TRUE(split_keywords(" , ,").empty());
}

}  // namespace
