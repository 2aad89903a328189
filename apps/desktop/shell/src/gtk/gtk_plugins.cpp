// The shell's own commands: file and message dialogs, opening addresses with
// the desktop's default handler, and ending or restarting the process.
#include "gtk_shell.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <memory>

namespace velmora_shell {

namespace {

// Takes ownership of a GLib-allocated string and frees it; null becomes an empty string.
std::string take_string(gchar* text) {
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

// An existing directory becomes the starting folder, with no name proposed. For any other path the
// parent folder is used if it exists: saving to /docs/plan.pdf starts in /docs with the name
// plan.pdf filled in, while opening preselects the file only if it is there. The error_code
// overloads make a failed lookup count as "no" instead of throwing.
void apply_default_path(GtkFileChooser* chooser, const std::string& path, bool save) {
  std::error_code ec;
  const std::filesystem::path target(path);
  if (std::filesystem::is_directory(target, ec)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  const auto folder = target.parent_path();
  if (!folder.empty() && std::filesystem::is_directory(folder, ec)) {
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  }
  if (save) {
    gtk_file_chooser_set_current_name(chooser, target.filename().c_str());
  } else if (std::filesystem::exists(target, ec)) {
    gtk_file_chooser_set_filename(chooser, path.c_str());
  }
}

// Keeps a dialog's answer until the user responds.
struct PendingDialog {
  // The dialog functions allocate this on the heap and pass it as signal data; the response
  // handler takes ownership back and deletes it.
  Reply reply;
  // Decides the shape of the answer: an array of paths when true, even for one file, or a single
  // path when false.
  bool multiple = false;
  std::string kind;  // message dialogs: "message", "ask" or "confirm"
};

// Any response other than accept answers null, which is how the page learns that the user
// cancelled.
void on_file_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  Json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    Json paths = Json::array();
    for (GSList* item = names; item != nullptr; item = item->next)
      paths.push_back(take_string(static_cast<gchar*>(item->data)));
    // Frees only the list nodes, as take_string has already freed each name.
    g_slist_free(names);
    if (pending->multiple) {
      answer = std::move(paths);
    } else if (!paths.empty()) {
      answer = paths.front();
    }
  }
  pending->reply.ok(answer);
  // Drops the reference that show_file_dialog got when it created the dialog; nothing else there
  // releases it.
  g_object_unref(dialog);
}

void on_message_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  if (pending->kind == "message") {
    pending->reply.ok(nullptr);
  } else {
    // "ask" has a Yes button and "confirm" an OK button, so either one means true. Every other
    // response, such as closing the dialog, means false.
    pending->reply.ok(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

// Returns true when the name belongs to the shell, even if the arguments were bad, because the
// reply has then been answered or moved to whoever will answer it. On false the reply is
// untouched, and on_script_message offers the command to the configured handler.
bool GtkShell::handle_plugin(std::string_view name, const Json& args, Reply& reply) {
  using namespace plugin;
  if (name == kDialogOpen || name == kDialogSave) {
    auto options = read_file_dialog_options(name, args);
    if (!options) {
      // Arguments are checked before the queue is consulted, so a malformed call gets its error
      // under automation too and uses up no queued answer.
      reply.err(Json(options.error()));
    } else if (!answer_from_queue(name, reply)) {
      show_file_dialog(name == kDialogSave, std::move(*options), std::move(reply));
    }
    return true;
  }
  if (name == kDialogMessage || name == kDialogAsk || name == kDialogConfirm) {
    auto options = read_message_dialog_options(name, args);
    if (!options) {
      reply.err(Json(options.error()));
    } else if (!answer_from_queue(name, reply)) {
      // Passes on the part of the name after the bar, so a name ending in "|ask" gives "ask".
      // Without a bar, npos + 1 wraps to 0 and the whole name is passed.
      show_message_dialog(name.substr(name.find('|') + 1), std::move(*options), std::move(reply));
    }
    return true;
  }
  if (name == kOpenUrl) {
    auto url = read_arg<std::string>(name, args, "url");
    if (!url) {
      // The address is launched only after check_open_url has accepted it.
      reply.err(Json(url.error()));
    } else if (auto allowed = check_open_url(*url); !allowed) {
      reply.err(Json(allowed.error()));
    } else {
      open_url(std::move(*url), std::move(reply));
    }
    return true;
  }
  if (name == kRevealItem) {
    auto path = read_arg<std::string>(name, args, "path");
    if (!path) {
      reply.err(Json(path.error()));
    } else if (auto item = check_reveal_path(*path); !item) {
      reply.err(Json(item.error()));
    } else {
      // Uses the path that the check returned, not the raw argument.
      reveal_item(std::move(*item), std::move(reply));
    }
    return true;
  }
  if (name == kUpdaterCheck) {
    check_for_update(std::move(reply));
    return true;
  }
  if (name == kUpdaterDownloadAndInstall) {
    // The argument is the number of the channel handed on to download_and_install.
    auto channel = read_arg<std::uint64_t>(name, args, "onEvent");
    if (!channel) {
      reply.err(Json(channel.error()));
    } else {
      download_and_install(*channel, std::move(reply));
    }
    return true;
  }
  if (name == kExit) {
    auto code = read_exit_code(args);
    if (!code) {
      reply.err(Json(code.error()));
    } else {
      // Answer first, then quit: both go through the outbox, which runs its items in order. The
      // other way round, the window would be destroyed before the page got its answer.
      reply.ok(nullptr);
      quit(*code);
    }
    return true;
  }
  if (name == kRelaunch) {
    relaunch(reply);
    return true;
  }
  // Outside automation this name is not recognised and falls through to false like any unknown
  // command.
  if (name == kQueueDialogAnswer && config_.automation) {
    auto answer = read_arg<Json>(name, args, "answer");
    auto delay = read_arg<std::optional<std::uint32_t>>(name, args, "delayMs");
    if (!answer) {
      reply.err(Json(answer.error()));
    } else if (!delay) {
      reply.err(Json(delay.error()));
    } else {
      // Answers are used first in, first out, one for each dialog command; a missing delay counts
      // as 0 and answers at once.
      dialog_answers_.push_back({std::move(*answer), delay->value_or(0)});
      reply.ok(nullptr);
    }
    return true;
  }
  return false;
}

// True means the reply has been used or moved and no dialog may be shown; false leaves it intact
// for the real dialog.
bool GtkShell::answer_from_queue(std::string_view name, Reply& reply) {
  // A driven window cannot click native dialogs, so under automation they
  // never show; a test queues what the user would have chosen.
  if (!config_.automation) return false;
  if (dialog_answers_.empty()) {
    // With nothing queued, the dialog behaves as if it had been dismissed: false for the yes/no
    // kinds, null for the rest.
    const bool yes_no = name == plugin::kDialogAsk || name == plugin::kDialogConfirm;
    reply.ok(yes_no ? Json(false) : Json(nullptr));
  } else {
    QueuedAnswer next = std::move(dialog_answers_.front());
    dialog_answers_.pop_front();
    if (next.delay_ms == 0) {
      reply.ok(next.answer);
    } else {
      // As a user who takes a while to choose: the page goes on meanwhile.
      struct Later {
        Reply reply;
        Json answer;
      };
      g_timeout_add(
          next.delay_ms,
          [](gpointer data) -> gboolean {
            // Takes ownership of the heap object, which is gone when this returns. The timeout
            // must therefore fire just once, as G_SOURCE_REMOVE ensures.
            std::unique_ptr<Later> later(static_cast<Later*>(data));
            later->reply.ok(later->answer);
            return G_SOURCE_REMOVE;
          },
          new Later{std::move(reply), std::move(next.answer)});
    }
  }
  return true;
}

// Shows the dialog and returns at once; the reply is answered later by on_file_dialog_response.
// Saving takes precedence over options.directory, and multiple selection applies only to opening.
void GtkShell::show_file_dialog(bool save, FileDialogOptions options, Reply reply) {
  const GtkFileChooserAction action = save                ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = options.title.value_or(save                ? "Save File"
                                                   : options.directory ? "Open Folder"
                                                                       : "Open File");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), window_ != nullptr ? GTK_WINDOW(window_) : nullptr, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, !save && options.multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const FileFilter& filter : options.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      // A file passes the filter if it matches any one of its patterns.
      gtk_file_filter_add_pattern(gtk_filter, extension_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }
  if (options.default_path && !options.default_path->empty())
    apply_default_path(chooser, *options.default_path, save);

  // Repeats the condition given to the chooser above, so that the shape of the answer agrees with
  // what the user could select. The two must change together.
  auto* pending = new PendingDialog{std::move(reply), !save && options.multiple, {}};
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_dialog_response), pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkShell::show_message_dialog(std::string_view kind, MessageDialogOptions options, Reply reply) {
  // An explicit warning or error kind wins; otherwise a plain message gets the info icon, and ask
  // and confirm get the question icon.
  const GtkMessageType type = options.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                              : options.kind == MessageKind::Error ? GTK_MESSAGE_ERROR
                              : kind == "message"                  ? GTK_MESSAGE_INFO
                                                                   : GTK_MESSAGE_QUESTION;
  const GtkButtonsType buttons = kind == "ask"       ? GTK_BUTTONS_YES_NO
                                 : kind == "confirm" ? GTK_BUTTONS_OK_CANCEL
                                                     : GTK_BUTTONS_OK;
  // The text goes in as an argument to "%s" because this parameter is a printf format; a message
  // containing "50%" would otherwise be misread.
  GtkWidget* dialog =
      gtk_message_dialog_new(window_ != nullptr ? GTK_WINDOW(window_) : nullptr,
                             static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             type, buttons, "%s", options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.value_or(config_.app_name).c_str());
  // Copies kind, which is only a view into the command name and would not last until the user
  // responds.
  auto* pending = new PendingDialog{std::move(reply), false, std::string(kind)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_dialog_response), pending);
  gtk_widget_show(dialog);
}

void GtkShell::open_url(std::string url, Reply reply) {
  // The launch finishes after this function has returned, and the C callback can capture nothing,
  // so the reply travels as a heap pointer that the callback deletes.
  auto* pending = new Reply(std::move(reply));
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Reply> answer(static_cast<Reply*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          answer->ok(nullptr);
        } else {
          answer->err(Json(fmt::format("cannot open the address: {}",
                                       error != nullptr ? error->message : "unknown error")));
          g_clear_error(&error);
        }
      },
      pending);
}

namespace {

struct PendingReveal {
  Reply reply;
  // Address of the parent folder for the fallback; empty if it could not be converted.
  std::string folder_uri;
};

// Answers the reply in either case. An empty folder address skips the launch and leaves error
// null, which selects the "no file manager" text.
void open_folder_instead(std::unique_ptr<PendingReveal> pending) {
  GError* error = nullptr;
  if (!pending->folder_uri.empty() &&
      g_app_info_launch_default_for_uri(pending->folder_uri.c_str(), nullptr, &error)) {
    pending->reply.ok(nullptr);
  } else {
    pending->reply.err(Json(
        fmt::format("cannot show the folder: {}", error != nullptr ? error->message : "no file manager")));
  }
  g_clear_error(&error);
}

}  // namespace

void GtkShell::reveal_item(std::filesystem::path item, Reply reply) {
  // The file manager's own interface selects the item in its folder; without
  // one, the folder opens with the desktop's default handler.
  gchar* uri = g_filename_to_uri(item.c_str(), nullptr, nullptr);
  gchar* folder = g_filename_to_uri(item.parent_path().c_str(), nullptr, nullptr);
  auto pending =
      std::make_unique<PendingReveal>(PendingReveal{std::move(reply), folder != nullptr ? folder : ""});
  g_free(folder);
  // Skips the bus when the path could not be turned into a URI, as there would be nothing to
  // select; the null bus then leads to the folder fallback.
  GDBusConnection* bus = uri != nullptr ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr) : nullptr;
  if (bus == nullptr) {
    g_free(uri);
    open_folder_instead(std::move(pending));
    return;
  }
  const gchar* uris[] = {uri, nullptr};
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingReveal> pending(static_cast<PendingReveal*>(data));
        GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        // A failed call, for instance when no program offers this interface, ends here. Ownership
        // moves on to the fallback, so the page still gets exactly one answer.
        if (answer == nullptr) {
          open_folder_instead(std::move(pending));
          return;
        }
        g_variant_unref(answer);
        pending->reply.ok(nullptr);
      },
      pending.release());
  g_object_unref(bus);  // the call holds its own reference
  // Freeing is fine here, since g_variant_new copied the strings into the message.
  g_free(uri);
}

void GtkShell::relaunch(Reply& reply) {
  // Start the same program file with the same arguments, then leave; after an
  // update, the file that replaced it.
  const std::filesystem::path program = installed_program_.value_or(running_program());
  if (program.empty()) {
    reply.err(Json(std::string("cannot restart the program: its file is unknown")));
    return;
  }
  // The new process must start before this one quits. If starting fails, the page gets the error
  // and the current program keeps running.
  if (auto started = start_program(program, config_.args); !started) {
    reply.err(Json(fmt::format("cannot restart the program: {}", started.error())));
    return;
  }
  reply.ok(nullptr);
  quit(0);
}

}  // namespace velmora_shell
