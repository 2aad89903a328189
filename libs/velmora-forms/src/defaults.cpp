// What a form says about the look of its text: default appearance strings,
// MK colours, the form's own defaults and the font objects of a pass.
#include <algorithm>
#include <cmath>

#include <pdfobj/reader.hpp>
#include <velmora_metrics/winansi.hpp>
#include <velmora_utf/utf.hpp>

#include "internal.hpp"
#include "velmora_forms/appearance.hpp"

namespace velmora_forms::appearance {

using pdfobj::Dictionary;
using pdfobj::Object;

namespace {

// Symbol and ZapfDingbats are left out: they have their own character sets and don't fit the
// WinAnsiEncoding that object_for gives these faces.
constexpr std::string_view kStandardFaces[] = {
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
};

bool all_finite_numbers(const std::vector<Object>& operands) {
  return std::ranges::all_of(operands, [](const Object& o) { return finite_number(o).has_value(); });
}

// The form dictionary where `location` says it is, for change.
Dictionary* form_for_change(pdfobj::Graph& doc, const FormLocation& location) {
  // For kind Object the location's id is the form itself; for kind Catalog it is the catalog, and
  // the form lies directly under its AcroForm key. Null in every case where no dictionary is
  // found, which callers take as nothing to do.
  if (location.kind == FormLocation::Kind::Nowhere) return nullptr;
  Object* holder = doc.find_mut(location.id);
  Dictionary* d = holder ? holder->if_dict() : nullptr;
  if (!d || location.kind == FormLocation::Kind::Object) return d;
  Object* inline_form = d->get("AcroForm");
  return inline_form ? inline_form->if_dict() : nullptr;
}

// Lets text_string reject a damaged string as a whole.
bool well_formed_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    velmora_utf::Decoded next = velmora_utf::decode_next(bytes);
    if (!next.well_formed) return false;
    bytes.remove_prefix(next.length);
  }
  return true;
}

// Every surrogate in a pair, high before low.
bool well_formed_utf16be(std::string_view bytes) {
  // Steps by code unit. A trailing single byte would be ignored, but text_string has already
  // padded the string to an even length.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const unsigned unit =
        (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
    // Pairs are skipped as a whole below, so a low surrogate met here has no high one before it.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate in the last unit has no partner left to read.
      if (i + 3 >= bytes.size()) return false;
      const unsigned low =
          (static_cast<unsigned char>(bytes[i + 2]) << 8) | static_cast<unsigned char>(bytes[i + 3]);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      // Together with the loop's own step this passes both halves: for D83D DE00 the next unit
      // read is the one after DE00.
      i += 2;
    }
  }
  return true;
}

}  // namespace

// The match is exact and case-sensitive: "Helvetica-Bold" is found, "helvetica" or a name with a
// subset prefix is not.
bool is_standard_face(std::string_view base_font) {
  return std::ranges::find(kStandardFaces, base_font) != std::end(kStandardFaces);
}

std::optional<double> finite_number(const Object& o) {
  auto n = o.number();
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

// Reads a DA as a small content stream in which later operators win. "/Helv 12 Tf 0 g" gives the
// font name Helv, size 12 and the single colour operation "0 g". Bytes that can't be decoded give
// the defaults.
DefaultAppearance parse_da(std::string_view bytes) {
  DefaultAppearance da;
  auto operations = pdfobj::decode_content(bytes);
  if (!operations) return da;
  for (Operation& op : *operations) {
    if (op.op == "Tf") {
      // A malformed Tf is passed over whole, so the font and size of an earlier good one stay
      // together.
      if (op.operands.size() != 2 || !op.operands[0].is_name()) continue;
      auto size = finite_number(op.operands[1]);
      if (!size) continue;
      da.font_name = op.operands[0].as_name();
      // A negative size becomes 0, the value for automatic size.
      da.font_size = *size > 0 ? *size : 0;
    } else if ((op.op == "g" || op.op == "rg" || op.op == "k") && all_finite_numbers(op.operands)) {
      // Replaces the list instead of adding to it, so only the last colour remains.
      da.colour_ops = {Operation(op.op, std::move(op.operands))};
    }
  }
  return da;
}

// The number of elements picks the colour space: 1 is grey, 3 is RGB, 4 is CMYK. An empty array,
// which in MK means transparent, gives none, as does any element that is not a finite number.
std::optional<Operation> colour_op(const pdfobj::Graph& doc, const Object& colour, bool stroke) {
  const auto* elements = doc.resolve(colour).if_array();
  if (!elements) return std::nullopt;
  std::vector<Object> operands;
  for (const Object& element : *elements) {
    auto n = finite_number(doc.resolve(element));
    if (!n) return std::nullopt;
    operands.emplace_back(static_cast<float>(*n));
  }
  switch (operands.size()) {
    case 1:
      return Operation(stroke ? "G" : "g", std::move(operands));
    case 3:
      return Operation(stroke ? "RG" : "rg", std::move(operands));
    case 4:
      return Operation(stroke ? "K" : "k", std::move(operands));
    default:
      return std::nullopt;
  }
}

std::optional<std::string> encode(std::string_view text) {
  std::string spaced(text);
  // WinAnsi has no printable tab, so a tab is shown as one space.
  std::ranges::replace(spaced, '\t', ' ');
  auto bytes = velmora_metrics::winansi_encode(spaced);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The first bytes decide the encoding: FE FF is UTF-16BE, EF BB BF is UTF-8, anything else
// PDFDocEncoding. An object that is no string, or a damaged Unicode string, gives empty text
// instead of text with replacement marks.
std::string text_string(const Object& o) {
  const auto* s = o.get_if<pdfobj::String>();
  if (!s) return {};
  std::string bytes = s->bytes;
  if (bytes.starts_with("\xFE\xFF")) {
    // An odd last byte is the high byte of a last code unit.
    if (bytes.size() % 2 == 1) bytes.push_back('\0');
    if (!well_formed_utf16be(std::string_view(bytes).substr(2))) return {};
  } else if (bytes.starts_with("\xEF\xBB\xBF")) {
    if (!well_formed_utf8(std::string_view(bytes).substr(3))) return {};
  }
  std::string text = pdfobj::decode_text_string(bytes);
  // Limited to PDFDocEncoding, because in a Unicode string U+FFFD may be a character that was
  // really stored.
  if (!bytes.starts_with("\xFE\xFF") && !bytes.starts_with("\xEF\xBB\xBF")) {
    // PDFDocEncoding's undefined bytes are no text (the decoder marks them U+FFFD).
    constexpr std::string_view kUndefined = "\xEF\xBF\xBD";
    // After an erase the rest of the text moves up to the same position, so the search goes on
    // from there and also catches neighbouring marks.
    for (std::size_t at = text.find(kUndefined); at != std::string::npos; at = text.find(kUndefined, at))
      text.erase(at, kUndefined.size());
  }
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  // Skips every byte order mark at the start, even several in a row; one further inside the text
  // stays.
  std::size_t start = 0;
  while (text.compare(start, kBom.size(), kBom) == 0) start += kBom.size();
  return text.substr(start);
}

// All or nothing: a wrong length or one element that is not a finite number gives none, so callers
// never see a partly filled list.
std::optional<std::vector<double>> numbers(const pdfobj::Graph& doc, const pdfobj::Array& elements,
                                           std::size_t count) {
  if (elements.size() != count) return std::nullopt;
  std::vector<double> values;
  values.reserve(count);
  for (const Object& element : elements) {
    auto n = finite_number(doc.resolve(element));
    if (!n) return std::nullopt;
    values.push_back(*n);
  }
  return values;
}

// Each missing or wrongly typed piece leaves its default and reading goes on where it can. A bad
// DA, for example, doesn't keep Q or the fonts from being read.
FormDefaults FormDefaults::read(const pdfobj::Graph& doc) {
  FormDefaults defaults;
  auto root = doc.trailer().get_ref("Root");
  if (!root) return defaults;
  auto catalog_object = doc.lookup(*root);
  const Dictionary* catalog = catalog_object ? (*catalog_object)->if_dict() : nullptr;
  if (!catalog) return defaults;
  const Object* entry = catalog->get("AcroForm");
  const Dictionary* form = nullptr;
  if (entry && entry->is_ref()) {
    // The location is set before the reference is known to lead to a dictionary; form_for_change
    // checks that again when it is used.
    defaults.location = {FormLocation::Kind::Object, entry->as_ref()};
    form = doc.resolve(*entry).if_dict();
  } else if (entry && entry->is_dict()) {
    // An inline form has no id of its own, so the catalog's id is kept and later changes go
    // through the catalog.
    defaults.location = {FormLocation::Kind::Catalog, *root};
    form = &entry->as_dict();
  }
  if (!form) return defaults;
  if (const Object* da = form->get("DA"); da && doc.resolve(*da).is_string())
    defaults.da = doc.resolve(*da).as_string().bytes;
  if (const Object* q = form->get("Q"); q && doc.resolve(*q).is_int())
    defaults.quadding = doc.resolve(*q).as_int();
  if (const Object* dr = form->get("DR")) {
    if (const Dictionary* resources = doc.resolve(*dr).if_dict()) {
      if (const Object* fonts = resources->get("Font")) {
        if (const Dictionary* font_dict = doc.resolve(*fonts).if_dict()) defaults.fonts = *font_dict;
      }
    }
  }
  return defaults;
}

void FormDefaults::request_reader_appearances(pdfobj::Graph& doc) const {
  if (Dictionary* form = form_for_change(doc, location)) form->set("NeedAppearances", Object(true));
}

bool FormDefaults::reader_appearances_requested(const pdfobj::Graph& doc) const {
  if (location.kind == FormLocation::Kind::Nowhere) return false;
  const Object* holder = doc.find(location.id);
  const Dictionary* form = holder ? doc.resolve(*holder).if_dict() : nullptr;
  // For an inline form the id led to the catalog, so one more step reaches the form.
  if (form && location.kind == FormLocation::Kind::Catalog) {
    const Object* inline_form = form->get("AcroForm");
    form = inline_form ? inline_form->if_dict() : nullptr;
  }
  const Object* need = form ? form->get("NeedAppearances") : nullptr;
  // A missing entry or one that is not a boolean counts as not requested.
  return need && doc.resolve(*need).is_bool() && doc.resolve(*need).as_bool();
}

void FormDefaults::withdraw_reader_appearances(pdfobj::Graph& doc) const {
  // Removing the key is enough, since reader_appearances_requested takes a missing one as false.
  if (Dictionary* form = form_for_change(doc, location)) form->remove("NeedAppearances");
}

// Returns true only if the form had an XFA entry. Without one the catalog is left untouched as
// well.
bool FormDefaults::withdraw_xfa(pdfobj::Graph& doc) const {
  Dictionary* form = form_for_change(doc, location);
  if (!form || !form->contains("XFA")) return false;
  form->remove("XFA");
  // NeedsRendering in the catalog belongs to XFA forms, so it goes along with the XFA entry.
  if (auto root = doc.trailer().get_ref("Root")) {
    Object* catalog = doc.find_mut(*root);
    if (catalog && catalog->is_dict()) catalog->as_dict().remove("NeedsRendering");
  }
  return true;
}

// An existing font is handed back as it is. A standard face gets one shared font object: found in
// the document if a suitable one exists, else added once. The ids in faces_ belong to the graph of
// the first call, so one FontObjects must serve only one graph.
Object FontObjects::object_for(const FieldFont& font, pdfobj::Graph& doc) {
  if (const auto* existing = std::get_if<ExistingFont>(&font)) return existing->object;
  const std::string& base_font = std::get<StandardFace>(font).base_font;
  // The scan over all objects runs once, at the first request for a standard face.
  if (!faces_) {
    faces_.emplace();
    for (const auto& [id, object] : doc) {
      const Dictionary* d = object.if_dict();
      // Exactly the four entries written below: Type, Subtype, BaseFont and Encoding. A font with
      // more, such as its own widths or a descriptor, might look different and is not reused.
      if (!d || d->size() != 4) continue;
      const std::string* face = d->get_name("BaseFont");
      if (!face || !is_standard_face(*face)) continue;
      const Object* type = d->get("Type");
      const Object* subtype = d->get("Subtype");
      const Object* encoding = d->get("Encoding");
      if (type && type->is_name("Font") && subtype && subtype->is_name("Type1") && encoding &&
          encoding->is_name("WinAnsiEncoding"))
        faces_->emplace(*face, id);
    }
  }
  if (auto found = faces_->find(base_font); found != faces_->end()) return Object(found->second);
  Dictionary dict;
  dict.append_new("Type", pdfobj::name("Font"));
  dict.append_new("Subtype", pdfobj::name("Type1"));
  dict.append_new("BaseFont", pdfobj::name(base_font));
  dict.append_new("Encoding", pdfobj::name("WinAnsiEncoding"));
  pdfobj::ObjectId id = doc.add(Object(std::move(dict)));
  // Recorded by hand because the scan won't run again; without it the next request for this face
  // would add a duplicate.
  faces_->emplace(base_font, id);
  return Object(id);
}

}  // namespace velmora_forms::appearance
