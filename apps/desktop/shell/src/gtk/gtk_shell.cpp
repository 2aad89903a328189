// The shell on GTK 3 and WebKitGTK 4.1.
//
// Threads: everything GTK and WebKit runs on the main thread. Scheme requests
// are answered on a small worker pool and finished on the main thread; every
// message to the page (events, channel messages, command answers) goes through
// one ordered outbox drained on the main thread.
#include "gtk_shell.hpp"

#include "velmora_shell/languages.hpp"
#include "velmora_shell/plugins.hpp"

#include <fmt/format.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <exception>
#include <system_error>

namespace velmora_shell {

namespace {

constexpr int kSchemeWorkers = 4;
constexpr int kWindowIconSize = 32;
constexpr const char* kMessageHandler = "velmora";

// ---- scheme requests ---------------------------------------------------------

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  auto* body = new std::vector<std::uint8_t>(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
      body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(answer, response.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(answer, value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

bool is_local_request(WebKitURISchemeRequest* request) {
  // The path alone does not say which host was asked; only "localhost" is ours.
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return false;
  const bool local = g_strcmp0(g_uri_get_host(uri), "localhost") == 0;
  g_uri_unref(uri);
  return local;
}

// WebKitGTK derives navigator.languages from LC_CTYPE alone, so a language
// chosen with LANGUAGE or LC_MESSAGES would never reach the page; hand it the
// user's own list instead.
void set_preferred_languages(WebKitWebContext* context) {
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) names.emplace_back(*name);
  const std::vector<std::string> tags = language_tags(names);
  if (tags.empty()) return;  // the C locale: WebKit's own default
  std::vector<const gchar*> list;
  for (const std::string& tag : tags) list.push_back(tag.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
}

}  // namespace

// ---- the outbox ----------------------------------------------------------------

void Outbox::post(Item item) {
  std::lock_guard lock(mutex_);
  if (shell_ == nullptr) return;  // the shell is gone; nothing can be delivered
  items_.push_back(std::move(item));
  if (scheduled_) return;
  scheduled_ = true;
  auto* self = new std::shared_ptr<Outbox>(shared_from_this());
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::shared_ptr<Outbox>*>(data))->drain();
        return G_SOURCE_REMOVE;
      },
      self, [](gpointer data) { delete static_cast<std::shared_ptr<Outbox>*>(data); });
}

void Outbox::drain() {
  std::deque<Item> items;
  GtkShell* shell = nullptr;
  {
    std::lock_guard lock(mutex_);
    items.swap(items_);
    scheduled_ = false;
    shell = shell_;
  }
  if (shell == nullptr) return;
  for (auto& item : items) item(*shell);
}

void Outbox::detach() {
  std::deque<Item> dropped;
  {
    std::lock_guard lock(mutex_);
    shell_ = nullptr;
    dropped.swap(items_);
  }
}

// ---- the shell -------------------------------------------------------------------

GtkShell::GtkShell(ShellConfig config)
    : config_(std::move(config)),
      outbox_(std::make_shared<Outbox>(this)),
      services_(std::make_shared<Services>(config_.front_end, config_.tiles, outbox_)),
      updater_(default_updater_settings(config_.version)) {}

GtkShell::~GtkShell() {
  update_cancel_.store(true);  // a download under way stops; its thread is joined last
  // Requests still queued are dropped unanswered; one being answered finishes
  // first, so no worker outlives the shell or calls the tile provider (and the
  // session behind it) once the program is closing.
  services_->closing.store(true);
  if (workers_ != nullptr) g_thread_pool_free(workers_, FALSE, TRUE);
  outbox_->detach();
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
  if (context_ != nullptr) g_object_unref(context_);
}

std::expected<void, std::string> GtkShell::init() {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));

  GError* error = nullptr;
  workers_ = g_thread_pool_new(&GtkShell::run_scheme_job, nullptr, kSchemeWorkers, FALSE, &error);
  if (workers_ == nullptr) {
    std::string text = error != nullptr ? error->message : "no threads";
    g_clear_error(&error);
    return std::unexpected(fmt::format("cannot start the request workers: {}", text));
  }

  // Local storage (the page's settings and recent files) must survive a restart.
  const std::string data_dir = (app_data_dir() / "webview").string();
  const std::string cache_dir = (app_cache_dir() / "webview").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  set_preferred_languages(context_);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  for (std::string_view scheme : {kAppScheme, kTileScheme}) {
    const std::string name(scheme);
    // Secure: the page is a secure context and may fetch tiles without
    // mixed-content blocking; CORS-enabled: module scripts, workers and the
    // cross-scheme tile fetch are allowed at all.
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
  webkit_web_context_register_uri_scheme(context_, std::string(kAppScheme).c_str(),
                                         &GtkShell::on_scheme_request, this, nullptr);
  webkit_web_context_register_uri_scheme(context_, std::string(kTileScheme).c_str(),
                                         &GtkShell::on_scheme_request, this, nullptr);

  if (config_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkShell::on_automation_started), this);
  }
  return {};
}

int GtkShell::run() {
  // Under automation the driver asks for the window when its session starts.
  if (!config_.automation) create_window(false);
  if (config_.setup) {
    if (auto ready = config_.setup(*this); !ready) {
      std::fprintf(stderr, "velmora: start-up failed: %s\n", ready.error().c_str());
      return 101;
    }
  }
  looping_ = true;
  gtk_main();
  looping_ = false;
  return exit_status_;
}

void GtkShell::emit_event(std::string_view name, const Json& payload) {
  run_script(event_script(name, payload));
}

void GtkShell::send_channel(std::uint64_t channel, const Json& payload) {
  run_script(channel_script(channel, payload));
}

void GtkShell::run_script(std::string script) {
  outbox_->post([script = std::move(script)](GtkShell& shell) {
    if (shell.view_ == nullptr) return;
    webkit_web_view_evaluate_javascript(shell.view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

void GtkShell::close_window() {
  outbox_->post([](GtkShell& shell) {
    if (shell.window_ != nullptr) gtk_widget_destroy(shell.window_);
  });
}

void GtkShell::quit(int status) {
  // Posted, so the view is never torn down inside one of its own callbacks.
  outbox_->post([status](GtkShell& shell) { shell.quit_now(status); });
}

void GtkShell::quit_now(int status) {
  exit_status_ = status;
  if (window_ != nullptr) {
    gtk_widget_destroy(window_);  // ends the loop through on_destroy
  } else if (looping_) {
    gtk_main_quit();
  }
}

// ---- window ----------------------------------------------------------------------

WebKitWebView* GtkShell::create_window(bool controlled_by_automation) {
  if (window_ != nullptr) return nullptr;  // the program has exactly one window

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::velmora",
                   G_CALLBACK(&GtkShell::on_script_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                       content, "is-controlled-by-automation", controlled_by_automation,
                                       nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkShell::on_web_process_terminated), this);
  g_signal_connect(view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;  // no second window, ever
                   }),
                   nullptr);
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     // window.close() and a driver's "close window" take the same
                     // road as the close control, so the page can keep its work.
                     auto* shell = static_cast<GtkShell*>(self);
                     if (shell->window_ != nullptr) gtk_window_close(GTK_WINDOW(shell->window_));
                   }),
                   this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), config_.window.title.c_str());
  gtk_window_set_role(GTK_WINDOW(window_), config_.window.label.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), config_.window.width, config_.window.height);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  set_window_icon();
  install_drop_target();
  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkShell::on_delete_event), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkShell::on_destroy), this);

  webkit_web_view_load_uri(view_, std::string(kStartUrl).c_str());
  gtk_widget_show_all(window_);
  return view_;
}

void GtkShell::set_window_icon() {
  // The page's own icon, so the window and the page show the same mark.
  auto file = config_.front_end.find("/favicon.png");
  if (!file) return;
  auto bytes = decompress(*file);
  if (!bytes) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return;
  gdk_pixbuf_loader_set_size(loader, kWindowIconSize, kWindowIconSize);
  const bool read = gdk_pixbuf_loader_write(loader, bytes->data(), bytes->size(), nullptr) &&
                    gdk_pixbuf_loader_close(loader, nullptr);
  if (GdkPixbuf* icon = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr; icon != nullptr) {
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
  }
  g_object_unref(loader);
}

gboolean GtkShell::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
  // The close request never closes the window: the page settles unsaved work
  // and then asks for close_window.
  static_cast<GtkShell*>(self)->emit_event("close-requested", Json(nullptr));
  return TRUE;
}

void GtkShell::on_destroy(GtkWidget*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  shell->window_ = nullptr;
  shell->view_ = nullptr;
  if (shell->looping_) gtk_main_quit();
}

void GtkShell::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                         gpointer self) {
  // The documents live in this process, so nothing is lost with the page: load
  // it again (posted, outside the signal), and it finds them in the session.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  static_cast<GtkShell*>(self)->outbox_->post([](GtkShell& shell) {
    if (shell.view_ != nullptr) webkit_web_view_load_uri(shell.view_, std::string(kStartUrl).c_str());
  });
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // Main frame and subframes alike: only the app's own pages may load,
      // so no other origin ever holds the message handler.
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && is_allowed_navigation(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      // What the view cannot show would become a download; the editor writes
      // files only through its commands.
      if (!webkit_response_policy_decision_is_mime_type_supported(
              WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// ---- automation ------------------------------------------------------------------

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->config_.app_name.c_str());
  webkit_application_info_set_version(info, shell->config_.version[0], shell->config_.version[1],
                                      shell->config_.version[2]);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkShell::on_create_web_view), self);
}

WebKitWebView* GtkShell::on_create_web_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<GtkShell*>(self)->create_window(true);
}

// ---- scheme requests -------------------------------------------------------------

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  const std::string scheme = webkit_uri_scheme_request_get_scheme(request);
  auto* job = new SchemeJob{shell->services_, static_cast<WebKitURISchemeRequest*>(g_object_ref(request)),
                            scheme == kTileScheme ? SchemeJob::Kind::Tile : SchemeJob::Kind::App,
                            webkit_uri_scheme_request_get_path(request), is_local_request(request)};
  g_thread_pool_push(shell->workers_, job, nullptr);
}

void GtkShell::run_scheme_job(gpointer data, gpointer) {
  std::unique_ptr<SchemeJob> job(static_cast<SchemeJob*>(data));
  const Services& services = *job->services;

  SchemeResponse response;
  if (services.closing.load()) {
    response = text_response(503, "closing");
  } else if (!job->local) {
    response = text_response(404, "not found");
  } else if (job->kind == SchemeJob::Kind::Tile) {
    try {
      response = services.tiles ? services.tiles(job->path) : text_response(404, "no tile provider");
    } catch (const std::exception& e) {
      // An exception must not cross the thread pool's C frames.
      response = text_response(500, fmt::format("render failed: {}", e.what()));
    }
    add_tile_cors(response);
  } else {
    response = serve_asset(services.front_end, job->path);
  }

  WebKitURISchemeRequest* request = job->request;
  services.outbox->post([request, response = std::move(response)](GtkShell&) mutable {
    finish_scheme_request(request, std::move(response));
    g_object_unref(request);
  });
}

// ---- commands --------------------------------------------------------------------

gboolean GtkShell::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                     WebKitScriptMessageReply* reply, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  // The answer is sent later through the outbox, in order with events.
  webkit_script_message_reply_ref(reply);
  JSCContext* js = jsc_value_get_context(value);
  g_object_ref(js);
  auto holder = std::shared_ptr<WebKitScriptMessageReply>(reply, [js](WebKitScriptMessageReply* r) {
    webkit_script_message_reply_unref(r);
    g_object_unref(js);
  });
  auto outbox = shell->outbox_;
  // The sink runs once, on whichever thread answers; it gives its share of the
  // reply to the main thread, so the WebKit objects are released there and
  // never on a worker.
  auto sink = [outbox, holder, js](std::string text) mutable {
    outbox->post([holder = std::move(holder), js, text = std::move(text)](GtkShell&) {
      JSCValue* answer = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(holder.get(), answer);
      g_object_unref(answer);
    });
  };

  const char* uri = shell->view_ != nullptr ? webkit_web_view_get_uri(shell->view_) : nullptr;
  if (uri == nullptr || !is_app_url(uri)) {
    Reply(std::string(), sink).err(Json("commands are accepted only from the application's own page"));
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    Reply(std::string(), sink).err(Json("invalid command message: expected the JSON text of {cmd, args}"));
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  auto message = parse_command_message(text);
  g_free(text);
  if (!message) {
    Reply(std::string(), sink).err(Json(message.error()));
    return TRUE;
  }

  Reply answer(message->cmd, sink);
  if (!shell->handle_plugin(message->cmd, message->args, answer)) {
    bool handled = false;
    try {
      handled =
          shell->config_.commands && shell->config_.commands(*shell, message->cmd, message->args, answer);
    } catch (const std::exception& e) {
      // Never let an exception unwind through WebKit's signal emission.
      handled = true;
      if (answer.pending()) answer.err(Json(fmt::format("command {} failed: {}", message->cmd, e.what())));
    }
    if (!handled && answer.pending()) answer.err(Json(command_not_found(message->cmd)));
  }
  return TRUE;
}

std::expected<std::unique_ptr<Shell>, std::string> create_gtk_shell(ShellConfig config) {
  auto shell = std::make_unique<GtkShell>(std::move(config));
  if (auto ready = shell->init(); !ready) return std::unexpected(ready.error());
  return shell;
}

}  // namespace velmora_shell
