/*
 * Pins the exact text of engine errors, the quoting of names inside them, the names of form field
 * kinds and the JSON form of a page size. The tests build the values directly, so they need
 * neither an engine nor a document.
 */
#include <velmora_engine/error.hpp>

#include <gtest/gtest.h>

namespace velmora_engine {
namespace {

TEST(EngineError, DisplayAndDebugForms) {
  struct Case {
    EngineError error;
    const char* message;
    const char* debug;
  };
  // Each error is checked in the form shown to users and in its debug form. Page indexes start at
  // zero, so in a document of 3 pages index 3 is the first one out of range.
  const Case cases[] = {
      {EngineError::binding_failed("no library"), "failed to load the PDFium library: no library",
       R"(BindingFailed("no library"))"},
      {EngineError::open_failed("damaged"), "failed to open document: damaged", R"(OpenFailed("damaged"))"},
      {EngineError::unknown_handle(42), "unknown document handle 42", "UnknownHandle(42)"},
      {EngineError::page_out_of_range(3, 3), "page index 3 out of range (document has 3 pages)",
       "PageOutOfRange { index: 3, page_count: 3 }"},
      {EngineError::render_failed("no bitmap"), "render failed: no bitmap", R"(RenderFailed("no bitmap"))"},
      {EngineError::unknown_form_field("Name"), R"(no fillable form field named "Name")",
       R"(UnknownFormField("Name"))"},
      {EngineError::field_not_fillable("pick", FormFieldKind::ComboBox),
       R"(form field "pick" (type ComboBox) cannot be filled with a plain value)",
       R"(FieldNotFillable("pick", ComboBox))"},
      {EngineError::save_failed("disk full"), "save failed: disk full", R"(SaveFailed("disk full"))"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(EngineError, FieldNamesAreQuotedWithEscapes) {
  EXPECT_EQ(EngineError::unknown_form_field("say \"hi\"\nnow").message(),
            R"(no fillable form field named "say \"hi\"\nnow")");
  // The length of 9 is given because a string built from the literal alone would end at the NUL
  // and lose the "e".
  EXPECT_EQ(quoted_text(std::string("a\\b\tc\rd\0e", 9)), R"("a\\b\tc\rd\0e")");
  // Characters without a short escape are written as lower-case hex without padding: 0x07 becomes
  // 7 and U+200B becomes 200b. Printable letters such as "ö" stay as they are.
  EXPECT_EQ(quoted_text("bell\x07"), R"("bell\u{7}")");
  EXPECT_EQ(quoted_text("zero\u200Bwidth"), R"("zero\u{200b}width")");
  EXPECT_EQ(quoted_text("e\u0301"), R"("e\u{301}")");  // a combining mark would merge with the quote
  EXPECT_EQ(quoted_text("Größe ü"), "\"Größe ü\"");
  EXPECT_EQ(quoted_text("a\u00A0b"), R"("a\u{a0}b")");
}

// ComboBox is not listed here; its name is covered by the message of the field_not_fillable case
// above.
TEST(FormFieldKind, NamesAreTheVariantNames) {
  EXPECT_EQ(kind_name(FormFieldKind::Text), "Text");
  EXPECT_EQ(kind_name(FormFieldKind::Checkbox), "Checkbox");
  EXPECT_EQ(kind_name(FormFieldKind::RadioButton), "RadioButton");
  EXPECT_EQ(kind_name(FormFieldKind::ListBox), "ListBox");
  EXPECT_EQ(kind_name(FormFieldKind::PushButton), "PushButton");
  EXPECT_EQ(kind_name(FormFieldKind::Signature), "Signature");
  EXPECT_EQ(kind_name(FormFieldKind::Unknown), "Unknown");
}

TEST(PageSize, JsonHasWidthAndHeight) {
  const PageSize size{612, 792.5f};
  // A whole number keeps its ".0", so the width still reads as a float. 612 and 792.5 are exact in
  // binary, which allows the plain equality checks after the round trip.
  EXPECT_EQ(velmora_json::dump(velmora_json::to_json(size)), R"({"width":612.0,"height":792.5})");
  auto back = velmora_json::from_json<PageSize>(velmora_json::to_json(size));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 612.0f);
  EXPECT_EQ(back->height, 792.5f);
  auto missing = velmora_json::from_json<PageSize>(velmora_json::Json::parse(R"({"width":1})"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "missing field `height`");
}

}  // namespace
}  // namespace velmora_engine
