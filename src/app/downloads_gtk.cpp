/*
 * Sends every download of a WebKit context to a free path from platform::download_target, without
 * asking the user. Watching a context attaches three handlers to each new download. One chooses
 * and sets the destination, or cancels the download. The other two log either the saved path or
 * the error.
 */
#include "app/downloads.h"

#include <webkit2/webkit2.h>

#include "base/log.h"
#include "platform/download_folder.h"

namespace app {
namespace {

// Returning TRUE tells WebKit that the destination is handled here, even when the download was
// just cancelled. A null suggested name is passed on as an empty one.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  auto target = platform::download_target(suggested ? suggested : "");
  if (!target) {
    logs::get(logs::kApp)->error("保存下载文件失败: {}", target.error());
    webkit_download_cancel(download);
    return TRUE;
  }
  // WebKit takes the destination as a file URI. g_filename_to_uri returns null for a path that is
  // not absolute.
  gchar* uri = g_filename_to_uri(target->c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    logs::get(logs::kApp)->error("保存下载文件失败: 无效的路径 {}", target->string());
    webkit_download_cancel(download);
    return TRUE;
  }
  // The name was free a moment ago; a file that appears there since is never overwritten.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_finished(WebKitDownload* download, gpointer) {
  const gchar* destination = webkit_download_get_destination(download);
  logs::get(logs::kApp)->info("下载文件已保存: {}", destination ? destination : "");
}

void on_failed(WebKitDownload*, GError* error, gpointer) {
  logs::get(logs::kApp)->error("下载文件失败: {}", error ? error->message : "");
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
}

}  // namespace

bool is_page_blob_uri(std::string_view uri) {
  return uri.starts_with("blob:vexlan://");
}

void watch_page_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace app
