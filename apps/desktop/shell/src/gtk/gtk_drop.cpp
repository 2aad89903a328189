// Files dragged in from other programs. The web view would otherwise take the
// drop itself and, for a file the page does not claim, navigate to it; files
// from outside are taken here instead and handed to the page as the event
// "drag-drop" {type: "drop", paths}. Drags that start inside the page (moving
// pages in the pages panel) stay the web view's own.
#include "gtk_shell.hpp"

namespace velmora_shell {

namespace {

constexpr const char* kUriList = "text/uri-list";

bool is_file_drag_from_outside(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  const GdkAtom uri_list = gdk_atom_intern_static_string(kUriList);
  for (GList* item = gdk_drag_context_list_targets(context); item != nullptr; item = item->next) {
    if (GDK_POINTER_TO_ATOM(item->data) == uri_list) return true;
  }
  return false;
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!is_file_drag_from_outside(context)) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  g_signal_stop_emission_by_name(widget, "drag-motion");
  return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
  if (is_file_drag_from_outside(context)) g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!is_file_drag_from_outside(context)) return FALSE;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
  g_signal_stop_emission_by_name(widget, "drag-drop");
  return TRUE;
}

}  // namespace

void GtkShell::install_drop_target() {
  // Connected before the view's own handlers run, so a file drag from outside
  // never reaches them.
  g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), nullptr);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
  g_signal_connect(view_, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* context, gint, gint,
                                  GtkSelectionData* data, guint, guint time, gpointer self) {
                     if (!is_file_drag_from_outside(context)) return;
                     g_signal_stop_emission_by_name(widget, "drag-data-received");
                     const guchar* bytes = gtk_selection_data_get_data(data);
                     const gint length = gtk_selection_data_get_length(data);
                     const std::string_view list =
                         bytes != nullptr && length > 0
                             ? std::string_view(reinterpret_cast<const char*>(bytes),
                                                static_cast<std::size_t>(length))
                             : std::string_view();
                     const bool any = !local_paths_from_uri_list(list).empty();
                     gtk_drag_finish(context, any, FALSE, time);
                     static_cast<GtkShell*>(self)->deliver_dropped_uris(list);
                   }),
                   this);
}

void GtkShell::deliver_dropped_uris(std::string_view uri_list) {
  std::vector<std::string> paths = local_paths_from_uri_list(uri_list);
  if (paths.empty()) return;  // nothing local: addresses from the web are not files
  Json payload = Json::object();
  payload["type"] = "drop";
  payload["paths"] = std::move(paths);
  emit_event("drag-drop", payload);
}

}  // namespace velmora_shell
