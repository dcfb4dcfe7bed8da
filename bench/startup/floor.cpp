// The floor for the start-up benchmark: the least a GTK + WebKitGTK program must do to show a
// static page. It reports its first paint exactly as the app does (two animation frames after
// the load finished) and then stays open until it is ended.
//
//   startup-floor <page folder>     (serves <folder>/index.html and its files as floor://page/)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

void on_frames(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) g_object_unref(value);
  g_clear_error(&error);
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::fprintf(stderr, "vornic-first-paint %.3f\n",
               std::chrono::duration_cast<std::chrono::microseconds>(now).count() / 1000.0);
}

const char* g_root = nullptr;

// Serves the page's files from disk, as plainly as possible.
void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  gchar* file_path = g_build_filename(g_root, (path == nullptr || std::strcmp(path, "/") == 0) ? "index.html" : path, nullptr);
  GFile* file = g_file_new_for_path(file_path);
  GError* error = nullptr;
  GFileInputStream* stream = g_file_read(file, nullptr, &error);
  if (stream == nullptr) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  } else {
    gchar* type = g_content_type_guess(file_path, nullptr, 0, nullptr);
    gchar* mime = g_content_type_get_mime_type(type);
    if (g_str_has_suffix(file_path, ".js")) {
      g_free(mime);
      mime = g_strdup("text/javascript");
    }
    webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(stream), -1, mime);
    g_free(mime);
    g_free(type);
    g_object_unref(stream);
  }
  g_object_unref(file);
  g_free(file_path);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  webkit_web_view_call_async_javascript_function(
      view, "await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))); return 1;",
      -1, nullptr, nullptr, nullptr, nullptr, on_frames, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: startup-floor <page folder>\n");
    return 2;
  }
  // The same renderer choice as the app on machines without a GPU render node.
  std::error_code no_dri;
  if (!std::filesystem::exists("/dev/dri", no_dri) || std::filesystem::is_empty("/dev/dri", no_dri)) {
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  }
  if (!gtk_init_check(&argc, &argv)) return 101;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  g_root = argv[1];
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "floor");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context), "floor");
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://page/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
