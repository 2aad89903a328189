// Values of choice fields and states of check boxes and radio buttons.
#include <algorithm>
#include <map>
#include <set>

#include <velmora_doc/page_tree.hpp>

#include "velmora_forms/appearance.hpp"

#include "internal.hpp"
#include "velmora_forms/fields.hpp"
#include "velmora_forms/values.hpp"

namespace velmora_forms {

using pdfobj::Dictionary;
using pdfobj::Object;
using pdfobj::ObjectId;

namespace choice {

namespace {

// A checked change waiting to be written. It holds an id and not a pointer, and select_choices
// looks the object up again when writing.
struct Prepared {
  ObjectId field;
  Object value;
  std::optional<std::int64_t> index;  // none: I is removed
};

// Full name to field object of every choice widget, the first field kept.
std::map<std::string, ObjectId> choice_fields(const pdfobj::Graph& doc) {
  std::map<std::string, ObjectId> fields;
  for (ObjectId id : widget_ids(doc)) {
    const Dictionary& widget = doc.find(id)->as_dict();
    const Object* type = inherited(doc, widget, "FT");
    if (!type || !type->is_name("Ch")) continue;
    auto name = full_name(doc, widget);
    auto field = field_identity(widget, id);
    if (name && field) fields.emplace(std::move(*name), *field);
  }
  return fields;
}

}  // namespace

// Works in two passes. The first checks all values and prepares the entries, the second writes
// them, so one unknown name or option returns an error with the document unchanged.
FormsResult<void> select_choices(pdfobj::Graph& doc, const FieldValues& values) {
  if (values.empty()) return {};
  const auto fields = choice_fields(doc);
  std::vector<Prepared> prepared;
  for (const auto& [name, value] : values) {
    auto found = fields.find(name);
    if (found == fields.end()) return std::unexpected(FormsError::not_a_choice_field(name));
    auto stored = doc.lookup(found->second);
    if (!stored || !(*stored)->is_dict()) return std::unexpected(FormsError::not_a_choice_field(name));
    const Dictionary& field = (*stored)->as_dict();
    const std::int64_t flags = field_flags(doc, field);
    const bool list_box = (flags & kFlagCombo) == 0;
    const auto options = choice_options(doc, field);
    // Labels go before export values. With options labelled 2 and 3 that export 1 and 2, the value
    // 2 selects the first option, not the second.
    auto option = std::ranges::find(options, value, &ChoiceOption::label);
    if (option == options.end()) option = std::ranges::find(options, value, &ChoiceOption::export_value);
    Prepared entry{found->second, {}, std::nullopt};
    if (option != options.end()) {
      // V stores the export value even when the caller gave the label.
      entry.value = velmora_doc::page_tree::encode_text_string(option->export_value);
      // Zero-based position among the options: choosing the third writes I [2]. Combo boxes get no
      // index.
      if (list_box) entry.index = option - options.begin();
    } else if ((flags & kFlagCombo) != 0 && (flags & kFlagEdit) != 0) {
      // Only a combo box with the edit flag takes text that is not among its options, and stores
      // it as typed.
      entry.value = velmora_doc::page_tree::encode_text_string(value);
    } else {
      return std::unexpected(FormsError::not_an_option(name, value));
    }
    prepared.push_back(std::move(entry));
  }
  for (Prepared& entry : prepared) {
    Object* target = doc.find_mut(entry.field);
    if (!target || !target->is_dict()) continue;
    Dictionary& field = target->as_dict();
    field.set("V", std::move(entry.value));
    if (entry.index) {
      field.set("I", Object(pdfobj::Array{Object(*entry.index)}));
    } else {
      field.remove("I");
    }
  }
  return {};
}

}  // namespace choice

namespace button {

namespace {

// What set_button_states needs to know about a widget before it writes to any of its group.
struct ButtonWidget {
  ObjectId widget;
  ObjectId field;
  // Empty when the appearances name no on state; such a widget can only be set to Off.
  std::optional<std::string> on_state;
  bool radio = false;
};

// Exact, case-sensitive spellings: "true" counts, "True" does not. Asked only when the value is
// not matched against state names.
bool truthy(std::string_view value) {
  return value == "1" || value == "on" || value == "Yes" || value == "true";
}

}  // namespace

// Gathers the widgets by full name first, as how a value is read depends on the whole group.
// Returns the number of widgets whose AS was written. Names that match no check box or radio
// button are passed over without an error.
std::size_t set_button_states(pdfobj::Graph& doc, const FieldValues& values) {
  if (values.empty()) return 0;
  std::map<std::string, std::vector<ButtonWidget>> groups;
  for (ObjectId id : widget_ids(doc)) {
    const Dictionary& widget = doc.find(id)->as_dict();
    const Object* type = inherited(doc, widget, "FT");
    if (!type || !type->is_name("Btn")) continue;
    const std::int64_t flags = field_flags(doc, widget);
    // Pushbuttons keep no state, so they take no value.
    if ((flags & kFlagPushbutton) != 0) continue;
    auto name = full_name(doc, widget);
    auto field = field_identity(widget, id);
    if (!name || !field || !values.contains(*name)) continue;
    ButtonWidget button{id, *field, std::nullopt, (flags & kFlagRadio) != 0};
    const Object* ap = widget.get("AP");
    if (const Dictionary* states = ap ? doc.resolve(*ap).if_dict() : nullptr) {
      button.on_state = detail::first_on_state(doc, states->get("N"));
      // The pressed appearances can name the on state when the normal ones do not.
      if (!button.on_state) button.on_state = detail::first_on_state(doc, states->get("D"));
    }
    groups[*name].push_back(std::move(button));
  }

  std::size_t count = 0;
  for (const auto& [name, widgets] : groups) {
    const std::string& value = values.at(name);
    // Strict means that the value is a state name. For check boxes with states 1 and 2, the value
    // 1 turns on only the first, though 1 is also a truthy word. A lone check box with state On is
    // not strict for the value Yes, so it is turned on as truthy. Radio buttons are strict at all
    // times.
    const bool strict = std::ranges::any_of(
        widgets, [&value](const ButtonWidget& b) { return b.radio || (b.on_state && *b.on_state == value); });
    std::optional<std::string> chosen;
    for (const ButtonWidget& b : widgets) {
      const bool on = b.on_state && (strict ? *b.on_state == value : truthy(value));
      // The first widget that is on supplies the name for the field's V.
      if (on && !chosen) chosen = *b.on_state;
      Object* target = doc.find_mut(b.widget);
      if (!target || !target->is_dict()) continue;
      Dictionary& widget = target->as_dict();
      widget.set("AS", pdfobj::name(on ? *b.on_state : std::string("Off")));
      // A widget that is not itself the field must not carry a V of its own beside the field's.
      if (b.widget != b.field) widget.remove("V");
      ++count;
    }
    // Radio buttons usually share one field, and the set writes its V once. Separate fields with
    // the same full name each get the value.
    std::set<ObjectId> fields;
    for (const ButtonWidget& b : widgets) fields.insert(b.field);
    for (ObjectId field : fields) {
      Object* target = doc.find_mut(field);
      if (target && target->is_dict()) target->as_dict().set("V", pdfobj::name(chosen.value_or("Off")));
    }
  }
  return count;
}

// Turns AS and V entries stored as strings with a leading slash, such as (/Yes), into real names,
// here /Yes. Returns the number of entries changed, so one widget can count twice.
std::size_t normalize_button_states(pdfobj::Graph& doc) {
  // The ids are copied first so that the graph is not edited while it is being walked.
  std::vector<ObjectId> ids;
  for (const auto& [id, object] : doc) ids.push_back(id);
  std::size_t count = 0;
  for (ObjectId id : ids) {
    const Dictionary* d = doc.find(id)->if_dict();
    if (!d) continue;
    const Object* type = d->get("FT");
    // FT is read from the object itself, not inherited. Having an AS is enough to let in a widget
    // whose FT stands on its parent.
    if (!(type && type->is_name("Btn")) && !d->contains("AS")) continue;
    for (std::string_view key : {"AS", "V"}) {
      const Object* value = doc.find(id)->as_dict().get(key);
      if (!value || !value->is_string()) continue;
      const std::string& bytes = value->as_string().bytes;
      // Strings without the slash, and a slash alone, stay as they are.
      if (bytes.size() < 2 || bytes[0] != '/') continue;
      // This copy is needed because `bytes` refers into the very entry that set replaces.
      std::string state = bytes.substr(1);
      doc.find_mut(id)->as_dict().set(key, pdfobj::name(state));
      ++count;
    }
  }
  return count;
}

// Reports the check boxes and radio buttons without changing the document. A widget with no name
// or no four-number rectangle is left out.
std::vector<WidgetState> widget_states(const pdfobj::Graph& doc) {
  std::vector<WidgetState> out;
  for (ObjectId id : widget_ids(doc)) {
    const Dictionary& widget = doc.find(id)->as_dict();
    const Object* type = inherited(doc, widget, "FT");
    if (!type || !type->is_name("Btn") || (field_flags(doc, widget) & kFlagPushbutton) != 0) continue;
    auto name = full_name(doc, widget);
    const Object* rect_entry = widget.get("Rect");
    const pdfobj::Array* rect_array = rect_entry ? doc.resolve(*rect_entry).if_array() : nullptr;
    auto rect = rect_array ? appearance::numbers(doc, *rect_array, 4) : std::nullopt;
    if (!name || !rect) continue;
    WidgetState state;
    state.name = std::move(*name);
    const auto& r = *rect;
    // Sorts the corners: [30 30 10 10] is reported as 10 10 30 30.
    state.rect = {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
    const Object* ap = widget.get("AP");
    if (const Dictionary* states = ap ? doc.resolve(*ap).if_dict() : nullptr) {
      state.on_state = detail::first_on_state(doc, states->get("N"));
      if (!state.on_state) state.on_state = detail::first_on_state(doc, states->get("D"));
    }
    // Accepts names and strings alike, so a state written as a string can still be compared.
    auto text_of = [](const Object* o) -> std::optional<std::string> {
      if (!o) return std::nullopt;
      if (o->is_name()) return o->as_name();
      if (o->is_string()) return appearance::text_string(*o);
      return std::nullopt;
    };
    const std::optional<std::string> value = text_of(inherited(doc, widget, "V"));
    const Object* as = widget.get("AS");
    const std::optional<std::string> shown = text_of(as ? &doc.resolve(*as) : nullptr);
    // The field's value goes before the widget's AS: with V /Off and AS /Yes the widget is
    // reported as not checked. AS decides only when there is no readable V.
    const std::optional<std::string>& decisive = value ? value : shown;
    // Radio buttons share V, so only the widget whose on state equals it is checked. Without an on
    // state the result is false.
    state.checked = state.on_state && decisive && *decisive == *state.on_state;
    out.push_back(std::move(state));
  }
  return out;
}

}  // namespace button

}  // namespace velmora_forms
