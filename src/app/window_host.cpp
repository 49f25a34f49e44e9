#include "app/window_host.h"

#include <gtk/gtk.h>

#include <fmt/format.h>

#include "app/autostart.h"
#include "base/log.h"

namespace app {
namespace {

using nlohmann::json;

struct DialogJob {
  std::function<void(Result<JsonText>)> done;
  bool multiple;
};

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<DialogJob*>(data);
  json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    json list = json::array();
    for (GSList* it = files; it; it = it->next) {
      list.push_back(std::string(static_cast<char*>(it->data)));
    }
    g_slist_free_full(files, g_free);
    if (job->multiple) {
      result = list;
    } else if (!list.empty()) {
      result = list.front();
    }
  }
  job->done(JsonText(result));
  delete job;
  g_object_unref(dialog);
}

class GtkShellHost final : public ShellHost {
 public:
  void open_dialog(const json& options, std::function<void(Result<JsonText>)> done) override {
    const bool directory = options.value("directory", false);
    const bool multiple = options.value("multiple", false);
    std::string title = options.contains("title") && options["title"].is_string()
                            ? options["title"].get<std::string>()
                            : std::string(directory ? "选择文件夹" : "选择文件");
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), nullptr,
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "选择",
        "取消");
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (auto it = options.find("defaultPath"); it != options.end() && it->is_string()) {
      const std::string path = it->get<std::string>();
      if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
      } else if (!path.empty()) {
        gtk_file_chooser_set_filename(chooser, path.c_str());
      }
    }
    if (auto it = options.find("filters"); it != options.end() && it->is_array()) {
      for (const auto& f : *it) {
        if (!f.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.value("name", std::string()).c_str());
        if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array()) {
          for (const auto& e : *ext) {
            if (e.is_string()) {
              gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
            }
          }
        }
        gtk_file_chooser_add_filter(chooser, filter);
      }
    }
    auto* job = new DialogJob{std::move(done), multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), job);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  Status open_external(const std::string& address) override {
    return spawn_detached({"xdg-open", address});
  }

  Result<bool> autostart_is_enabled() override { return login_item_enabled(); }
  Status autostart_set(bool enabled) override { return set_login_item_enabled(enabled); }
};

}  // namespace

Status spawn_detached(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  GError* error = nullptr;
  // Without DO_NOT_REAP_CHILD GLib detaches the child itself, so no zombie is left.
  if (!g_spawn_async(nullptr, args.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, nullptr, &error)) {
    std::string message = fmt::format("无法启动 {}: {}", argv.front(), error->message);
    g_error_free(error);
    return fail(message);
  }
  return {};
}

ShellHost& window_host() {
  static GtkShellHost host;
  return host;
}

}  // namespace app
