/*
 * Shows a GTK 3 file-open dialog without linking to GTK. The first call to gtk() loads the library
 * and fills one table of function pointers, which later calls share. pick_file_with_gtk checks
 * that table, then the display, and only then builds the dialog, adds two filters and runs it
 * until the user answers. A missing library or display is a failure, while a cancelled dialog is a
 * success holding nullopt.
 */
#include "platform/posix/file_picker.h"

#include <dlfcn.h>

namespace platform::posix {
namespace {

// The few GTK 3 / GLib entry points the dialog needs, resolved from libgtk-3.so.0.
struct Gtk {
  // These signatures are written by hand and must match the C ones, because the compiler cannot
  // check a pointer obtained by name. Object pointers are plain void* since no GTK header is
  // included.
  int (*init_check)(int*, char***) = nullptr;
  void* (*chooser_native_new)(const char*, void*, int, const char*, const char*) = nullptr;
  int (*native_dialog_run)(void*) = nullptr;
  char* (*chooser_get_filename)(void*) = nullptr;
  void (*chooser_add_filter)(void*, void*) = nullptr;
  void* (*filter_new)() = nullptr;
  void (*filter_set_name)(void*, const char*) = nullptr;
  void (*filter_add_pattern)(void*, const char*) = nullptr;
  void (*filter_add_mime_type)(void*, const char*) = nullptr;
  void (*object_unref)(void*) = nullptr;
  void (*g_free)(void*) = nullptr;
  int (*events_pending)() = nullptr;
  int (*main_iteration)() = nullptr;
  bool loaded = false;
};

template <class F>
bool resolve(void* library, const char* name, F& target) {
  target = reinterpret_cast<F>(::dlsym(library, name));
  return target != nullptr;
}

const Gtk& gtk() {
  // Initialised once, even with several threads calling. A failed load is remembered too and not
  // tried again. The library is never closed, so the pointers stay valid until the process ends.
  static const Gtk loaded = [] {
    Gtk g;
    void* library = ::dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) return g;
    // The chain stops at the first name not found and leaves loaded false, so the other pointers
    // may still be null. Nothing may be called through the table unless loaded is true.
    g.loaded = resolve(library, "gtk_init_check", g.init_check) &&
               resolve(library, "gtk_file_chooser_native_new", g.chooser_native_new) &&
               resolve(library, "gtk_native_dialog_run", g.native_dialog_run) &&
               resolve(library, "gtk_file_chooser_get_filename", g.chooser_get_filename) &&
               resolve(library, "gtk_file_chooser_add_filter", g.chooser_add_filter) &&
               resolve(library, "gtk_file_filter_new", g.filter_new) &&
               resolve(library, "gtk_file_filter_set_name", g.filter_set_name) &&
               resolve(library, "gtk_file_filter_add_pattern", g.filter_add_pattern) &&
               resolve(library, "gtk_file_filter_add_mime_type", g.filter_add_mime_type) &&
               resolve(library, "g_object_unref", g.object_unref) && resolve(library, "g_free", g.g_free) &&
               resolve(library, "gtk_events_pending", g.events_pending) &&
               resolve(library, "gtk_main_iteration", g.main_iteration);
    return g;
  }();
  return loaded;
}

constexpr int kActionOpen = 0;     // GTK_FILE_CHOOSER_ACTION_OPEN
constexpr int kResponseAccept = -3;  // GTK_RESPONSE_ACCEPT

}  // namespace

vornic::Result<std::optional<std::string>> pick_file_with_gtk(const std::string& title) {
  const Gtk& g = gtk();
  if (!g.loaded) return vornic::fail("GTK 3 is not available");
  // GTK needs this call before any other; it returns 0 instead of ending the process when no
  // display can be opened.
  if (g.init_check(nullptr, nullptr) == 0) return vornic::fail("cannot open the display");

  void* dialog = g.chooser_native_new(title.c_str(), nullptr, kActionOpen, nullptr, nullptr);
  if (dialog == nullptr) return vornic::fail("cannot create the file dialog");
  void* programs = g.filter_new();
  g.filter_set_name(programs, "可执行程序");
  for (const char* type : {"application/x-executable", "application/x-pie-executable", "application/x-sharedlib",
                           "application/x-shellscript", "application/x-desktop", "application/vnd.appimage"}) {
    g.filter_add_mime_type(programs, type);
  }
  g.filter_add_pattern(programs, "*.exe");
  g.filter_add_pattern(programs, "*.AppImage");
  g.chooser_add_filter(dialog, programs);  // the chooser takes the floating filter
  void* everything = g.filter_new();
  g.filter_set_name(everything, "所有文件 (*)");
  g.filter_add_pattern(everything, "*");
  g.chooser_add_filter(dialog, everything);

  std::optional<std::string> chosen;
  if (g.native_dialog_run(dialog) == kResponseAccept) {
    // GTK returns null when the choice has no local path; the result is then nullopt, as for a
    // cancel. The text belongs to the caller, so it is copied before g_free.
    if (char* name = g.chooser_get_filename(dialog)) {
      chosen = std::string(name);
      g.g_free(name);
    }
  }
  // A native dialog is not owned by GTK as a window is, so this reference must be dropped here.
  g.object_unref(dialog);
  while (g.events_pending() != 0) g.main_iteration();  // let the dialog close on screen
  return chosen;
}

}  // namespace platform::posix
