// Filling, creating and restyling form fields, and reading a field's style.

#include "velmora_session/forms.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <pdfobj/reader.hpp>
#include <pdfobj/writer.hpp>
#include <velmora_forms/appearance.hpp>
#include <velmora_forms/fields.hpp>
#include <velmora_forms/values.hpp>
#include <velmora_textedit/font.hpp>
#include <velmora_textedit/runs.hpp>

#include "velmora_session/convert.hpp"

namespace velmora_session::forms {
namespace {

using velmora_engine::FormFieldKind;

SessionError forms_error(const velmora_forms::FormsError& e) { return SessionError::doc(e.message()); }

// Closes an engine document when it goes out of scope.
class EngineDoc {
 public:
  // Takes over closing `handle`, so the caller must not close it as well; `engine` is held by
  // reference and has to outlive this object.
  EngineDoc(const velmora_engine::Engine& engine, velmora_engine::DocHandle handle)
      : engine_(engine), handle_(handle) {}
  ~EngineDoc() { engine_.close(handle_); }
  EngineDoc(const EngineDoc&) = delete;
  EngineDoc& operator=(const EngineDoc&) = delete;
  velmora_engine::DocHandle handle() const { return handle_; }

 private:
  const velmora_engine::Engine& engine_;
  velmora_engine::DocHandle handle_;
};

// What a fill sends where: choice values are set by our writer only, the
// others go to the engine, and the button values also to our writer.
struct SplitValues {
  std::map<std::string, std::string> choices;
  std::map<std::string, std::string> engine;
  std::map<std::string, std::string> buttons;
};

// Sorts the values by the kind of the field they name. With a combo box `country`, a check box
// `agree` and a text field `name`, `country` lands in choices, `agree` in both engine and buttons,
// and `name` in engine alone. A name that matches no listed field also goes to the engine.
SplitValues split_values(std::map<std::string, std::string> values,
                         const std::vector<velmora_engine::FormField>& fields) {
  std::set<std::string> choice_names, button_names;
  for (const auto& f : fields) {
    if (f.kind == FormFieldKind::ComboBox || f.kind == FormFieldKind::ListBox) choice_names.insert(f.name);
    if (f.kind == FormFieldKind::Checkbox || f.kind == FormFieldKind::RadioButton)
      button_names.insert(f.name);
  }
  SplitValues out;
  for (auto& [name, value] : values) {
    if (choice_names.contains(name)) {
      out.choices.emplace(name, std::move(value));
      continue;
    }
    // Copied here before the next line moves the value away; the other order would give our writer
    // a moved-from text.
    if (button_names.contains(name)) out.buttons.emplace(name, value);
    out.engine.emplace(name, std::move(value));
  }
  return out;
}

}  // namespace

FormFieldDto FormFieldDto::from(const velmora_engine::FormField& field) {
  FormFieldDto out;
  out.page_index = field.page_index;
  out.name = field.name;
  out.kind = field.kind;
  out.rect = field.rect;
  out.value = field.value;
  out.is_checked = field.is_checked;
  out.is_read_only = field.is_read_only;
  out.options.reserve(field.options.size());
  for (const auto& option : field.options) out.options.push_back({option.label, option.is_selected});
  return out;
}

// Both conversions are positional: this one lists font, size, colour, check in the order of
// FieldStyleDto, while to_style lists size, colour, check, font for FieldStyle. Reordering the
// members of either struct means changing the matching list.
FieldStyleDto FieldStyleDto::from(const velmora_forms::FieldStyle& style) {
  return {style.font, style.size, style.colour, style.check};
}

velmora_forms::FieldStyle FieldStyleDto::to_style() const { return {font_size, color, check_style, font}; }

namespace {

// Radio widgets as the document holds them: each names the state it stands
// for, and is chosen by the field's value (which the engine cannot read on a
// group's parent field), so the page can offer every option of the group.
void complete_radio_widgets(std::vector<FormFieldDto>& fields, const pdfobj::Graph& graph) {
  if (std::ranges::none_of(fields,
                           [](const FormFieldDto& f) { return f.kind == FormFieldKind::RadioButton; }))
    return;
  std::vector<velmora_forms::button::WidgetState> states = velmora_forms::button::widget_states(graph);
  // Marks states already given to a field, so two widgets with the same name and the same
  // rectangle take two different states instead of both taking the first.
  std::vector<bool> used(states.size(), false);
  for (FormFieldDto& field : fields) {
    if (field.kind != FormFieldKind::RadioButton) continue;
    for (std::size_t i = 0; i < states.size(); ++i) {
      const auto& s = states[i];
      bool same_place = true;
      // The two rectangles come from different readers, so corners are compared with a tolerance:
      // 72.004 and 72.000 match, 72.02 and 72.000 do not.
      for (std::size_t k = 0; k < 4; ++k)
        same_place = same_place && std::fabs(s.rect[k] - field.rect[k]) < 0.01;
      if (used[i] || s.name != field.name || !same_place) continue;
      used[i] = true;
      if (s.on_state) field.value = s.on_state;
      field.is_checked = s.checked;
      break;
    }
  }
}

}  // namespace

// Lists through the engine first, then takes the documents lock for the radio lookup in our own
// edited graph. If the handle does not resolve there, the engine's list is returned as it is
// rather than as an error.
SessionResult<std::vector<FormFieldDto>> list_form_fields_impl(SessionState& state, Handle handle) {
  auto fields = state.engine().list_form_fields(handle);
  if (!fields) return std::unexpected(to_session_error(fields.error()));
  std::vector<FormFieldDto> out;
  out.reserve(fields->size());
  for (const auto& f : *fields) out.push_back(FormFieldDto::from(f));
  auto docs = state.docs.lock();
  if (auto found = resolve_doc(*docs, handle)) complete_radio_widgets(out, (*found)->doc.edited_graph());
  return out;
}

// Turns the engine's saved bytes into the final form in memory: button states are normalised and
// then set, choices selected, text appearances of the requested fields written, reader-built
// appearances settled and XFA withdrawn, and the graph is saved last. Nothing here touches the
// session, so an error leaves the open document as it was.
SessionResult<std::vector<std::uint8_t>> finish_saved_form(
    std::vector<std::uint8_t> bytes, const std::set<std::string>& requested,
    const std::map<std::string, std::string>& choice_values,
    const std::map<std::string, std::string>& button_values) {
  auto graph = pdfobj::load(std::span<const std::uint8_t>(bytes));
  if (!graph) {
    return std::unexpected(
        SessionError::doc(fmt::format("re-reading the saved form failed: {}", graph.error().message())));
  }
  const std::size_t normalised = velmora_forms::button::normalize_button_states(*graph);
  const std::size_t set = velmora_forms::button::set_button_states(*graph, button_values);
  if (auto selected = velmora_forms::choice::select_choices(*graph, choice_values); !selected) {
    return std::unexpected(forms_error(selected.error()));
  }
  const auto counts = velmora_forms::appearance::write_text_appearances(
      *graph, [&](const std::string& name) { return requested.contains(name); });
  // Appearances of every filled field are written now, so a form that asked
  // readers to rebuild them can stop asking: readers without the fonts the
  // form names would draw its check boxes empty.
  const bool settled = velmora_forms::appearance::settle_reader_appearances(*graph);
  const bool drawn = counts.drawn + counts.frame_only > 0 || settled;
  // The values now live in the AcroForm fields alone: an XFA form kept
  // beside them would show readers of XFA the values from before the fill.
  const bool xfa_removed = velmora_forms::appearance::FormDefaults::read(*graph).withdraw_xfa(*graph);
  // With nothing changed, the engine's bytes go back without a second save. No count is taken from
  // select_choices, so a single choice value is enough to force the rewrite.
  if (normalised == 0 && set == 0 && !drawn && !xfa_removed && choice_values.empty()) return bytes;
  // The appearance streams just replaced, and the XFA, are no longer reachable.
  if (drawn || xfa_removed) graph->prune();
  auto written = pdfobj::save_full(*graph);
  if (!written) {
    return std::unexpected(
        SessionError::doc(fmt::format("rewriting the saved form failed: {}", written.error().message())));
  }
  return std::move(*written);
}

// Works in three stages: copy the current snapshot under the lock, fill and finish a scratch
// document without it, then lock again to write and publish the result. The middle stage therefore
// does not hold up other users of the document table.
SessionResult<OpenedDocumentInfo> fill_form_fields_impl(SessionState& state, FillFormRequest request) {
  const Handle handle = request.handle;
  std::set<std::string> requested;
  // The names are gathered now because `request.values` is moved into split_values further down.
  for (const auto& [name, value] : request.values) requested.insert(name);

  // The engine fills a document of its own opened from the working copy, so
  // the one on screen keeps its state when the fill is refused.
  Snapshot current;
  {
    auto docs = state.docs.lock();
    auto found = resolve_doc(*docs, handle);
    if (!found) return std::unexpected(found.error());
    current = (*found)->held.current();
  }
  const velmora_engine::Engine& engine = state.engine();
  auto opened = engine.open_shared(current.owner(), current.span());
  if (!opened) return std::unexpected(to_session_error(opened.error()));
  // Declared after `current`, so on every return the engine document is closed before the snapshot
  // it was opened from is let go.
  const EngineDoc scratch(engine, *opened);

  std::vector<velmora_engine::FormField> fields;
  if (!request.values.empty()) {
    auto listed = engine.list_form_fields(scratch.handle());
    if (!listed) return std::unexpected(to_session_error(listed.error()));
    fields = std::move(*listed);
  }
  SplitValues split = split_values(std::move(request.values), fields);
  if (auto filled = engine.fill_form_fields(scratch.handle(), std::move(split.engine)); !filled) {
    return std::unexpected(to_session_error(filled.error()));
  }
  auto saved = engine.save_to_bytes(scratch.handle());
  if (!saved) return std::unexpected(to_session_error(saved.error()));
  auto finished = finish_saved_form(std::move(*saved), requested, split.choices, split.buttons);
  if (!finished) return std::unexpected(finished.error());

  std::filesystem::path working_path;
  {
    auto docs = state.docs.lock();
    // Resolved again, since the document may have been closed while the lock was free.
    auto found = resolve_doc(*docs, handle);
    if (!found) return std::unexpected(found.error());
    OpenDoc& open = **found;
    working_path = open.working_path;
    Snapshot before = open.held.current();
    Snapshot after(std::move(*finished));
    // The file is written before any session state changes: if that fails, the held snapshot, the
    // revision and the undo history are still those from before.
    if (auto written = state.store().write(working_path, after.span()); !written) {
      return std::unexpected(written.error());
    }
    open.held.set_current(std::move(after));
    ++open.revision;
    commit_undo_snapshot(state, working_path, std::move(before));
  }
  return reopen_after_write(state, handle, working_path);
}

SessionResult<FieldStyleDto> form_field_style_impl(SessionState& state,
                                                   const FormFieldStyleRequest& request) {
  auto docs = state.docs.lock();
  auto found = resolve_doc(*docs, request.handle);
  if (!found) return std::unexpected(found.error());
  auto style =
      velmora_forms::style::field_style((*found)->doc, request.page_index, request.name, request.rect);
  if (!style) return std::unexpected(forms_error(style.error()));
  return FieldStyleDto::from(*style);
}

// Picks a style for a new field from the closest editable text run that is not blank. A page whose
// runs cannot be read, or that has no such run, gives the default style.
velmora_forms::FieldStyle style_near(const velmora_doc::Document& doc, std::uint32_t page_index,
                                     const Rect& rect) {
  const velmora_forms::FieldStyle fallback;
  auto runs = velmora_textedit::list_text_runs_in_page(doc, page_index);
  if (!runs) return fallback;
  const auto fonts = velmora_textedit::font::page_fonts(doc, page_index);

  const double rx0 = rect[0], ry0 = rect[1], rx1 = rect[2], ry1 = rect[3];
  const velmora_textedit::TextRun* nearest = nullptr;
  double best = std::numeric_limits<double>::infinity();
  for (const auto& run : *runs) {
    if (!run.editable) continue;
    if (std::ranges::all_of(run.text, [](unsigned char c) { return std::isspace(c) != 0; })) continue;
    const auto& [x0, y0, x1, y1] = run.rect;
    // The gap along each axis, 0 where the spans overlap. The vertical gap counts double, which
    // favours text beside a field: for a field at 100..200 by 100..120, a run level with it and
    // ending 10 to its left scores 10, while one 6 away vertically and overlapping it sideways
    // scores 0 + 2 * 6 = 12.
    const double dx = std::max({x0 - rx1, rx0 - x1, 0.0});
    const double dy = std::max({y0 - ry1, ry0 - y1, 0.0});
    const double distance = dx + 2 * dy;
    // Strictly smaller: among equal distances the earlier run stays.
    if (nearest == nullptr || std::strong_order(distance, best) < 0) {
      nearest = &run;
      best = distance;
    }
  }
  if (nearest == nullptr) return fallback;

  velmora_forms::FieldStyle style;
  if (auto it = fonts.find(nearest->font); it != fonts.end()) {
    const auto& info = it->second;
    // Monospace is tested first, so a font flagged both monospace and serif becomes Courier; the
    // base name decides only when neither flag is set.
    style.font = info.monospace ? velmora_forms::FieldFont::Courier
                 : info.serif   ? velmora_forms::FieldFont::Times
                                : velmora_forms::FieldFont::nearest(info.base_font);
  } else {
    style.font = velmora_forms::FieldFont::nearest("");
  }
  // Rounded to half a point: 11.3 doubles to 22.6, rounds to 23 and gives 11.5. That size is taken
  // if the field height less 4 is at least 1.15 times it, 13.225 here, so a field 20 high takes it
  // and one 15 high keeps the default size. Sizes under 4 are not taken, and larger ones stop at
  // 72.
  const double size = std::round(velmora_textedit::drawn_size(*nearest) * 2) / 2;
  if (size >= 4 && std::fabs(ry1 - ry0) - 4 >= 1.15 * size)
    style.size = static_cast<float>(std::min(size, 72.0));
  return style;
}

SessionResult<OpenedDocumentInfo> create_form_field_impl(SessionState& state,
                                                         const CreateFormFieldRequest& request) {
  return commit_mutation_saving(
      state, request.handle, false, [&](velmora_doc::Document& doc) -> SessionResult<void> {
        // A style in the request wins; without one, only a text field borrows from nearby text,
        // and other kinds keep the default FieldStyle.
        velmora_forms::FieldStyle style;
        if (request.style) {
          style = request.style->to_style();
        } else if (request.kind == velmora_forms::NewFieldKind::Text) {
          style = style_near(doc, request.page_index, request.rect);
        }
        const velmora_forms::NewField field{request.name, request.rect, request.page_index, request.kind};
        auto created = velmora_forms::create_field_styled(doc, field, style);
        if (!created) return std::unexpected(forms_error(created.error()));
        return {};
      });
}

SessionResult<OpenedDocumentInfo> update_form_field_impl(SessionState& state,
                                                         const UpdateFormFieldRequest& request) {
  velmora_forms::style::FieldUpdate update;
  // `request.rect` goes with the page and name to find the widget as it is now, while `new_rect`
  // travels in the update as the change.
  update.rect = request.new_rect;
  update.font = request.font;
  update.size = request.font_size;
  update.colour = request.color;
  update.check = request.check_style;
  return commit_mutation_saving(
      state, request.handle, false, [&](velmora_doc::Document& doc) -> SessionResult<void> {
        auto updated =
            velmora_forms::style::update_field(doc, request.page_index, request.name, request.rect, update);
        if (!updated) return std::unexpected(forms_error(updated.error()));
        return {};
      });
}

}  // namespace velmora_session::forms
