#pragma once
// The GTK + WebKitGTK shell's inner parts, shared by its source files.

#include "velmora_shell/plugins.hpp"
#include "velmora_shell/shell.hpp"
#include "velmora_shell/updater.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace velmora_shell {

class GtkShell;

/// The updater's settings of this build, for the program of `version`.
UpdaterSettings default_updater_settings(const unsigned (&version)[3]);

/// Work handed to the main thread from any thread, run there in the order posted.
class Outbox : public std::enable_shared_from_this<Outbox> {
 public:
  using Item = std::function<void(GtkShell&)>;
  explicit Outbox(GtkShell* shell) : shell_(shell) {}
  void post(Item item);
  /// Called by the shell as it goes: later posts are dropped.
  void detach();

 private:
  void drain();
  std::mutex mutex_;
  std::deque<Item> items_;
  bool scheduled_ = false;
  GtkShell* shell_;
};

/// What the scheme workers need; shared so that a worker finishing late never
/// reaches a shell that is gone.
struct Services {
  EmbeddedFiles front_end;
  TileProvider tiles;
  std::shared_ptr<Outbox> outbox;
  /// Set as the shell goes: queued requests are no longer served.
  mutable std::atomic<bool> closing{false};
};

struct SchemeJob {
  enum class Kind { App, Tile };
  std::shared_ptr<const Services> services;
  WebKitURISchemeRequest* request;  // one reference, released on the main thread
  Kind kind;
  std::string path;
  bool local;  // host "localhost"
};

class GtkShell final : public Shell {
 public:
  explicit GtkShell(ShellConfig config);
  ~GtkShell() override;

  std::expected<void, std::string> init();

  void emit_event(std::string_view name, const Json& payload) override;
  void send_channel(std::uint64_t channel, const Json& payload) override;
  void close_window() override;
  int run() override;

 private:
  friend class Outbox;

  WebKitWebView* create_window(bool controlled_by_automation);
  void run_script(std::string script);
  void quit(int status);
  void quit_now(int status);

  // Shell commands ("plugin:..."); false when `name` is not one of them.
  bool handle_plugin(std::string_view name, const Json& args, Reply& reply);
  void show_file_dialog(bool save, FileDialogOptions options, Reply reply);
  void show_message_dialog(std::string_view kind, MessageDialogOptions options, Reply reply);
  void open_url(std::string url, Reply reply);
  void reveal_item(std::filesystem::path item, Reply reply);
  void relaunch(Reply& reply);
  // Self-update ("plugin:updater|..."); the network work runs on update_job_.
  void check_for_update(Reply reply);
  void download_and_install(std::uint64_t channel, Reply reply);
  bool start_update_job(std::function<void(const std::atomic<bool>& cancel)> work);

  // Files dropped from other programs reach the page as "drag-drop" events.
  void install_drop_target();
  void deliver_dropped_uris(std::string_view uri_list);
  void set_window_icon();
  // Under automation a queued answer stands in for a dialog; true when one did.
  bool answer_from_queue(std::string_view name, Reply& reply);

  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static void run_scheme_job(gpointer job, gpointer unused);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);

  ShellConfig config_;
  std::shared_ptr<Outbox> outbox_;
  std::shared_ptr<const Services> services_;
  GThreadPool* workers_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;  // owned by the window
  bool looping_ = false;
  int exit_status_ = 0;
  // Automation: what the next dialogs answer, each after its delay.
  struct QueuedAnswer {
    Json answer;
    std::uint32_t delay_ms = 0;
  };
  std::deque<QueuedAnswer> dialog_answers_;

  UpdaterSettings updater_;
  std::optional<Release> found_update_;
  // Set after an update replaced the program: a relaunch starts this file.
  std::optional<std::filesystem::path> installed_program_;
  std::atomic<bool> update_cancel_{false};
  std::atomic<bool> update_running_{false};
  std::jthread update_job_;  // declared last: joined first as the shell goes
};

}  // namespace velmora_shell
