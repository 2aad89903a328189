// Drags a text/uri-list from a window of its own onto a point of the screen,
// as a file manager would: a real X drag and drop, with the pointer moved and
// the button pressed and released through the XTEST extension.
//
//   velmora_e2e_drag_source URI_LIST X Y
//
// Exits 0 when the drop was taken, 1 when it was refused, 2 when it did not
// end within ten seconds, 3 on bad arguments or without a display.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int kSourceX = 1160;
constexpr int kSourceY = 900;
constexpr int kSteps = 30;

struct Drag {
  std::string uri_list;
  int target_x = 0;
  int target_y = 0;
  int step = 0;
  int status = 2;
  Display* display = nullptr;
};

void move_pointer(Drag& drag, int x, int y) {
  XTestFakeMotionEvent(drag.display, -1, x, y, CurrentTime);
  XFlush(drag.display);
}

gboolean next_step(gpointer data) {
  auto& drag = *static_cast<Drag*>(data);
  const int from_x = kSourceX + 20;
  const int from_y = kSourceY + 20;
  if (drag.step == 0) {
    move_pointer(drag, from_x, from_y);
  } else if (drag.step == 1) {
    XTestFakeButtonEvent(drag.display, 1, True, CurrentTime);
    XFlush(drag.display);
  } else if (drag.step <= kSteps + 1) {
    const double t = static_cast<double>(drag.step - 1) / kSteps;
    move_pointer(drag, from_x + static_cast<int>((drag.target_x - from_x) * t),
                 from_y + static_cast<int>((drag.target_y - from_y) * t));
  } else if (drag.step < kSteps + 8) {
    // Hover a moment over the target, as a hand would, so it answers the motion.
    move_pointer(drag, drag.target_x + (drag.step % 2), drag.target_y);
  } else {
    XTestFakeButtonEvent(drag.display, 1, False, CurrentTime);
    XFlush(drag.display);
    return G_SOURCE_REMOVE;
  }
  ++drag.step;
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || !gtk_init_check(&argc, &argv)) return 3;
  Drag drag{argv[1], std::atoi(argv[2]), std::atoi(argv[3])};
  drag.display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(drag.display, &event_base, &error_base, &major, &minor)) return 3;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 100, 100);
  gtk_window_move(GTK_WINDOW(window), kSourceX, kSourceY);
  GtkWidget* source = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), source);
  GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_source_set(source, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
  g_signal_connect(
      source, "drag-data-get",
      G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer d) {
        const std::string& list = static_cast<Drag*>(d)->uri_list;
        gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                               reinterpret_cast<const guchar*>(list.data()), static_cast<gint>(list.size()));
      }),
      &drag);
  g_signal_connect(source, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer d) {
                     auto& state = *static_cast<Drag*>(d);
                     if (state.status == 2) state.status = 0;
                     gtk_main_quit();
                   }),
                   &drag);
  g_signal_connect(source, "drag-failed",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkDragResult, gpointer d) -> gboolean {
                     static_cast<Drag*>(d)->status = 1;
                     return FALSE;
                   }),
                   &drag);
  gtk_widget_show_all(window);
  g_timeout_add(
      300,
      [](gpointer d) -> gboolean {
        g_timeout_add(30, next_step, d);
        return G_SOURCE_REMOVE;
      },
      &drag);
  g_timeout_add_seconds(
      10,
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
  return drag.status;
}
