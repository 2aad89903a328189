// Reading and checking flows, and the names of their outputs.

#include "velmora_session/flow.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>

#include <velmora_metadata/text.hpp>
#include <velmora_utf/utf.hpp>

namespace velmora_session::flow {

using velmora_json::Codec;
using velmora_json::Json;
using velmora_json::JsonError;
using velmora_json::Result;

// Turns the JSON of one flow into typed records, checks the whole flow, and works out output file
// names. Reading goes top down: `read_flow` hands the array items to `read_step` and the output
// object to `read_output`, and both fill their records through `read_fields`, whose readers write
// straight into a record's members. The first error ends the reading, whereas `validate_flow`
// takes a finished `Flow` and gathers the problems of its steps in a list. The naming functions
// stand apart: `output_file_name` builds a proposal from a pattern, and `keep_both_name` numbers
// it when it is taken.
std::string default_pattern() { return "{name}-processed.pdf"; }
std::string bottom_center() { return "bottomCenter"; }
std::string helvetica() { return "helvetica"; }
std::string full() { return "full"; }

namespace {

// The position of a name is the numeric value of its `FlowStep::Kind`, since `read_choice` casts
// the index it finds. `kind()` in turn casts the variant's index, so this table, `kLabels`, the
// enumeration and the variant's alternatives must stay in one order: "redact" at index 2 is
// `Kind::Redact` and the third alternative.
constexpr std::array<std::string_view, 12> kOps = {
    "rotate",       "compress",  "redact",  "numberPages", "setProperties",  "flatten",
    "removeMarkup", "watermark", "protect", "merge",       "exportMarkdown", "exportText",
};

constexpr std::array<std::string_view, 12> kLabels = {
    "Rotate pages",  "Compress",  "Find & redact",    "Page numbers",   "Set properties",  "Flatten",
    "Remove markup", "Watermark", "Password protect", "Merge into one", "Export Markdown", "Export text",
};

JsonError type_error(const Json& value, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", velmora_json::describe(value), expected)};
}

// The allowed values of an enumeration as a refusal names them.
std::string choices(std::span<const std::string_view> names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) out += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
  return out;
}

// An enumeration value: its name as a text, or an object whose one key is the name.
template <class E, std::size_t N>
Result<E> read_choice(const Json& value, const std::array<std::string_view, N>& names) {
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
  } else if (value.is_object()) {
    // The object form carries the name as its key and nothing else: {"odd": null} reads as "odd",
    // while an empty object, a second key or a value other than null is refused.
    if (value.size() != 1)
      return std::unexpected(JsonError{fmt::format("invalid value: map, expected map with a single key")});
    if (!value.begin().value().is_null())
      return std::unexpected(type_error(value.begin().value(), "unit variant"));
    text = value.begin().key();
  } else {
    return std::unexpected(type_error(value, "string or map"));
  }
  // The index becomes the enumerator's value, so `names` must follow the declared order of `E`,
  // counted from zero. The comparison is exact: "Odd" does not match "odd".
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return std::unexpected(JsonError{fmt::format("unknown variant `{}`, expected {}", text, choices(names))});
}

constexpr std::array<std::string_view, 2> kOnConflict = {"keepBoth", "overwrite"};
constexpr std::array<std::string_view, 3> kPageSets = {"all", "odd", "even"};
constexpr std::array<std::string_view, 2> kFills = {"white", "black"};

// The keys of an object in ascending byte order of their names.
std::vector<const Json::object_t::value_type*> sorted_keys(const Json& object) {
  // The pointers refer to entries inside `object`, so it must outlive the result and stay
  // unchanged. Sorting makes the order of reading, and so the choice among several errors,
  // independent of the order in which the sender wrote the keys.
  std::vector<const Json::object_t::value_type*> keys;
  for (const auto& entry : object.get_ref<const Json::object_t&>()) keys.push_back(&entry);
  std::sort(keys.begin(), keys.end(), [](auto* a, auto* b) { return a->first < b->first; });
  return keys;
}

// Reads the fields of one record from `object`: each known key by its reader,
// in ascending byte order, unknown keys skipped; then the required keys must
// have been seen.
using FieldReader = std::function<std::optional<JsonError>(const Json&)>;

std::optional<JsonError> read_fields(const Json& object,
                                     const std::map<std::string_view, FieldReader>& readers,
                                     std::initializer_list<std::string_view> required = {},
                                     std::string_view skip = {}) {
  std::vector<std::string_view> seen;
  for (const auto* entry : sorted_keys(object)) {
    if (!skip.empty() && entry->first == skip) continue;
    auto reader = readers.find(entry->first);
    if (reader == readers.end()) continue;
    // The first failing reader ends the call, with earlier fields already stored in the caller's
    // record. The callers here drop that record on an error.
    if (auto error = reader->second(entry->second)) return error;
    seen.push_back(reader->first);
  }
  // Checked last, so a malformed field is reported ahead of a missing one. A rotate step holding
  // only "op" and a good "pages" gets this far and fails with "missing field `degrees`".
  for (std::string_view key : required) {
    if (std::find(seen.begin(), seen.end(), key) == seen.end())
      return JsonError{fmt::format("missing field `{}`", key)};
  }
  return std::nullopt;
}

// A reader that stores the value converted by its codec into `target`.
template <class T>
FieldReader into(T& target) {
  // The lambda holds a reference, so the record must outlive the reader; here the readers live
  // only as long as the `read_fields` call. When a key is absent its reader does not run, which is
  // how the record's default stays in force.
  return [&target](const Json& value) -> std::optional<JsonError> {
    auto read = Codec<T>::read(value);
    if (!read) return read.error();
    target = std::move(*read);
    return std::nullopt;
  };
}

template <class E, std::size_t N>
FieldReader choice_into(E& target, const std::array<std::string_view, N>& names) {
  return [&target, &names](const Json& value) -> std::optional<JsonError> {
    auto read = read_choice<E>(value, names);
    if (!read) return read.error();
    target = *read;
    return std::nullopt;
  };
}

Result<FlowStep> read_step(const Json& value) {
  if (!value.is_object()) return std::unexpected(type_error(value, "internally tagged enum FlowStep"));
  auto op = value.find("op");
  if (op == value.end()) return std::unexpected(JsonError{"missing field `op`"});
  // `read_choice` would also take the object form, so this check narrows `op` to a plain string.
  if (!op->is_string()) return std::unexpected(type_error(*op, "variant identifier"));
  auto kind = read_choice<FlowStep::Kind>(*op, kOps);
  if (!kind) return std::unexpected(kind.error());

  FlowStep step;
  // A case with fields leaves its outcome here, and the check after the switch turns it into the
  // result, so settings stored from a half-read record do not leave the function.
  std::optional<JsonError> error;
  switch (*kind) {
    case FlowStep::Kind::Rotate: {
      FlowStep::Rotate s;
      // `degrees` must be given; its default of 0 would fail `validate_flow` anyway. Without
      // `pages` the step turns all pages.
      error = read_fields(value, {{"pages", choice_into(s.pages, kPageSets)}, {"degrees", into(s.degrees)}},
                          {"degrees"}, "op");
      step.settings = s;
      break;
    }
    case FlowStep::Kind::Compress: {
      FlowStep::Compress s;
      error = read_fields(value, {{"level", into(s.level)}}, {}, "op");
      step.settings = s;
      break;
    }
    case FlowStep::Kind::Redact: {
      FlowStep::Redact s;
      error = read_fields(value,
                          {{"categories", into(s.categories)},
                           {"terms", into(s.terms)},
                           {"matchCase", into(s.match_case)},
                           {"wholeWord", into(s.whole_word)},
                           {"fill", choice_into(s.fill, kFills)}},
                          {}, "op");
      step.settings = std::move(s);
      break;
    }
    case FlowStep::Kind::NumberPages: {
      NumberPagesStep s;
      error = read_fields(value,
                          {{"prefix", into(s.prefix)},
                           {"suffix", into(s.suffix)},
                           {"startAt", into(s.start_at)},
                           {"digits", into(s.digits)},
                           {"anchor", into(s.anchor)},
                           {"font", into(s.font)},
                           {"fontSize", into(s.font_size)},
                           {"margin", into(s.margin)},
                           {"continueAcrossFiles", into(s.continue_across_files)}},
                          {}, "op");
      step.settings = std::move(s);
      break;
    }
    case FlowStep::Kind::SetProperties: {
      FlowStep::SetProperties s;
      // A property that the JSON does not name stays `nullopt`, which is different from an empty
      // text: only the first leaves the property as it is.
      error = read_fields(value,
                          {{"title", into(s.title)},
                           {"author", into(s.author)},
                           {"subject", into(s.subject)},
                           {"keywords", into(s.keywords)}},
                          {}, "op");
      step.settings = std::move(s);
      break;
    }
    case FlowStep::Kind::Flatten: {
      FlowStep::Flatten s;
      error = read_fields(value, {{"annotations", into(s.annotations)}, {"formFields", into(s.form_fields)}},
                          {}, "op");
      step.settings = s;
      break;
    }
    case FlowStep::Kind::Watermark: {
      WatermarkStep s;
      // `text` must be present, but a blank one passes here and is refused later by
      // `validate_flow` as `EmptyWatermark`.
      error = read_fields(value,
                          {{"text", into(s.text)},
                           {"location", into(s.location)},
                           {"orientationDeg", into(s.orientation_deg)},
                           {"opacity", into(s.opacity)},
                           {"textScale", into(s.text_scale)},
                           {"density", into(s.density)}},
                          {"text"}, "op");
      step.settings = std::move(s);
      break;
    }
    // These last kinds carry no settings, so fields beside `op` are ignored. The assignment is
    // still needed: a default `FlowStep` holds the first alternative and would answer `Rotate`
    // from `kind()`.
    case FlowStep::Kind::RemoveMarkup:
      step.settings = FlowStep::RemoveMarkup{};
      break;
    case FlowStep::Kind::Protect:
      step.settings = FlowStep::Protect{};
      break;
    case FlowStep::Kind::Merge:
      step.settings = FlowStep::Merge{};
      break;
    case FlowStep::Kind::ExportMarkdown:
      step.settings = FlowStep::ExportMarkdown{};
      break;
    case FlowStep::Kind::ExportText:
      step.settings = FlowStep::ExportText{};
      break;
  }
  if (error) return std::unexpected(*error);
  return step;
}

Result<OutputSettings> read_output(const Json& value) {
  if (!value.is_object()) return std::unexpected(type_error(value, "struct OutputSettings"));
  OutputSettings out;
  // Neither key is required, so an empty object yields the default pattern and `KeepBoth`.
  if (auto error = read_fields(
          value, {{"pattern", into(out.pattern)}, {"onConflict", choice_into(out.on_conflict, kOnConflict)}}))
    return std::unexpected(*error);
  return out;
}

// Final means that no step may follow, as `validate_flow` enforces: an export leaves text, and a
// protected file could not be opened by the next step. A merge is not final.
bool is_final(FlowStep::Kind kind) {
  return kind == FlowStep::Kind::Protect || kind == FlowStep::Kind::ExportMarkdown ||
         kind == FlowStep::Kind::ExportText;
}

bool any_of_kind(const Flow& flow, FlowStep::Kind kind) {
  return std::any_of(flow.steps.begin(), flow.steps.end(),
                     [&](const FlowStep& s) { return s.kind() == kind; });
}

}  // namespace

std::string_view label(FlowStep::Kind kind) { return kLabels[static_cast<std::size_t>(kind)]; }
std::string_view label(const FlowStep& step) { return label(step.kind()); }

Result<Flow> read_flow(const Json& value) {
  if (!value.is_object()) return std::unexpected(type_error(value, "struct Flow"));
  Flow flow;
  // Tells a missing `steps` from an empty array. The first is refused here; the second reads well
  // and is reported by `validate_flow` as `Empty`.
  bool have_steps = false;
  // The known keys come in the order name, output, steps, so a bad output setting is reported
  // before a bad step even when the steps stand first in the JSON. Other keys are ignored.
  for (const auto* entry : sorted_keys(value)) {
    const std::string& key = entry->first;
    const Json& item = entry->second;
    if (key == "name") {
      auto name = Codec<std::string>::read(item);
      if (!name) return std::unexpected(name.error());
      flow.name = std::move(*name);
    } else if (key == "steps") {
      if (!item.is_array()) return std::unexpected(type_error(item, "a sequence"));
      for (const Json& one : item) {
        auto step = read_step(one);
        if (!step) return std::unexpected(step.error());
        flow.steps.push_back(std::move(*step));
      }
      have_steps = true;
    } else if (key == "output") {
      auto output = read_output(item);
      if (!output) return std::unexpected(output.error());
      flow.output = std::move(*output);
    }
  }
  if (!have_steps) return std::unexpected(JsonError{"missing field `steps`"});
  return flow;
}

// ---- validation -------------------------------------------------------------

std::vector<FlowIssue> validate_flow(const Flow& flow) {
  if (flow.steps.empty())
    return {FlowIssue{std::nullopt, "A flow needs at least one step.", FlowIssue::Empty}};
  std::vector<FlowIssue> issues;
  // Set at the end of the loop body, so the final step itself passes and each later one is
  // reported. It is not replaced afterwards: with protect, exportText, merge, the steps at 1 and 2
  // both get `AfterProtect`.
  std::optional<FlowStep::Kind> first_final;
  bool merged = false;
  for (std::size_t index = 0; index < flow.steps.size(); ++index) {
    const FlowStep& step = flow.steps[index];
    auto issue = [&](FlowIssue::Code code, std::string_view message) {
      issues.push_back(FlowIssue{index, std::string(message), code});
    };
    // Kept apart from the chain below so that one step can collect two issues: a rotate by 45
    // after an export gives `AfterExport` and `BadRotation` with the same index.
    if (first_final) {
      if (*first_final == FlowStep::Kind::Protect) {
        issue(FlowIssue::AfterProtect,
              "Nothing can come after password protection: the next step could not open the file.");
      } else {
        issue(FlowIssue::AfterExport, "Nothing can come after an export: its output is text, not a PDF.");
      }
    }
    if (const auto* rotate = std::get_if<FlowStep::Rotate>(&step.settings)) {
      // The value must match exactly; 0, -90 and 360 are refused, not reduced to an equal turn.
      if (rotate->degrees != 90 && rotate->degrees != 180 && rotate->degrees != 270)
        issue(FlowIssue::BadRotation, "Pages turn by 90, 180 or 270 degrees.");
    } else if (const auto* redact = std::get_if<FlowStep::Redact>(&step.settings)) {
      const bool a_word = std::any_of(redact->terms.begin(), redact->terms.end(), [](const std::string& t) {
        return !velmora_metadata::text::is_blank(t);
      });
      // `Term` counts only through the words in `terms`, so that category with blank words finds
      // nothing. One category of another kind is enough without a word.
      const bool a_kind = std::any_of(redact->categories.begin(), redact->categories.end(),
                                      [](auto c) { return c != find_redact::RedactionCategory::Term; });
      if (!a_word && !a_kind)
        issue(FlowIssue::NothingToFind, "Find & redact needs at least one kind of thing to find, or a word.");
    } else if (const auto* watermark = std::get_if<WatermarkStep>(&step.settings)) {
      if (velmora_metadata::text::is_blank(watermark->text))
        issue(FlowIssue::EmptyWatermark, "The watermark has no text.");
    } else if (step.kind() == FlowStep::Kind::Merge) {
      if (merged) issue(FlowIssue::SecondMerge, "Only one merge: after the first, there is a single file.");
      merged = true;
    }
    if (!first_final && is_final(step.kind())) first_final = step.kind();
  }
  return issues;
}

bool is_merge_flow(const Flow& flow) { return any_of_kind(flow, FlowStep::Kind::Merge); }
bool writes_summary(const Flow& flow) { return any_of_kind(flow, FlowStep::Kind::Redact); }

// ---- output names -----------------------------------------------------------

std::string_view extension(OutputKind kind) {
  switch (kind) {
    case OutputKind::Pdf:
      return "pdf";
    case OutputKind::Markdown:
      return "md";
    case OutputKind::Text:
      return "txt";
  }
  return "pdf";
}

std::string_view stem(std::string_view name_or_path) {
  // Both separators count on whatever system this runs, so "in/a.pdf" and "in\a.pdf" both give
  // "a".
  const std::size_t slash = name_or_path.find_last_of("/\\");
  std::string_view component =
      slash == std::string_view::npos ? name_or_path : name_or_path.substr(slash + 1);
  const std::size_t dot = component.rfind('.');
  // Only the last dot matters: "a.b.pdf" gives "a.b". A name that starts with its only dot or ends
  // in one has no extension, so ".profile" and "report." come back whole.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= component.size()) return component;
  // Text with a space after the last dot is not taken for an extension, so "Dr. Smith" stays whole
  // and does not shrink to "Dr".
  if (component.find(' ', dot) != std::string_view::npos) return component;
  return component.substr(0, dot);
}

namespace {

// Characters a file name may not hold on any system the outputs may go to.
bool is_unsafe_in_name(char32_t c) {
  switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
      return true;
    default:
      return c < 0x20 || (c >= 0x7F && c <= 0x9F);
  }
}

std::string_view trim_dots_and_space(std::string_view s) {
  // Trimmed at both ends of the work, because outer space can hide dots and removing dots can
  // expose space: " .. draft . " becomes "draft".
  s = velmora_utf::trim(s);
  while (!s.empty() && s.front() == '.') s.remove_prefix(1);
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return velmora_utf::trim(s);
}

bool ends_with_ascii_nocase(std::string_view s, std::string_view ending) {
  if (s.size() < ending.size()) return false;
  // Only A to Z are folded, which is enough for the ASCII endings passed here.
  return std::equal(
      ending.begin(), ending.end(), s.end() - static_cast<std::ptrdiff_t>(ending.size()), [](char a, char b) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
      });
}

}  // namespace

std::string output_file_name(std::string_view pattern, std::string_view stem_text, OutputKind kind) {
  std::string_view trimmed = velmora_utf::trim(pattern);
  // `trimmed` is a view, so the default text needs a named string that lives until the end of the
  // function.
  const std::string fallback = default_pattern();
  if (trimmed.empty()) trimmed = fallback;

  std::string named;
  // The pattern is scanned once and the inserted stem is not scanned again, so a stem that itself
  // holds "{name}" goes in literally. Other braces are copied as they are.
  for (std::size_t i = 0; i < trimmed.size();) {
    if (trimmed.substr(i).starts_with("{name}")) {
      named += stem_text;
      i += 6;
    } else {
      named += trimmed[i++];
    }
  }

  std::string safe;
  // Runs after the substitution so that it covers the stem's characters too: the stem "Q1: plan"
  // with the default pattern becomes "Q1- plan-processed.pdf".
  for (std::size_t i = 0; i < named.size();) {
    const velmora_utf::Decoded c = velmora_utf::decode_next(std::string_view(named).substr(i));
    // A byte that is not UTF-8 is no character a name may hold either.
    if (!c.well_formed || is_unsafe_in_name(c.code))
      safe += '-';
    else
      safe.append(named, i, c.length);
    i += c.length;
  }

  std::string_view name = trim_dots_and_space(safe);
  // One known ending is dropped because `kind` decides the extension added below: for Markdown,
  // "report-processed.pdf" ends up as "report-processed.md". The break limits this to a single
  // removal, and the size test keeps a name that is nothing but an ending.
  for (std::string_view ending : {".pdf", ".md", ".txt"}) {
    if (ends_with_ascii_nocase(name, ending)) {
      if (name.size() > ending.size()) name.remove_suffix(ending.size());
      break;
    }
  }
  std::string out(name);
  if (out.empty()) out = stem_text.empty() ? "output" : std::string(stem_text);
  return fmt::format("{}.{}", out, extension(kind));
}

std::string keep_both_name(std::string_view proposed, const std::function<bool(std::string_view)>& is_free) {
  if (is_free(proposed)) return std::string(proposed);
  const std::size_t dot = proposed.rfind('.');
  // A dot in first place belongs to the name, so ".profile" becomes ".profile (2)", whereas
  // "a.b.pdf" splits at its last dot and becomes "a.b (2).pdf".
  const bool split = dot != std::string_view::npos && dot != 0;
  const std::string_view base = split ? proposed.substr(0, dot) : proposed;
  const std::string_view ext = split ? proposed.substr(dot) : std::string_view{};
  // Counting starts at 2 because the proposal itself is the first. The loop has no upper limit, so
  // `is_free` must accept some candidate in the end.
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = fmt::format("{} ({}){}", base, n, ext);
    if (is_free(candidate)) return candidate;
  }
}

}  // namespace velmora_session::flow
