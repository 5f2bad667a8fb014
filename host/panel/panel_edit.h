// A panel.cfg changed in place, the way a layout tool changes it: every byte the edit does not
// concern stays as it was written.
//
// The text is kept as its lines with their own line ends (LF, CRLF or a lone CR), the UTF-8
// byte-order mark and anything after a DOS end-of-file mark as they were, and each line's bytes
// untouched (a Windows-1252 line stays Windows-1252). What the lines mean comes from the panel
// reader (panel_config.h), read again after every edit, so the editor and every command agree on
// which gauge a line is.
//
// The edits:
//   move/resize  changes only the numbers of the gauge's own line, in the form it was written
//                (module!gauge or the one-name form; its parameter, spacing and comment kept); a
//                size the line did not have is added after its last number with the line's own
//                separator.
//   add          a new gaugeNN line after the window's last gauge line, drawn last, written as the
//                window's other gauge lines are (key spelling, spaces around '=' and ',').
//   remove       its line goes; the gauges after it are numbered down by one, without gaps, only
//                the digits of their keys changing (each line keeps its comment).
//   reorder      the gauge takes another place in the drawing order: keys renumbered, and when the
//                window's gauge lines stood in number order they are moved to stay in it.
//   size_mm and file= of a window: the value changed in place, or a line added after the header.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/result.h"
#include "host/panel/panel_config.h"

namespace pp::panel {

// The numbers of a gauge line to change; those left empty stay as written.
struct GaugeBoxChange {
  std::optional<int> x, y, width, height;
};

struct NewGauge {
  std::string module;      // file name without ".gau"
  std::string gauge;       // the name it declares; empty: the one-name form (module is both)
  int x = 0, y = 0;
  std::optional<int> width, height;
  std::string parameter;   // module!gauge form only
};

// Numbers a layout accepts: far beyond any panel, small enough that no sum of them overflows.
inline constexpr int kLargestPlacement = 100000;

class PanelEdit {
 public:
  // The text as read from `file` (which only names it); an error as read_panel_config's.
  static Result<PanelEdit> parse(std::string_view bytes, const std::filesystem::path& file);

  // The text as it now stands; the bytes read when nothing was edited.
  std::string bytes() const;
  // The text as the reader reads it now.
  const PanelConfig& config() const { return config_; }

  // Each edit names the window by its number (WindowNN) and the gauge by its number (gaugeNN);
  // an error leaves the text as it was and names what was wrong ("x", "gauge07", "module").
  Status change_gauge(int window, int gauge, const GaugeBoxChange& change);
  Status add_gauge(int window, const NewGauge& gauge);
  Status remove_gauge(int window, int gauge);
  Status reorder_gauge(int window, int gauge, int to);
  Status set_size_mm(int window, int width, std::optional<int> height);
  Status set_background(int window, const std::string& file);

 private:
  struct Line {
    std::string bytes;  // without its end
    std::string end;    // "\r\n", "\n", "\r" or "" (the last line)
  };

  PanelEdit() = default;
  Status reread();  // config_ from lines_; on failure the caller restores lines_
  Status edited(std::vector<Line> before);  // reread, or restore `before` and say why
  Result<const WindowConfig*> find_window(int window) const;
  const GaugeLine* find_gauge(const WindowConfig& window, int gauge) const;
  size_t section_end(size_t header) const;  // index of the line after the window's section
  std::string line_end() const;              // what a new line ends with
  void insert_line(size_t at, std::string bytes);
  void renumber(size_t line, int number);
  Status set_window_key(int window, std::string_view lower_key, const std::string& value);

  std::filesystem::path file_;
  std::string bom_;
  std::vector<Line> lines_;
  std::string tail_;  // from a DOS end-of-file mark on
  PanelConfig config_;
};

}  // namespace pp::panel
