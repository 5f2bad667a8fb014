// panel.cfg: the windows of an aircraft's 2D panel and the gauges placed in each, read the way the
// simulator reads the file and as forgiving as it is.
//
// What is read:
//   [Window Titles]  WindowNN=title, one per window; windows count from Window00 up to the first
//                    missing number. The simulator opens no window of a file without titles; such
//                    a file is warned of and its [WindowNN] sections from 00 up to the first gap
//                    are shown instead.
//   [WindowNN]       file= (background bitmap, next to panel.cfg), size_mm=w[,h],
//                    window_size_ratio=, position=, visible=, ident=, and gaugeNN= lines
//                    numbered from 00; the first missing number ends the list.
//   gaugeNN=         module!gauge, x, y[, w[, h]][, parameter]   (module file module.gau)
//                    name, x, y[, w[, h]]                        (file name.gau, gauge name)
// Section names and keys in any letter case, spaces around '=' and ',', CRLF or LF line ends, a
// UTF-8 byte-order mark. Comments: a line starting with "//" or ";", and anything after "//" or
// ";" on a line. Each line is UTF-8 if it is valid UTF-8, otherwise Windows-1252 (as older
// editors wrote titles); text comes out as UTF-8 either way.
//
// What is not read is kept apart, never fatal:
//   problem  a line the simulator could not use (a number that is not one, a malformed gauge
//            line, a section header without its bracket): the line is left out, the rest kept;
//   warning  a line read as the simulator reads it that likely does not do what its writer meant
//            (a gauge or window after a gap in the numbers, a repeated key or section: the first
//            counts, as in Windows' profile files);
//   note     a section or key the simulator has and the host does not use, each name once.
// A file that is not text (a NUL byte, UTF-16) or that names no window is an error instead.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/result.h"

namespace pp::panel {

struct GaugeLine {
  int number = 0;       // the NN of gaugeNN
  int line = 0;         // where it stands in the file, from 1
  std::string module;   // the module file's name without ".gau", as written
  std::string gauge;    // the gauge's name, matched exactly (case included) when the module loads
  bool named_module = false;  // written module!gauge; false for the older one-name form
  int x = 0;            // top-left corner in the window's size_mm units
  int y = 0;
  std::optional<int> width;   // drawn size in size_mm units; a width alone keeps the aspect ratio
  std::optional<int> height;
  std::string parameter;      // text after the size in the module!gauge form, handed to the gauge
};

struct WindowConfig {
  int number = 0;          // the NN of WindowNN
  int line = 0;            // line of its [WindowNN] header (or of its title when it has none)
  std::string title;       // from [Window Titles]; empty when the file has none
  std::string background;  // file=, as written (a name relative to panel.cfg's folder)
  std::optional<int> size_mm_width;   // size_mm=w[,h]: the units gauge positions are given in
  std::optional<int> size_mm_height;
  std::optional<double> window_size_ratio;
  std::optional<int> position;        // where the simulator opens the window, 0 to 8
  std::optional<bool> visible;
  std::string ident;                  // a number or a name such as MAIN_PANEL, as written
  std::vector<GaugeLine> gauges;      // in drawing order: later lines draw over earlier ones
};

enum class Severity { Note, Warning, Problem };

struct Message {
  Severity severity = Severity::Problem;
  int line = 0;        // 0: about the file as a whole
  std::string text;    // lower-case start, no file or line in it
  bool operator==(const Message&) const = default;
};

struct PanelConfig {
  std::filesystem::path file;     // the panel.cfg read (its folder holds the background bitmaps)
  std::vector<WindowConfig> windows;
  std::vector<Message> messages;  // in line order

  // True when some line was a problem: a command that reads the panel exits with status 1.
  bool has_problems() const;
  // The window numbered `number` (WindowNN), or null.
  const WindowConfig* window(int number) const;
};

// "panel.cfg:12: warning: gauge05 comes after a gap ..." (no line part for line 0; problems
// have no severity word, as compilers print errors).
std::string format_message(const std::filesystem::path& file, const Message& message);

// Prints the messages to stderr in line order, each as format_message words it; notes only when
// `notes`. The one way every command shows what it found in a panel.cfg.
void print_messages(const std::filesystem::path& file, std::vector<Message> messages, bool notes = false);

// The first `most` problems with their lines ("line 3: ...; line 5: ..."), for an error about a
// window the file does not give: a header without its ']' loses its window, and says so here.
std::string problem_lines(const std::vector<Message>& messages, int most = 3);

// Reads text already in memory; `file` only names it in the result.
Result<PanelConfig> parse_panel_config(std::string_view bytes, const std::filesystem::path& file);

// Reads the file at `path`. An unreadable file, one that is not text or one without a window is
// an error naming the file.
Result<PanelConfig> read_panel_config(const std::filesystem::path& path);

}  // namespace pp::panel
