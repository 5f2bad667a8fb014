// `panelhost serve --edit`: the panel.cfg being laid out on the page. It holds the text as edited
// (panel_edit.h) with every step to undo and redo, answers the page's layout requests, and saves
// the file through the output writer (output_file.h): the previous file kept as panel.cfg.bak, and
// a file changed on disk since it was read left alone.
//
// Requests (each answered with the layout as it now stands, or an error naming the field):
//   GET  /api/layout           the windows and their gauge lines
//   GET  /api/layout/modules   the modules of the panel's folder and the gauges folder, with the
//                              gauge names they declare
//   POST /api/layout           {"window":0,"key":"gauge03","x":..,"y":..,"w":..,"h":..} (fields left
//                              out stay), {"window":0,"key":"gauge03","order":N} (its place in the
//                              drawing order), {"window":0,"add":{"module":..,"gauge":..,"x":..,
//                              "y":..,"w":..,"h":..,"param":..}}, {"window":0,"remove":"gauge03"},
//                              {"window":0,"size_mm":[w,h]}, {"window":0,"file":"panel.bmp"}
//   POST /api/layout/undo, /api/layout/redo, /api/layout/save, /api/layout/reload   with {}
//   GET  /api/layout/picture?module=M&gauge=G&size=N   a PNG of that gauge as it runs, drawn by the
//                              renderer to fit N x N pixels (16 to 512); its own size in pixels in
//                              the answer's X-Gauge-Size
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/base/result.h"
#include "host/panel/panel_edit.h"
#include "host/panel/panel_window.h"
#include "tools/serve/live_server.h"

namespace pp {

class PanelLayout {
 public:
  // Reads the panel.cfg at `path`; `gauges_dir` is where modules not beside it are found, `window`
  // the window the page shows.
  static Result<std::unique_ptr<PanelLayout>> open(const std::string& path, const std::string& gauges_dir,
                                                   int window = 0);

  // The text the panel runs as it now stands (what a restart opens).
  std::string text() const;

  // Called after every change of the text, with the lock let go: puts the new layout on the
  // running panel. Its error is said in the answer; the edit stays.
  void on_change(std::function<Status()> apply) { apply_ = std::move(apply); }

  // Opens a window from a panel.cfg text as if it lay beside the panel (its modules found as the
  // panel finds them), with the engine the running panel's was chosen by: what draws the pictures
  // of the gauges a designer may add. Without it there are no pictures.
  using TextWindowOpener = std::function<Result<std::unique_ptr<PanelWindow>>(const std::string& panel_text)>;
  void on_picture(TextWindowOpener open) { open_window_ = std::move(open); }

  ApiAnswer layout();
  ApiAnswer modules();
  ApiAnswer change(const nlohmann::json& request);
  ApiAnswer undo();
  ApiAnswer redo();
  ApiAnswer save();
  ApiAnswer reload();
  // `query` holds module, gauge (empty or left out: the module's one-name form) and size.
  ApiAnswer picture(const nlohmann::json& query);

  std::vector<ApiRoute> routes();
  // Without --edit: GET /api/layout says the panel is not laid out here, and every change is
  // refused, so that the page (and a script) learn it without an error.
  static std::vector<ApiRoute> refusing_routes();

  // The most steps kept to undo.
  static constexpr size_t kMostUndoSteps = 500;
  // The most bytes of gauge pictures kept; past it they are drawn again when asked for.
  static constexpr size_t kMostPictureBytes = 8 << 20;

 private:
  PanelLayout(std::string path, std::string gauges_dir, int window, std::string read, panel::PanelEdit edit);
  nlohmann::json layout_json() const;  // needs mutex_
  ApiAnswer applied(std::unique_lock<std::mutex>& lock);  // the answer after a change of the text

  const std::string path_;
  const std::string gauges_dir_;
  const int window_;
  mutable std::mutex mutex_;
  std::string read_;  // the file's bytes when it was read or last saved
  panel::PanelEdit edit_;
  std::vector<panel::PanelEdit> undo_, redo_;
  std::function<Status()> apply_;
  TextWindowOpener open_window_;
  // One gauge's window opened at a time (the stand-in's takes a second or more): a request that
  // finds one opening is told to come back, so that no worker waits behind it.
  std::mutex drawing_;
  std::mutex pictures_mutex_;
  std::map<std::string, ApiAnswer> pictures_;  // by module file, its size and time, gauge and size asked
  size_t picture_bytes_ = 0;
};

}  // namespace pp
