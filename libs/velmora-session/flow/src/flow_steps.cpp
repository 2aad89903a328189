// The work of each flow step on the bytes of one file. Steps that edit the
// document parse the bytes, edit, stamp the modification date and save the
// whole file again; steps that need the engine open a document of their own
// and close it before they return.

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include <velmora_convert/markdown.hpp>
#include <velmora_crypt/encrypt.hpp>
#include <velmora_doc/document.hpp>
#include <velmora_flatten/flatten.hpp>
#include <velmora_metadata/properties.hpp>
#include <velmora_metadata/stamp.hpp>
#include <velmora_metadata/text.hpp>
#include <velmora_numbering/numbering.hpp>
#include <velmora_redact/page.hpp>
#include <velmora_unmark/unmark.hpp>
#include <velmora_watermark/watermark.hpp>

#include "velmora_session/clock.hpp"
#include "velmora_session/compress.hpp"
#include "velmora_session/conversion.hpp"
#include "velmora_session/find_redact.hpp"
#include "velmora_session/flow_run.hpp"
#include "velmora_session/markdown.hpp"
#include "velmora_session/numbering.hpp"

namespace velmora_session::flow::steps {
namespace {

using Failure = std::unexpected<std::string>;
using StepResult = std::expected<Applied, std::string>;

std::string unreadable(const std::string& why) {
  return fmt::format("this file could not be read as a PDF ({})", why);
}

std::expected<velmora_doc::Document, std::string> parse(const Bytes& bytes) {
  auto doc = velmora_doc::Document::from_bytes(std::span<const std::uint8_t>(bytes));
  if (!doc) return Failure(unreadable(doc.error().message()));
  return std::move(*doc);
}

// Stamps the modification date and rewrites the whole file.
StepResult stamp_and_save(velmora_doc::Document& doc, NoteDetail detail) {
  velmora_metadata::touch_modified(doc, clock::now_unix_seconds());
  auto saved = doc.save_full();
  if (!saved) return Failure(saved.error().message());
  const auto span = saved->span();
  return Applied::pdf(Bytes(span.begin(), span.end()), std::move(detail));
}

// An engine document of the step's own, closed when it goes.
class Opened {
 public:
  static std::expected<Opened, std::string> open(velmora_engine::Engine& engine, const Bytes& bytes) {
    auto handle = engine.open_bytes(Bytes(bytes));
    if (!handle) return Failure(unreadable(handle.error().message()));
    return Opened(engine, *handle);
  }
  Opened(Opened&& other) noexcept
      : engine_(other.engine_), handle_(std::exchange(other.handle_, std::nullopt)) {}
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  Opened& operator=(Opened&&) = delete;
  ~Opened() { close(); }
  velmora_engine::DocHandle handle() const { return *handle_; }
  void close() {
    if (handle_) engine_.close(*std::exchange(handle_, std::nullopt));
  }

 private:
  Opened(velmora_engine::Engine& engine, velmora_engine::DocHandle handle)
      : engine_(engine), handle_(handle) {}
  velmora_engine::Engine& engine_;
  std::optional<velmora_engine::DocHandle> handle_;
};

std::expected<std::uint32_t, std::string> page_count(const velmora_doc::Document& doc) {
  auto count = doc.page_count();
  if (!count) return Failure(count.error().message());
  return *count;
}

StepResult rotate(const RotateStep& step, Bytes bytes) {
  auto doc = parse(bytes);
  if (!doc) return Failure(doc.error());
  auto count = page_count(*doc);
  if (!count) return Failure(count.error());
  std::uint32_t rotated = 0;
  const velmora_doc::Document::PageIndexScope index(*doc);
  for (std::uint32_t page = 0; page < *count; ++page) {
    const bool chosen = step.pages == PageSet::All || (step.pages == PageSet::Odd && page % 2 == 0) ||
                        (step.pages == PageSet::Even && page % 2 == 1);
    if (!chosen) continue;
    if (auto done = doc->rotate_page(page, step.degrees); !done) return Failure(done.error().message());
    ++rotated;
  }
  return stamp_and_save(*doc, note::Rotated{rotated, step.degrees});
}

StepResult compress(const StepContext& context, const CompressStep& step, Bytes bytes) {
  auto done = compress::compress_bytes(context.engine, bytes, step.level);
  if (!done) return Failure(unreadable(done.error().message()));
  const auto& stats = done->second;
  return Applied::pdf(std::move(done->first), note::Compressed{static_cast<std::size_t>(stats.before_bytes),
                                                               static_cast<std::size_t>(stats.after_bytes),
                                                               stats.images_reduced, stats.reduced_to_dpi});
}

std::string numbered_label(const NumberPagesStep& step, std::uint64_t number, std::uint32_t digits) {
  std::string digits_text = fmt::format("{}", number);
  if (digits_text.size() < digits) digits_text.insert(0, digits - digits_text.size(), '0');
  return step.prefix + digits_text + step.suffix;
}

StepResult number_pages(const StepContext& context, const NumberPagesStep& step, Bytes bytes) {
  const auto style =
      numbering::label_style(step.anchor, step.font, {0, 0, 0}, step.font_size, 1.0f, step.margin);
  std::uint64_t first = step.start_at;
  if (step.continue_across_files) {
    first = context.numbered_so_far > std::numeric_limits<std::uint64_t>::max() - first
                ? std::numeric_limits<std::uint64_t>::max()
                : first + context.numbered_so_far;
  }
  const auto digits = static_cast<std::uint32_t>(std::min<std::uint64_t>(step.digits, 20));
  const velmora_numbering::Numbering request{step.prefix, step.suffix, first, digits};

  auto doc = parse(bytes);
  if (!doc) return Failure(doc.error());
  auto count = page_count(*doc);
  if (!count) return Failure(count.error());
  std::vector<std::uint32_t> pages(*count);
  for (std::uint32_t i = 0; i < *count; ++i) pages[i] = i;
  if (auto done = velmora_numbering::add_numbering(*doc, pages, request, style); !done)
    return Failure(done.error().message());

  const std::uint64_t last = *count == 0 ? first
                             : first > std::numeric_limits<std::uint64_t>::max() - (*count - 1)
                                 ? std::numeric_limits<std::uint64_t>::max()
                                 : first + (*count - 1);
  auto applied = stamp_and_save(
      *doc, note::Numbered{*count, numbered_label(step, first, digits), numbered_label(step, last, digits)});
  if (applied) applied->numbered = *count;
  return applied;
}

std::string with_stem(const std::string& value, std::string_view stem_text) {
  std::string out;
  for (std::size_t i = 0; i < value.size();) {
    if (std::string_view(value).substr(i).starts_with("{name}")) {
      out += stem_text;
      i += 6;
    } else {
      out += value[i++];
    }
  }
  return out;
}

StepResult set_properties(const StepContext& context, const SetPropertiesStep& step, Bytes bytes) {
  auto doc = parse(bytes);
  if (!doc) return Failure(doc.error());
  const velmora_metadata::Properties current = velmora_metadata::read(*doc);
  note::PropertiesSet detail;
  auto value = [&](const std::optional<std::string>& wanted, const std::optional<std::string>& now,
                   std::string_view name) {
    if (!wanted) return now.value_or("");
    detail.fields.emplace_back(name);
    return with_stem(*wanted, context.stem);
  };
  velmora_metadata::Edit edit;
  edit.title = value(step.title, current.title, "title");
  edit.author = value(step.author, current.author, "author");
  edit.subject = value(step.subject, current.subject, "subject");
  edit.keywords = value(step.keywords, current.keywords, "keywords");
  if (auto done = velmora_metadata::apply(*doc, edit, clock::now_unix_seconds()); !done)
    return Failure(done.error().message());
  return stamp_and_save(*doc, std::move(detail));
}

StepResult remove_markup(Bytes bytes) {
  auto doc = parse(bytes);
  if (!doc) return Failure(doc.error());
  auto survey = velmora_unmark::remove_markup(*doc);
  if (!survey) return Failure(survey.error().message());
  return stamp_and_save(*doc, note::MarkupRemoved{static_cast<std::size_t>(survey->annotations),
                                                  static_cast<std::size_t>(survey->layers)});
}

StepResult flatten(const FlattenStep& step, Bytes bytes) {
  auto doc = parse(bytes);
  if (!doc) return Failure(doc.error());
  auto stats = velmora_flatten::flatten(*doc, {step.annotations, step.form_fields});
  if (!stats) return Failure(stats.error().message());
  return stamp_and_save(*doc, note::Flattened{static_cast<std::size_t>(stats->flattened),
                                              static_cast<std::size_t>(stats->skipped)});
}

StepResult watermark(const WatermarkStep& step, Bytes bytes) {
  auto location = velmora_watermark::location_from_str(step.location);
  if (!location) return Failure(location.error().message());
  velmora_watermark::WatermarkOptions options;
  options.text = step.text;
  options.location = *location;
  options.orientation = step.orientation_deg;
  options.opacity = std::clamp(step.opacity, 0.0f, 1.0f);
  options.text_scale = step.text_scale;
  options.density = step.density;
  auto doc = parse(bytes);
  if (!doc) return Failure(doc.error());
  auto count = page_count(*doc);
  if (!count) return Failure(count.error());
  if (auto done = velmora_watermark::apply_watermark(*doc, options); !done)
    return Failure(done.error().message());
  return stamp_and_save(*doc, note::Watermarked{*count});
}

StepResult protect(const StepContext& context, Bytes bytes) {
  if (!context.password || context.password->empty()) return Failure("no password was given for this run");
  auto sealed = velmora_crypt::encrypt_document(bytes, *context.password, *context.password,
                                                velmora_crypt::PermissionFlags::all());
  if (!sealed) return Failure(sealed.error().message());
  return Applied::pdf(std::move(*sealed), note::Protected{});
}

StepResult export_text(const StepContext& context, Bytes bytes, OutputKind kind) {
  std::optional<std::string> text;
  if (kind == OutputKind::Markdown && context.markdown_hook && *context.markdown_hook) {
    text = (*context.markdown_hook)(bytes);
  }
  if (!text) {
    auto opened = Opened::open(context.engine, bytes);
    if (!opened) return Failure(opened.error());
    SessionResult<std::string> made = std::string();
    if (kind == OutputKind::Markdown) {
      auto layout = convert::layout_of(context.engine, opened->handle(), convert::LayoutPictures::LeftOut);
      if (!layout) return Failure(layout.error().message());
      made = velmora_convert::markdown::to_markdown(*layout);
      if (velmora_metadata::text::is_blank(*made))
        made = markdown::page_text_as_markdown(context.engine, opened->handle());
    } else {
      made = markdown::page_text_as_plain(context.engine, opened->handle());
    }
    opened->close();
    if (!made) return Failure(made.error().message());
    text = std::move(*made);
  }
  if (velmora_metadata::text::is_blank(*text))
    return Failure("there is no text in this file to export — a scan needs OCR first");
  std::size_t characters = 0;
  for (unsigned char c : *text) characters += (c & 0xC0) != 0x80;
  return Applied{{note::Exported{kind, characters}}, TextContent{std::move(*text), kind}, 0};
}

StepResult redact(const StepContext& context, const RedactStep& step, Bytes bytes) {
  // The file stays open in the engine while its pages are redacted, for text
  // that only the engine can measure.
  auto source = Opened::open(context.engine, bytes);
  if (!source) return Failure(source.error());
  find_redact::RedactionScanDto scan;
  {
    find_redact::ScanForRedactionRequest request;
    request.handle = source->handle();
    request.categories = step.categories;
    request.terms = step.terms;
    request.match_case = step.match_case;
    request.whole_word = step.whole_word;
    auto scanned = find_redact::scan_for_redaction_impl(context.engine, request);
    if (!scanned) return Failure(scanned.error().message());
    scan = std::move(*scanned);
  }
  if (scan.truncated) {
    return Failure(fmt::format(
        "more than {} matches — too many to remove unreviewed; open this file and use Find & redact",
        scan.candidates.size()));
  }
  std::vector<NoteDetail> details;
  if (scan.candidates.empty()) details.emplace_back(note::NothingToRedact{});
  if (!scan.pages_without_text.empty()) {
    note::PagesWithoutText without;
    for (std::uint32_t page : scan.pages_without_text) without.pages.push_back(page + 1);
    details.emplace_back(std::move(without));
  }
  if (scan.candidates.empty()) return Applied{std::move(details), PdfContent{std::move(bytes)}, 0};

  std::vector<find_redact::RedactArea> areas;
  for (const auto& match : scan.candidates) {
    for (const auto& quad : match.quads) areas.push_back({match.page_index, quad});
  }
  const float shade = step.fill == RedactFill::White ? 1.0f : 0.0f;
  auto doc = parse(bytes);
  if (!doc) return Failure(doc.error());
  const velmora_doc::Document::PageIndexScope index(*doc);
  find_redact::EngineCharReader engine_chars(context.engine, source->handle());
  if (auto done = find_redact::redact_all(*doc, areas, {shade, shade, shade}, engine_chars); !done)
    return Failure(done.error().message());
  source->close();
  velmora_metadata::touch_modified(*doc, clock::now_unix_seconds());
  auto saved = doc->save_full();
  if (!saved) return Failure(saved.error().message());
  Bytes result(saved->span().begin(), saved->span().end());

  // Read the saved file back: a match whose text can still be read fails the file.
  {
    auto opened = Opened::open(context.engine, result);
    if (!opened) return Failure(opened.error());
    auto readable = find_redact::unredacted_areas(context.engine, opened->handle(), areas);
    opened->close();
    if (!readable) return Failure(readable.error().message());
    if (!readable->empty()) {
      std::vector<std::uint32_t> pages;
      for (std::size_t i = 0; i < readable->size(); ++i) {
        if (i > 0 && (*readable)[i].page_index == (*readable)[i - 1].page_index) continue;
        pages.push_back((*readable)[i].page_index + 1);
      }
      return Failure(
          fmt::format("{} of {} matches could still be read after redacting (page {}), so nothing was "
                      "written for this file; "
                      "open it and redact by hand",
                      readable->size(), areas.size(), fmt::join(pages, ", ")));
    }
  }

  note::Redacted redacted;
  redacted.total = static_cast<std::uint32_t>(scan.candidates.size());
  for (const auto& match : scan.candidates) {
    auto it = std::find_if(redacted.by_category.begin(), redacted.by_category.end(),
                           [&](const CategoryCount& c) { return c.category == match.category; });
    if (it == redacted.by_category.end())
      redacted.by_category.push_back({match.category, 1});
    else
      ++it->count;
    redacted.pages.push_back(match.page_index + 1);
  }
  std::sort(redacted.pages.begin(), redacted.pages.end());
  redacted.pages.erase(std::unique(redacted.pages.begin(), redacted.pages.end()), redacted.pages.end());
  details.insert(details.begin(), std::move(redacted));
  return Applied{std::move(details), PdfContent{std::move(result)}, 0};
}

}  // namespace

std::expected<Applied, std::string> apply(const StepContext& context, const FlowStep& step, Bytes bytes) {
  switch (step.kind()) {
    case FlowStep::Kind::Rotate:
      return rotate(std::get<RotateStep>(step.settings), std::move(bytes));
    case FlowStep::Kind::Compress:
      return compress(context, std::get<CompressStep>(step.settings), std::move(bytes));
    case FlowStep::Kind::Redact:
      return redact(context, std::get<RedactStep>(step.settings), std::move(bytes));
    case FlowStep::Kind::NumberPages:
      return number_pages(context, std::get<NumberPagesStep>(step.settings), std::move(bytes));
    case FlowStep::Kind::SetProperties:
      return set_properties(context, std::get<SetPropertiesStep>(step.settings), std::move(bytes));
    case FlowStep::Kind::Flatten:
      return flatten(std::get<FlattenStep>(step.settings), std::move(bytes));
    case FlowStep::Kind::RemoveMarkup:
      return remove_markup(std::move(bytes));
    case FlowStep::Kind::Watermark:
      return watermark(std::get<WatermarkStep>(step.settings), std::move(bytes));
    case FlowStep::Kind::Protect:
      return protect(context, std::move(bytes));
    case FlowStep::Kind::Merge:
      return Failure("a merge cannot run on one file at a time");
    case FlowStep::Kind::ExportMarkdown:
      return export_text(context, std::move(bytes), OutputKind::Markdown);
    case FlowStep::Kind::ExportText:
      return export_text(context, std::move(bytes), OutputKind::Text);
  }
  return Failure("unknown step");
}

}  // namespace velmora_session::flow::steps
