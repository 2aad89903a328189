// The notes, results, progress records and summary of flow runs.

#include "velmora_session/flow_records.hpp"

#include <fmt/format.h>

#include <velmora_utf/utf.hpp>

namespace velmora_session::flow {

using velmora_json::Json;

namespace {

// Puts the outcome of a flow run into two forms: JSON records for progress and the report, and
// English text for notes and the summary. `StepNote::make` writes a note's sentence once through
// `note_text`; `to_json` and `summary_text` then reuse that stored text. The JSON functions nest,
// from the report or a finished-file record to its file results, then to their notes and the
// details in them. `summary_text` finds the label of a note by using its step index on the flow,
// so it must be given the flow that the notes were made for.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// "1 page", "0 pages", "12 pages".
std::string count_phrase(std::uint64_t count, std::string_view one, std::string_view many) {
  // Only a count of exactly 1 takes the singular, so zero reads as "0 pages".
  return count == 1 ? fmt::format("1 {}", one) : fmt::format("{} {}", count, many);
}

// Sizes in powers of 1024, to the nearest written digit.
std::string size_phrase(std::size_t n) {
  // The unit changes exactly at 1024 and 1048576: 1023 is "1023 B", 1024 is "1 KB" and 1572864 is
  // "1.5 MB". Rounding happens after the unit is chosen, so 1048575 reads "1024 KB". MB is the
  // largest unit, so bigger files just get a longer number.
  if (n < 1024) return fmt::format("{} B", n);
  if (n < 1048576) return fmt::format("{:.0f} KB", static_cast<double>(n) / 1024.0);
  return fmt::format("{:.1f} MB", static_cast<double>(n) / 1048576.0);
}

std::string category_phrase(const CategoryCount& c) {
  using find_redact::RedactionCategory;
  // A phrase tells the kind and the number only; for `Term` it says "2 words" without naming them,
  // as `CategoryCount` does not hold them.
  switch (c.category) {
    case RedactionCategory::Email:
      return count_phrase(c.count, "email address", "email addresses");
    case RedactionCategory::Phone:
      return count_phrase(c.count, "phone number", "phone numbers");
    case RedactionCategory::Ssn:
      return count_phrase(c.count, "SSN", "SSNs");
    case RedactionCategory::Card:
      return count_phrase(c.count, "card number", "card numbers");
    case RedactionCategory::Iban:
      return count_phrase(c.count, "IBAN", "IBANs");
    case RedactionCategory::Term:
      return count_phrase(c.count, "word", "words");
  }
  return count_phrase(c.count, "item", "items");
}

std::string_view format_name(OutputKind kind) {
  switch (kind) {
    case OutputKind::Pdf:
      return "PDF";
    case OutputKind::Markdown:
      return "Markdown";
    case OutputKind::Text:
      return "plain text";
  }
  return "PDF";
}

template <class T>
Json optional_json(const std::optional<T>& value) {
  // An absent value becomes an explicit null, so the key is present in the object either way.
  return value ? Json(*value) : Json(nullptr);
}

Json detail_json(const NoteDetail& detail) {
  // The visitor needs a handler for each alternative of `NoteDetail`, so a new note does not
  // compile until it is handled here and in `note_text`. The "kind" text tells the reader which
  // other keys to expect. Note that "pages" is a count in rotated, numbered, watermarked and
  // merged notes, but a list of page numbers in redacted and pagesWithoutText.
  return std::visit(
      Overloaded{
          [](const note::Rotated& d) {
            return Json{{"kind", "rotated"}, {"pages", d.pages}, {"degrees", d.degrees}};
          },
          [](const note::Compressed& d) {
            return Json{{"kind", "compressed"},
                        {"before", d.before},
                        {"after", d.after},
                        {"imagesReduced", d.images_reduced},
                        {"dpi", optional_json(d.dpi)}};
          },
          [](const note::Redacted& d) {
            Json by = Json::array();
            for (const CategoryCount& c : d.by_category)
              by.push_back(Json{{"category", velmora_json::to_json(c.category)}, {"count", c.count}});
            return Json{{"kind", "redacted"}, {"total", d.total}, {"byCategory", by}, {"pages", d.pages}};
          },
          [](const note::NothingToRedact&) {
            return Json{{"kind", "nothingToRedact"}};
          },
          [](const note::PagesWithoutText& d) {
            return Json{{"kind", "pagesWithoutText"}, {"pages", d.pages}};
          },
          [](const note::Numbered& d) {
            return Json{{"kind", "numbered"}, {"pages", d.pages}, {"first", d.first}, {"last", d.last}};
          },
          [](const note::PropertiesSet& d) {
            return Json{{"kind", "propertiesSet"}, {"fields", d.fields}};
          },
          [](const note::Flattened& d) {
            return Json{{"kind", "flattened"}, {"flattened", d.flattened}, {"skipped", d.skipped}};
          },
          [](const note::MarkupRemoved& d) {
            return Json{{"kind", "markupRemoved"}, {"annotations", d.annotations}, {"layers", d.layers}};
          },
          [](const note::Watermarked& d) {
            return Json{{"kind", "watermarked"}, {"pages", d.pages}};
          },
          [](const note::Protected&) {
            return Json{{"kind", "protected"}};
          },
          [](const note::Merged& d) {
            return Json{{"kind", "merged"}, {"files", d.files}, {"pages", d.pages}, {"leftOut", d.left_out}};
          },
          [](const note::Exported& d) {
            return Json{{"kind", "exported"},
                        {"format", velmora_json::to_json(d.format)},
                        {"characters", d.characters}};
          },
      },
      detail);
}

}  // namespace

std::string page_list(const std::vector<std::uint32_t>& pages) {
  // The numbers are written in the order given, without sorting or dropping repeats.
  return fmt::format("{} {}", pages.size() == 1 ? "page" : "pages", fmt::join(pages, ", "));
}

std::string note_text(const NoteDetail& detail) {
  return std::visit(
      Overloaded{
          [](const note::Rotated& d) {
            return fmt::format("Rotated {} by {}°", count_phrase(d.pages, "page", "pages"), d.degrees);
          },
          [](const note::Compressed& d) {
            std::string text = fmt::format("Compressed {} → {}", size_phrase(d.before), size_phrase(d.after));
            // A copy can come out larger (an already compact file); the sizes alone would hide it.
            if (d.after > d.before) text += " (larger than the original)";
            // The resolution is told only along with reduced images: 3 images and a dpi of 150 add
            // "; 3 images reduced to 150 dpi", while a dpi without reduced images is left out.
            if (d.images_reduced != 0) {
              text += fmt::format("; {} reduced", count_phrase(d.images_reduced, "image", "images"));
              if (d.dpi) text += fmt::format(" to {} dpi", *d.dpi);
            }
            return text;
          },
          [](const note::Redacted& d) {
            // The total comes from the note and is not added up from the categories. Two email
            // addresses and one SSN on pages 1 and 4, with a total of 3, read "Redacted 3 items: 2
            // email addresses, 1 SSN (pages 1, 4)".
            std::vector<std::string> parts;
            for (const CategoryCount& c : d.by_category) parts.push_back(category_phrase(c));
            return fmt::format("Redacted {}: {} ({})", count_phrase(d.total, "item", "items"),
                               fmt::join(parts, ", "), page_list(d.pages));
          },
          [](const note::NothingToRedact&) { return std::string("Nothing to redact was found"); },
          [](const note::PagesWithoutText& d) {
            return fmt::format("No text to search on {} — scanned pages need OCR first", page_list(d.pages));
          },
          [](const note::Numbered& d) {
            // A single page has one number to show, so `last` is not used; twelve pages from "A-1"
            // to "A-12" show both ends as a range.
            if (d.pages == 1) return fmt::format("Numbered 1 page ({})", d.first);
            return fmt::format("Numbered {} pages ({} – {})", d.pages, d.first, d.last);
          },
          [](const note::PropertiesSet& d) {
            // Without this case the sentence would end after "Set".
            if (d.fields.empty()) return std::string("Properties unchanged");
            return fmt::format("Set {}", fmt::join(d.fields, ", "));
          },
          [](const note::Flattened& d) {
            std::string text = fmt::format(
                "Flattened {}", count_phrase(d.flattened, "annotation or field", "annotations and fields"));
            // `skipped` is told only when it is not zero: 5 flattened and 2 skipped read
            // "Flattened 5 annotations and fields; 2 left interactive".
            if (d.skipped != 0) text += fmt::format("; {} left interactive", d.skipped);
            return text;
          },
          [](const note::MarkupRemoved& d) {
            return fmt::format("Removed {} and {}", count_phrase(d.annotations, "annotation", "annotations"),
                               count_phrase(d.layers, "markup layer", "markup layers"));
          },
          [](const note::Watermarked& d) {
            return fmt::format("Watermarked {}", count_phrase(d.pages, "page", "pages"));
          },
          [](const note::Protected&) { return std::string("Password-protected"); },
          [](const note::Merged& d) {
            std::string text = fmt::format("Merged {} into {}", count_phrase(d.files, "file", "files"),
                                           count_phrase(d.pages, "page", "pages"));
            // `left_out` is a count of its own, not taken off `files`: 3 files, 40 pages and 1
            // left out read "Merged 3 files into 40 pages; 1 file left out after failing".
            if (d.left_out != 0)
              text += fmt::format("; {} left out after failing", count_phrase(d.left_out, "file", "files"));
            return text;
          },
          [](const note::Exported& d) {
            return fmt::format("Exported {} as {}", count_phrase(d.characters, "character", "characters"),
                               format_name(d.format));
          },
      },
      detail);
}

StepNote StepNote::make(std::size_t step, NoteDetail detail) {
  // The sentence has to be made before `detail` is moved into the note on the next line.
  std::string text = note_text(detail);
  return StepNote{std::move(text), std::move(detail), step};
}

Json to_json(const StepNote& note) {
  return Json{{"step", note.step}, {"detail", detail_json(note.detail)}, {"text", note.text}};
}

Json to_json(const FileResult& r) {
  // The notes keep the order in which they stand in the result.
  Json notes = Json::array();
  for (const StepNote& note : r.notes) notes.push_back(to_json(note));
  return Json{{"inputs", r.inputs},
              {"ok", r.ok},
              {"error", optional_json(r.error)},
              {"pendingMerge", r.pending_merge},
              {"outputName", optional_json(r.output_name)},
              {"outputKind", velmora_json::to_json(r.output_kind)},
              {"inputSize", r.input_size},
              {"outputSize", r.output_size},
              {"notes", notes},
              {"numberedPages", r.numbered_pages},
              {"location", optional_json(r.location)}};
}

Json to_json(const FlowProgress& record) {
  // As with the note details, "kind" tells the records apart. A finished file carries its whole
  // result, in the same form as in the final report.
  return std::visit(
      Overloaded{
          [](const progress::FileStarted& p) {
            return Json{{"kind", "fileStarted"}, {"index", p.index}, {"total", p.total}, {"name", p.name}};
          },
          [](const progress::FileFinished& p) {
            return Json{{"kind", "fileFinished"},
                        {"index", p.index},
                        {"total", p.total},
                        {"result", to_json(p.result)}};
          },
          [](const progress::Merging& p) {
            return Json{{"kind", "merging"}, {"files", p.files}};
          },
      },
      record);
}

Json to_json(const FlowRunReport& report) {
  Json results = Json::array();
  for (const FileResult& r : report.results) results.push_back(to_json(r));
  return Json{{"results", results},
              {"cancelled", report.cancelled},
              {"summaryLocation", optional_json(report.summary_location)},
              {"summaryError", optional_json(report.summary_error)}};
}

std::string summary_text(const Flow& flow, const std::vector<FileResult>& results, bool cancelled) {
  std::string out;
  // A name that is empty or only white space is shown as "Untitled flow".
  const std::string_view name = velmora_utf::trim(flow.name);
  out += fmt::format("Flow: {}\n", name.empty() ? std::string_view("Untitled flow") : name);

  std::vector<std::string_view> labels;
  for (const FlowStep& step : flow.steps) labels.push_back(label(step));
  out += fmt::format("Steps: {}\n", fmt::join(labels, " → "));

  std::size_t written = 0;
  std::size_t failed = 0;
  for (const FileResult& r : results) {
    // An input waiting for the merge has no output of its own, so it counts as neither written nor
    // failed. With two inputs pending, one failed and the merged file written, the line reads
    // "Outputs: 1 written, 1 failed".
    if (r.pending_merge) continue;
    (r.ok ? written : failed) += 1;
  }
  out += fmt::format("Outputs: {} written, {} failed{}\n", written, failed,
                     cancelled ? " (stopped before the end)" : "");

  for (const FileResult& r : results) {
    // A result with several inputs names them on one line, such as "a.pdf + b.pdf".
    const std::string who = fmt::format("{}", fmt::join(r.inputs, " + "));
    out += '\n';
    // The first case that fits decides, so the order matters: an error is told even if a location
    // or a name is set, and the location goes before the bare output name.
    if (r.error)
      out += fmt::format("{} — failed: {}\n", who, *r.error);
    else if (r.pending_merge)
      out += fmt::format("{} — into the merge\n", who);
    else if (r.location)
      out += fmt::format("{} → {}\n", who, *r.location);
    else if (r.output_name)
      out += fmt::format("{} → {}\n", who, *r.output_name);
    else
      out += fmt::format("{}\n", who);
    for (const StepNote& note : r.notes) {
      // The index is checked against the steps before use; one beyond the end gets the plain label
      // "Step" and its sentence is still written.
      const std::string_view step_label =
          note.step < flow.steps.size() ? label(flow.steps[note.step]) : std::string_view("Step");
      out += fmt::format("  {}: {}\n", step_label, note.text);
    }
  }
  return out;
}

}  // namespace velmora_session::flow
