// Listing and filling interactive form fields, one widget at a time.

#include <fmt/format.h>

#include <chrono>
#include <set>

#include "open_document.hpp"
#include "pdfium_engine.hpp"

namespace velmora_engine {
namespace {

constexpr int kFlagReadOnly = 1;
constexpr int kFlagRichText = 0x2000000;  // bit position 26 of a text field's flags
// Text-field flags under which PDFium's form filler would alter or refuse a
// value (line breaks dropped, text cut to the box or spread over combs).
constexpr int kFlagMultiline = 0x1000;
constexpr int kFlagPassword = 0x2000;
constexpr int kFlagDoNotScroll = 0x800000;
constexpr int kFlagComb = 0x1000000;

FormFieldKind kind_of(int type) {
  switch (type) {
    case pdfium::kFieldTextField:
    case pdfium::kFieldXfaTextField:
      return FormFieldKind::Text;
    case pdfium::kFieldCheckBox:
    case pdfium::kFieldXfaCheckBox:
      return FormFieldKind::Checkbox;
    case pdfium::kFieldRadioButton:
      return FormFieldKind::RadioButton;
    case pdfium::kFieldComboBox:
    case pdfium::kFieldXfaComboBox:
      return FormFieldKind::ComboBox;
    case pdfium::kFieldListBox:
    case pdfium::kFieldXfaListBox:
      return FormFieldKind::ListBox;
    case pdfium::kFieldPushButton:
    case pdfium::kFieldXfaPushButton:
      return FormFieldKind::PushButton;
    case pdfium::kFieldSignature:
    case pdfium::kFieldXfaSignature:
      return FormFieldKind::Signature;
    default:
      return FormFieldKind::Unknown;
  }
}

std::string pdf_date_now() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  return fmt::format("D:{:04}{:02}{:02}{:02}{:02}{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count());
}

// Equal texts, counting CR LF, CR and LF as the same line break (the form
// filler stores line breaks as CR LF) and no value as the empty text.
bool same_text(const std::optional<std::string>& stored, std::string_view wanted) {
  auto lines = [](std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') {
        out.push_back('\n');
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      } else {
        out.push_back(text[i]);
      }
    }
    return out;
  };
  return lines(stored.value_or(std::string())) == lines(wanted);
}

std::string strip_leading_slashes(const std::string& text) {
  const auto first = text.find_first_not_of('/');
  return first == std::string::npos ? std::string() : text.substr(first);
}

struct Widget {
  std::uint32_t page_index;
  pdfium::Page page;
  pdfium::Annotation annot;
  FormFieldKind kind;
};

class FormAccess {
 public:
  FormAccess(const pdfium::PdfiumApi& api, OpenDocument& document) : api_(api), document_(document) {}

  // Visits every widget that PDFium knows as a form field, page by page and
  // in annotation order; stops early when `visit` answers an error.
  template <class Visit>
  Result<void> walk(Visit visit) {
    if (!document_.form()) return {};
    const std::uint32_t count = document_.page_count();
    for (std::uint32_t p = 0; p < count; ++p) {
      ScopedPage page(api_.FPDF_LoadPage(document_.doc(), static_cast<int>(p)), api_.FPDF_ClosePage);
      if (!page) continue;
      const int annots = api_.FPDFPage_GetAnnotCount(page.get());
      for (int i = 0; i < annots; ++i) {
        ScopedAnnotation annot(api_.FPDFPage_GetAnnot(page.get(), i), api_.FPDFPage_CloseAnnot);
        if (!annot) continue;
        const int subtype = api_.FPDFAnnot_GetSubtype(annot.get());
        if (subtype != pdfium::kAnnotWidget && subtype != pdfium::kAnnotXfaWidget) continue;
        const int type = api_.FPDFAnnot_GetFormFieldType(document_.form(), annot.get());
        if (type < 0) continue;
        if (auto done = visit(Widget{p, page.get(), annot.get(), kind_of(type)}); !done) return done;
      }
    }
    return {};
  }

  std::string name(pdfium::Annotation annot) {
    return read_wide_string([&](unsigned short* buffer, unsigned long length) {
             return api_.FPDFAnnot_GetFormFieldName(document_.form(), annot, buffer, length);
           })
        .value_or(std::string());
  }

  int flags(pdfium::Annotation annot) { return api_.FPDFAnnot_GetFormFieldFlags(document_.form(), annot); }

  // The field's value; an empty value counts as none.
  std::optional<std::string> field_value(pdfium::Annotation annot) {
    auto value = read_wide_string([&](unsigned short* buffer, unsigned long length) {
      return api_.FPDFAnnot_GetFormFieldValue(document_.form(), annot, buffer, length);
    });
    if (value && value->empty()) return std::nullopt;
    return value;
  }

  // A key of the widget's own dictionary holding a string, name or stream.
  std::optional<std::string> read_key(pdfium::Annotation annot, const char* key) {
    if (!api_.FPDFAnnot_HasKey(annot, key)) return std::nullopt;
    const int type = api_.FPDFAnnot_GetValueType(annot, key);
    if (type != pdfium::kObjectString && type != pdfium::kObjectName && type != pdfium::kObjectStream) {
      return std::nullopt;
    }
    return read_wide_string([&](unsigned short* buffer, unsigned long length) {
      return api_.FPDFAnnot_GetStringValue(annot, key, buffer, length);
    });
  }

  // Stores `value` as a text string under `key` of the widget's own
  // dictionary, stamping the widget's modification date first.
  Result<void> write_key(pdfium::Annotation annot, const char* key, std::string_view value,
                         std::string_view field) {
    if (auto stamped = set_string(annot, "M", pdf_date_now(), field); !stamped) return stamped;
    return set_string(annot, key, value, field);
  }

  // A text field whose widgets are its kids keeps its value in the parent
  // dictionary, which the C interface does not reach; PDFium's own form
  // filler stores it there (and redraws every widget of the field). For the
  // edit the field is made a plain multi-line one so the text goes in as given;
  // its flags are put back afterwards.
  Result<void> fill_through_form(const Widget& widget, std::string_view value, std::string_view field) {
    if (auto stamped = set_string(widget.annot, "M", pdf_date_now(), field); !stamped) return stamped;
    if (same_text(field_value(widget.annot), value)) return {};
    const pdfium::FormHandle form = document_.form();
    const int flags = api_.FPDFAnnot_GetFormFieldFlags(form, widget.annot);
    const int editable =
        (flags | kFlagMultiline) & ~(kFlagReadOnly | kFlagPassword | kFlagDoNotScroll | kFlagComb);
    const bool reflagged =
        editable != flags && api_.FPDFAnnot_SetFormFieldFlags(form, widget.annot, editable);
    document_.attach_page(widget.page, widget.page_index);
    const PageAttachment attachment{document_};
    const bool focused =
        api_.FORM_SetFocusedAnnot(form, widget.annot) && api_.FORM_SelectAllText(form, widget.page);
    if (focused) {
      const std::vector<unsigned short> text = utf::utf8_to_utf16z(value);
      api_.FORM_ReplaceSelection(form, widget.page, text.data());
    }
    api_.FORM_ForceToKillFocus(form);
    if (reflagged) api_.FPDFAnnot_SetFormFieldFlags(form, widget.annot, flags);
    if (!focused || !same_text(field_value(widget.annot), value)) {
      return std::unexpected(EngineError::render_failed(fmt::format(
          "PDFium did not take the value of form field {} (it may be longer than the field allows)",
          quoted_text(field))));
    }
    return {};
  }

  // The value of a check box or radio button: the V the widget carries itself
  // (the one filling writes), else the field value PDFium derives from the
  // states of the field's widgets.
  std::optional<std::string> button_value(pdfium::Annotation annot) {
    if (auto own = read_key(annot, "V")) return own;
    return field_value(annot);
  }

  bool is_checked(pdfium::Annotation annot) { return api_.FPDFAnnot_IsChecked(document_.form(), annot); }

  std::vector<FormFieldOption> options(pdfium::Annotation annot) {
    std::vector<FormFieldOption> out;
    const int count = api_.FPDFAnnot_GetOptionCount(document_.form(), annot);
    for (int i = 0; i < count; ++i) {
      FormFieldOption option;
      option.label = read_wide_string([&](unsigned short* buffer, unsigned long length) {
        return api_.FPDFAnnot_GetOptionLabel(document_.form(), annot, i, buffer, length);
      });
      if (option.label && option.label->empty()) option.label.reset();
      option.is_selected = api_.FPDFAnnot_IsOptionSelected(document_.form(), annot, i);
      out.push_back(std::move(option));
    }
    return out;
  }

  std::array<float, 4> rect(pdfium::Annotation annot) {
    pdfium::RectF r{};
    if (!api_.FPDFAnnot_GetRect(annot, &r)) return {0, 0, 0, 0};
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
            std::max(r.top, r.bottom)};
  }

  bool has_key(pdfium::Annotation annot, const char* key) { return api_.FPDFAnnot_HasKey(annot, key); }

 private:
  Result<void> set_string(pdfium::Annotation annot, const char* key, std::string_view value,
                          std::string_view field) {
    const std::vector<unsigned short> text = utf::utf8_to_utf16z(value);
    if (!api_.FPDFAnnot_SetStringValue(annot, key, text.data())) {
      return std::unexpected(EngineError::render_failed(
          fmt::format("PDFium refused to set {} of form field {}", key, quoted_text(field))));
    }
    return {};
  }

  // Detaches the walk's page from the form-fill environment before it closes.
  struct PageAttachment {
    OpenDocument& document;
    ~PageAttachment() { document.detach_page(); }
  };

  const pdfium::PdfiumApi& api_;
  OpenDocument& document_;
};

FormField describe(FormAccess& form, const Widget& widget) {
  FormField field;
  field.page_index = widget.page_index;
  field.kind = widget.kind;
  field.rect = form.rect(widget.annot);
  field.name = form.name(widget.annot);
  const int flags = form.flags(widget.annot);
  field.is_read_only = (flags & kFlagReadOnly) != 0;
  switch (widget.kind) {
    case FormFieldKind::Text:
      field.value =
          (flags & kFlagRichText) ? form.read_key(widget.annot, "RV") : form.field_value(widget.annot);
      break;
    case FormFieldKind::Checkbox: {
      const std::optional<std::string> state = form.read_key(widget.annot, "AS");
      if (state) {
        const std::string bare = strip_leading_slashes(*state);
        field.is_checked = !bare.empty() && bare != "Off";
      } else {
        field.is_checked = form.is_checked(widget.annot) || form.button_value(widget.annot) == "Yes";
      }
      field.value = state ? *state : std::string("Yes");
      break;
    }
    case FormFieldKind::RadioButton: {
      // A widget in its Off state is never the chosen one, even where the
      // field's value reads Off too (as in a group nothing is chosen in).
      const std::optional<std::string> state = form.read_key(widget.annot, "AS");
      const bool off =
          !state || strip_leading_slashes(*state).empty() || strip_leading_slashes(*state) == "Off";
      field.is_checked = form.is_checked(widget.annot) || (!off && form.button_value(widget.annot) == state);
      field.value = state;
      break;
    }
    case FormFieldKind::ComboBox:
    case FormFieldKind::ListBox:
      field.options = form.options(widget.annot);
      for (const FormFieldOption& option : field.options) {
        if (option.is_selected) {
          field.value = option.label;
          break;
        }
      }
      break;
    default:
      break;
  }
  return field;
}

bool is_fillable(FormFieldKind kind) {
  return kind == FormFieldKind::Text || kind == FormFieldKind::Checkbox || kind == FormFieldKind::RadioButton;
}

}  // namespace

Result<std::vector<FormField>> PdfiumEngine::list_form_fields(DocHandle handle) {
  std::lock_guard lock(documents_mutex_);
  auto document = find(handle);
  if (!document) return std::unexpected(std::move(document.error()));
  FormAccess form(api_, **document);
  std::vector<FormField> fields;
  (void)form.walk([&](const Widget& widget) -> Result<void> {
    fields.push_back(describe(form, widget));
    return {};
  });
  return fields;
}

Result<void> PdfiumEngine::fill_form_fields(DocHandle handle,
                                            const std::map<std::string, std::string>& values) {
  std::lock_guard lock(documents_mutex_);
  auto document = find(handle);
  if (!document) return std::unexpected(std::move(document.error()));
  if (values.empty()) return {};
  // PDFium takes values as NUL-terminated text: a NUL would silently end the
  // value there, so a value holding one is refused whole.
  for (const auto& [name, value] : values) {
    if (value.find('\0') != std::string::npos) {
      return std::unexpected(EngineError::render_failed(
          fmt::format("the value for form field {} holds a NUL character, which a form field cannot keep",
                      quoted_text(name))));
    }
  }
  FormAccess form(api_, **document);
  (*document)->mark_changed();

  // First walk: every requested name must belong to fillable widgets only.
  std::set<std::string> fillable;
  auto checked = form.walk([&](const Widget& widget) -> Result<void> {
    std::string name = form.name(widget.annot);
    if (!values.contains(name)) return {};
    if (!is_fillable(widget.kind)) return std::unexpected(EngineError::field_not_fillable(name, widget.kind));
    fillable.insert(std::move(name));
    return {};
  });
  if (!checked) return checked;
  for (const auto& [name, value] : values) {
    if (!fillable.contains(name)) return std::unexpected(EngineError::unknown_form_field(name));
  }

  // Second walk: write each widget of each requested field.
  return form.walk([&](const Widget& widget) -> Result<void> {
    const std::string name = form.name(widget.annot);
    auto found = values.find(name);
    if (found == values.end()) return {};
    const std::string& value = found->second;
    switch (widget.kind) {
      case FormFieldKind::Text:
        if (!form.has_key(widget.annot, "T")) return form.fill_through_form(widget, value, name);
        return form.write_key(widget.annot, (form.flags(widget.annot) & kFlagRichText) ? "RV" : "V", value,
                              name);
      case FormFieldKind::Checkbox: {
        const bool on = value == "1" || value == "on" || value == "Yes" || value == "true";
        if (form.read_key(widget.annot, "AS")) {
          if (auto written = form.write_key(widget.annot, "AS", on ? "/Yes" : "/Off", name); !written)
            return written;
          return form.write_key(widget.annot, "V", on ? "/Yes" : "/Off", name);
        }
        return form.write_key(widget.annot, "V", on ? "Yes" : "Off", name);
      }
      case FormFieldKind::RadioButton: {
        const std::optional<std::string> state = form.read_key(widget.annot, "AS");
        if (state && *state == value) return form.write_key(widget.annot, "V", *state, name);
        return {};
      }
      default:
        return {};
    }
  });
}

}  // namespace velmora_engine
