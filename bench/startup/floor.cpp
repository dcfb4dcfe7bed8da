// The floor for the start-up benchmark: the least a GTK + WebKitGTK program must do to show a
// static page. It reports its first paint exactly as the app does (two animation frames after
// the load finished) and then stays open until it is ended.
//
//   startup-floor <page folder>     (serves <folder>/index.html and its files as floor://page/,
//                                    from memory: the files are read before the window is made)
//
// With FLOOR_HIDE_AFTER_LOAD set, the window is hidden once the first frame was shown, as the app
// hides its window to the tray (the idle benchmark's hidden floor).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

void on_frames(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) g_object_unref(value);
  g_clear_error(&error);
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::fprintf(stderr, "vornic-first-paint %.3f\n",
               std::chrono::duration_cast<std::chrono::microseconds>(now).count() / 1000.0);
  if (g_getenv("FLOOR_HIDE_AFTER_LOAD") != nullptr) gtk_widget_hide(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

// The page's files, read into memory before the window is made: the app serves its page from
// memory (decompressed from the executable), so the floor does not stream from disk either.
std::map<std::string, GBytes*> g_files;

void load_page(const std::filesystem::path& root) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string key = "/" + std::filesystem::relative(entry.path(), root).generic_string();
    g_files[key] = g_bytes_new(bytes.data(), bytes.size());
  }
}

const char* mime_of(const std::string& path) {
  auto ends = [&](const char* suffix) { return g_str_has_suffix(path.c_str(), suffix); };
  if (ends(".html")) return "text/html";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".json")) return "application/json";
  if (ends(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* raw = webkit_uri_scheme_request_get_path(request);
  const std::string path = (raw == nullptr || std::strcmp(raw, "/") == 0) ? "/index.html" : raw;
  auto found = g_files.find(path);
  if (found == g_files.end()) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(found->second);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(found->second)),
                                   mime_of(path));
  g_object_unref(stream);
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
  load_page(argv[1]);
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
