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
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/base/result.h"
#include "host/panel/panel_edit.h"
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

  ApiAnswer layout();
  ApiAnswer modules();
  ApiAnswer change(const nlohmann::json& request);
  ApiAnswer undo();
  ApiAnswer redo();
  ApiAnswer save();
  ApiAnswer reload();

  std::vector<ApiRoute> routes();
  // Without --edit: GET /api/layout says the panel is not laid out here, and every change is
  // refused, so that the page (and a script) learn it without an error.
  static std::vector<ApiRoute> refusing_routes();

  // The most steps kept to undo.
  static constexpr size_t kMostUndoSteps = 500;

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
};

}  // namespace pp
