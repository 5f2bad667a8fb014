/*
 * Turns JSON requests into edits of one panel.cfg text held in memory. A request's fields are
 * checked before mutex_ is taken; the edit then runs on a copy of edit_, which takes its place
 * only if it succeeds, while the old text goes onto undo_. Undo, redo and reload replace edit_
 * too, and all of them end in applied(), which builds the answer, lets the lock go and calls
 * apply_. Saving compares the disk with read_ first. Pictures never touch edit_: a one-gauge text
 * is opened as its own window, rendered and cached under separate locks.
 */
#include "tools/serve/panel_layout.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>

#include "host/base/message.h"
#include "host/inspection/gau_inspection.h"
#include "host/panel/module_lookup.h"
#include "host/panel/profile_text.h"
#include "host/scene/render.h"
#include "tools/output/output_file.h"

namespace pp {
namespace {
using nlohmann::json;
namespace fs = std::filesystem;

// Reads the whole file as raw bytes, with no line-end translation, because save() later compares
// them byte for byte with what is on disk. Failures come back as errors that begin with the path.
Result<std::string> read_bytes(const std::string& path) {
  constexpr uintmax_t kMaxBytes = 4 << 20;  // as the panel reader takes
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return fail(path, ": is not a regular file");
  // When the size cannot be read, file_size returns the largest uintmax_t, so that case ends here
  // as well. A file of exactly 4194304 bytes still passes.
  if (fs::file_size(path, error) > kMaxBytes) return fail(path, ": is larger than any panel.cfg");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(path, ": cannot be opened");
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return fail(path, ": cannot be read");
  return bytes;
}

ApiAnswer refused(int status, const std::string& message) { return {status, {{"error", message}}}; }

// An absent number is sent as null rather than left out, so the page finds the same members in
// each gauge entry.
json optional_number(const std::optional<int>& value) { return value ? json(*value) : json(nullptr); }

// "gauge03" (any letter case, two digits or more as the reader numbers keys) -> 3.
std::optional<int> gauge_number(const json& key) {
  if (!key.is_string()) return std::nullopt;
  const std::string lower = panel::lower_ascii(key.get<std::string>());
  // "gauge" takes five characters, so a length of 7 to 9 leaves two to four digits. The number is
  // then at most 9999 and cannot overflow the int built below.
  if (!lower.starts_with("gauge") || lower.size() < 7 || lower.size() > 9) return std::nullopt;
  int number = 0;
  for (const char c : lower.substr(5)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  // Writing the number back must give the same digits, so that a gauge has one accepted spelling:
  // "gauge003" reads as 3, but 3 is written "03", and the key is refused.
  if (lower.substr(5) != panel::two_digits(number)) return std::nullopt;
  return number;
}

// A whole-number field of a request, or an error naming it.
Result<std::optional<int>> integer(const json& object, const char* name) {
  const auto it = object.find(name);
  // A field that is missing and one that is null both give an empty optional without an error.
  // Callers that need the number test for that themselves, as change() does for "window".
  if (it == object.end() || it->is_null()) return std::optional<int>();
  if (!it->is_number_integer()) return fail("\"", name, "\" is not a whole number");
  const int64_t value = it->get<int64_t>();
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    return fail("\"", name, "\" is out of range");
  return std::optional<int>(static_cast<int>(value));
}

Result<std::string> text_field(const json& object, const char* name) {
  const auto it = object.find(name);
  // Missing and null both become empty text here, so a caller that must tell "not given" from
  // "given as empty" has to look at the request itself, as change() does with contains("file").
  if (it == object.end() || it->is_null()) return std::string();
  if (!it->is_string()) return fail("\"", name, "\" is not text");
  return it->get<std::string>();
}

// Refuses a request with a name outside the list, so that a misspelt field is reported instead of
// silently having no effect. `where` is put at the end of the message, and the name is cut to 40
// bytes to keep the message short.
Status only_fields(const json& object, std::initializer_list<const char*> names, const char* where) {
  for (const auto& [key, value] : object.items()) {
    if (std::none_of(names.begin(), names.end(), [&](const char* n) { return key == n; }))
      return fail("unknown field \"", key.substr(0, 40), "\"", where);
  }
  return ok_status();
}

}  // namespace

PanelLayout::PanelLayout(std::string path, std::string gauges_dir, int window, std::string read,
                         panel::PanelEdit edit)
    : path_(std::move(path)), gauges_dir_(std::move(gauges_dir)), window_(window), read_(std::move(read)), edit_(std::move(edit)) {}

Result<std::unique_ptr<PanelLayout>> PanelLayout::open(const std::string& path, const std::string& gauges_dir,
                                                       int window) {
  // The same bytes are parsed into the edit and kept as read_, so a newly opened layout has its
  // disk baseline and its text from one reading of the file.
  auto bytes = read_bytes(path);
  if (!bytes) return bytes.error();
  auto edit = panel::PanelEdit::parse(bytes.value(), path);
  if (!edit) return edit.error();
  return std::unique_ptr<PanelLayout>(
      new PanelLayout(path, gauges_dir, window, std::move(bytes).value(), std::move(edit).value()));
}

std::string PanelLayout::text() const {
  std::lock_guard lock(mutex_);
  return edit_.bytes();
}

// Takes no lock itself: the caller holds mutex_, which is not recursive, so locking here would
// hang. It reads edit_, read_ and both step lists together, and they have to belong to the same
// moment.
json PanelLayout::layout_json() const {
  json windows = json::array();
  for (const panel::WindowConfig& w : edit_.config().windows) {
    json gauges = json::array();
    for (const panel::GaugeLine& g : w.gauges) {
      gauges.push_back({{"key", "gauge" + panel::two_digits(g.number)}, {"line", g.line}, {"module", g.module},
                        {"gauge", g.gauge}, {"named", g.named_module}, {"x", g.x}, {"y", g.y},
                        {"w", optional_number(g.width)}, {"h", optional_number(g.height)}, {"param", g.parameter}});
    }
    json size_mm = nullptr;
    // Takes the same shapes that change() accepts: null when no width is set, [300] for a width
    // alone, and [300, 200] for both sides.
    if (w.size_mm_width) size_mm = w.size_mm_height ? json{*w.size_mm_width, *w.size_mm_height} : json{*w.size_mm_width};
    windows.push_back({{"index", w.number}, {"title", w.title}, {"line", w.line}, {"size_mm", size_mm},
                       {"file", w.background}, {"gauges", std::move(gauges)}});
  }
  json messages = json::array();
  for (const panel::Message& m : edit_.config().messages) {
    if (m.severity != panel::Severity::Note) messages.push_back(panel::format_message(path_, m));
  }
  // "unsaved" compares bytes rather than counting steps, so undoing back to the saved text turns
  // it false again, while undoing past a save turns it true.
  return {{"editable", true}, {"file", path_}, {"served", window_}, {"unsaved", edit_.bytes() != read_}, {"undo", undo_.size()}, {"redo", redo_.size()},
          {"windows", std::move(windows)}, {"messages", std::move(messages)}};
}

ApiAnswer PanelLayout::layout() {
  std::lock_guard lock(mutex_);
  return {200, layout_json()};
}

// Expects `lock` to hold mutex_ and returns with it released. The layout is taken before the
// release, so the answer describes the caller's own change even if another request edits the text
// while this one is being shown.
ApiAnswer PanelLayout::applied(std::unique_lock<std::mutex>& lock) {
  json body = layout_json();
  // apply_ runs without mutex_ because it may call text(), which locks the same mutex and would
  // otherwise deadlock. It also lets other requests read the layout while the panel is being
  // updated.
  lock.unlock();
  if (apply_) {
    // One at a time, each opening the text as it stands by then: the last edit always shows.
    static std::mutex applying;
    std::lock_guard one(applying);
    const Status shown = apply_();
    // "applied" is present only when there is an apply_ to call. A failure there still answers 200
    // with "problem" set, since the text has been changed and can be undone.
    body["applied"] = static_cast<bool>(shown);
    if (!shown) body["problem"] = "the edit is kept, but the panel could not show it: " + shown.error().message;
  }
  return {200, std::move(body)};
}

ApiAnswer PanelLayout::change(const json& request) {
  if (!request.is_object()) return refused(400, "the request body is not a JSON object");
  if (Status s = only_fields(request, {"window", "key", "x", "y", "w", "h", "order", "add", "remove", "size_mm", "file"},
                             "");
      !s)
    return refused(400, s.error().message);
  auto window = integer(request, "window");
  if (!window) return refused(400, window.error().message);
  if (!window.value()) return refused(400, "\"window\" is missing: say which window (its index)");
  const int w = *window.value();
  // Each kind of change counts as one, and "size_mm" and "file" count as one together because they
  // may be sent in the same request. {"key", "remove"} gives 2 and {"window"} alone gives 0; both
  // are refused.
  const int kinds = static_cast<int>(request.contains("key")) + static_cast<int>(request.contains("add")) +
                    static_cast<int>(request.contains("remove")) +
                    static_cast<int>(request.contains("size_mm") || request.contains("file"));
  if (kinds != 1)
    return refused(400, "say one of \"key\" (with x, y, w, h or order), \"add\", \"remove\", or \"size_mm\" and \"file\"");

  // Each branch below checks its fields and leaves the work in this function, which captures its
  // values by copy. The lock is therefore taken once, after parsing, and a malformed request never
  // waits for it.
  std::function<Status(panel::PanelEdit&)> edit;
  if (request.contains("key")) {
    const auto number = gauge_number(request["key"]);
    if (!number) return refused(400, "\"key\" is not a gauge key such as \"gauge03\"");
    panel::GaugeBoxChange box;
    // Fields left out or null stay empty in `box`. Only when all four are empty is change_gauge
    // skipped, which lets a request carry "order" alone.
    for (auto [name, field] : {std::pair{"x", &box.x}, {"y", &box.y}, {"w", &box.width}, {"h", &box.height}}) {
      auto value = integer(request, name);
      if (!value) return refused(400, value.error().message);
      *field = value.value();
    }
    auto order = integer(request, "order");
    if (!order) return refused(400, order.error().message);
    const bool moves = box.x || box.y || box.width || box.height;
    if (!moves && !order.value()) return refused(400, "say what changes: \"x\", \"y\", \"w\", \"h\" or \"order\"");
    // The box is changed before the order, both for the same gauge number. If the reorder fails
    // after the box change succeeded, neither is kept, because both ran on the copy made further
    // down.
    edit = [w, n = *number, box, moves, to = order.value()](panel::PanelEdit& e) -> Status {
      if (moves) {
        if (Status s = e.change_gauge(w, n, box); !s) return s;
      }
      return to ? e.reorder_gauge(w, n, *to) : ok_status();
    };
  } else if (request.contains("remove")) {
    const auto number = gauge_number(request["remove"]);
    if (!number) return refused(400, "\"remove\" is not a gauge key such as \"gauge03\"");
    edit = [w, n = *number](panel::PanelEdit& e) { return e.remove_gauge(w, n); };
  } else if (request.contains("add")) {
    const json& add = request["add"];
    if (!add.is_object()) return refused(400, "\"add\" is not an object with module, gauge, x and y");
    if (Status s = only_fields(add, {"module", "gauge", "x", "y", "w", "h", "param"}, " in \"add\""); !s)
      return refused(400, s.error().message);
    panel::NewGauge gauge;
    for (auto [name, field] : {std::pair{"module", &gauge.module}, {"gauge", &gauge.gauge}, {"param", &gauge.parameter}}) {
      auto value = text_field(add, name);
      if (!value) return refused(400, value.error().message);
      *field = value.value();
    }
    // A new gauge must have a position, so x and y may not be missing, while the width and height
    // below may stay empty.
    for (auto [name, field] : {std::pair{"x", &gauge.x}, {"y", &gauge.y}}) {
      auto value = integer(add, name);
      if (!value) return refused(400, value.error().message);
      if (!value.value()) return refused(400, concat("\"", name, "\" is missing in \"add\""));
      *field = *value.value();
    }
    for (auto [name, field] : {std::pair{"w", &gauge.width}, {"h", &gauge.height}}) {
      auto value = integer(add, name);
      if (!value) return refused(400, value.error().message);
      *field = value.value();
    }
    edit = [w, gauge](panel::PanelEdit& e) { return e.add_gauge(w, gauge); };
  } else {
    // The outer optional says whether a size was sent at all, the inner one whether it had a
    // height. [300] becomes {300, nothing}; a request with just "file" leaves the whole value
    // empty and the size untouched.
    std::optional<std::pair<int, std::optional<int>>> size;
    if (request.contains("size_mm")) {
      const json& s = request["size_mm"];
      const bool good = s.is_array() && (s.size() == 1 || s.size() == 2) &&
                        std::all_of(s.begin(), s.end(), [](const json& v) { return v.is_number_integer(); });
      if (!good) return refused(400, "\"size_mm\" is not [width] or [width, height] in whole numbers");
      const auto side = [](const json& v) {
        // Clamping to one step outside 0 to kLargestPlacement keeps a bad value bad through the
        // cast to int: 5000000000 becomes kLargestPlacement + 1 instead of wrapping to a plausible
        // size, and -7 becomes -1. Judging the result is left to set_size_mm.
        return static_cast<int>(std::clamp<int64_t>(v.get<int64_t>(), -1, panel::kLargestPlacement + 1));
      };
      size = {side(s[0]), s.size() == 2 ? std::optional<int>(side(s[1])) : std::nullopt};
    }
    auto file = text_field(request, "file");
    if (!file) return refused(400, file.error().message);
    // Asked of the request rather than of the text, so that "file":"" reaches set_background as an
    // empty name, while a request without "file" leaves the background alone.
    const bool has_file = request.contains("file");
    edit = [w, size, has_file, name = file.value()](panel::PanelEdit& e) -> Status {
      if (size) {
        if (Status s = e.set_size_mm(w, size->first, size->second); !s) return s;
      }
      return has_file ? e.set_background(w, name) : ok_status();
    };
  }

  std::unique_lock lock(mutex_);
  // The edit runs on a copy, so a step that fails halfway is dropped with it, and edit_, undo_ and
  // redo_ stay as they were.
  panel::PanelEdit next = edit_;
  if (Status s = edit(next); !s) return refused(400, s.error().message);
  // An edit that leaves the bytes equal adds no undo step, keeps the redo steps and does not call
  // apply_, so this answer has no "applied" member.
  if (next.bytes() == edit_.bytes()) return {200, layout_json()};  // nothing to undo
  // The text being replaced becomes the newest undo step. The 501st step pushes out the oldest, at
  // the front. Redo is cleared because its texts followed from the one just left behind.
  undo_.push_back(std::exchange(edit_, std::move(next)));
  if (undo_.size() > kMostUndoSteps) undo_.erase(undo_.begin());
  redo_.clear();
  return applied(lock);
}

ApiAnswer PanelLayout::undo() {
  std::unique_lock lock(mutex_);
  if (undo_.empty()) return refused(400, "nothing to undo");
  // With undo_ [A, B] and C current, this leaves undo_ [A], B current and C at the end of redo_.
  // The moved-from last element is then popped. A step only changes lists here, so undo_ and redo_
  // together stay within kMostUndoSteps.
  redo_.push_back(std::exchange(edit_, std::move(undo_.back())));
  undo_.pop_back();
  return applied(lock);
}

ApiAnswer PanelLayout::redo() {
  std::unique_lock lock(mutex_);
  if (redo_.empty()) return refused(400, "nothing to redo");
  undo_.push_back(std::exchange(edit_, std::move(redo_.back())));
  redo_.pop_back();
  return applied(lock);
}

ApiAnswer PanelLayout::save() {
  std::lock_guard lock(mutex_);
  // The disk is read again on each save, even with nothing to write, so a change made by another
  // program is reported as a conflict at once. The 409 carries "conflict" to let the page tell it
  // from other errors.
  auto on_disk = read_bytes(path_);
  if (!on_disk) return refused(500, on_disk.error().message);
  if (on_disk.value() != read_) {
    json body = {{"error", path_ + " was changed on disk since it was read: it is not overwritten. Reload it "
                               "(your changes since are dropped), or save them elsewhere first"},
                 {"conflict", true}};
    return {409, std::move(body)};
  }
  const std::string bytes = edit_.bytes();
  if (bytes != read_) {
    // The backup is written from read_, which was just found equal to the file on disk, and comes
    // first: if it fails, the panel.cfg itself has not been touched.
    if (Status kept = write_output_file(path_ + ".bak", read_.data(), read_.size()); !kept)
      return refused(500, "the previous file could not be kept, so nothing was saved: " + kept.error().message);
    if (Status written = write_output_file(path_, bytes.data(), bytes.size()); !written)
      return refused(500, written.error().message);
    // Moved forward only after the write succeeded; a failed write leaves the text marked unsaved.
    // It must also precede layout_json() below, which derives "unsaved" from it. The undo steps
    // are kept across a save.
    read_ = bytes;
  }
  json body = layout_json();
  body["saved"] = path_;
  return {200, std::move(body)};
}

ApiAnswer PanelLayout::reload() {
  std::unique_lock lock(mutex_);
  auto on_disk = read_bytes(path_);
  if (!on_disk) return refused(500, on_disk.error().message);
  // Parsed before anything is replaced, so a file that cannot be read or laid out leaves the
  // edited text and its steps in place. On success the steps go, since they belong to the text
  // being dropped.
  auto edit = panel::PanelEdit::parse(on_disk.value(), path_);
  if (!edit) return refused(422, "the file on disk cannot be laid out: " + edit.error().message);
  read_ = std::move(on_disk).value();
  edit_ = std::move(edit).value();
  undo_.clear();
  redo_.clear();
  return applied(lock);
}

// Needs no lock, as it uses just the const path_ and gauges_dir_ and looks at the folders afresh
// on each call.
ApiAnswer PanelLayout::modules() {
  // The panel's folder first, then the gauges folder; a module in both is the panel's, as the
  // panel finds it.
  constexpr size_t kMostModules = 300;
  json out = json::array();
  std::set<std::string> seen;
  // A bare "panel.cfg" has an empty parent path, which the loop below would skip as a folder not
  // given; "." makes it the current directory.
  const fs::path panel_folder = fs::path(path_).parent_path().empty() ? fs::path(".") : fs::path(path_).parent_path();
  for (const auto& [folder, where] : {std::pair{panel_folder, "panel"}, {fs::path(gauges_dir_), "gauges"}}) {
    if (folder.empty()) continue;
    std::error_code error;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      // The length test keeps the subtraction from wrapping on short names and leaves out a file
      // called just ".gau". The extension is matched in any letter case.
      if (name.size() > 4 && panel::lower_ascii(name.substr(name.size() - 4)) == ".gau" && it->is_regular_file(error))
        files.push_back(it->path());
      if (files.size() >= kMostModules) break;
    }
    // Directory order is unspecified, so sorting gives the page a steady list.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      const std::string module = file.stem().string();
      // Names are compared in lower case, so "Fuel.gau" in the panel's folder hides "fuel.gau" in
      // the gauges folder.
      if (!seen.insert(panel::lower_ascii(module)).second || out.size() >= kMostModules) continue;
      json entry = {{"module", module}, {"folder", where}, {"gauges", json::array()}};
      if (auto inspected = inspection::inspect_file(file.string())) {
        for (const auto& g : inspected.value().gauges) entry["gauges"].push_back(g.name);
      } else {
        // A module that cannot be inspected is still listed, with an empty gauge list and the
        // reason.
        entry["error"] = inspected.error().message;
      }
      out.push_back(std::move(entry));
    }
  }
  return {200, {{"modules", std::move(out)}}};
}

namespace {

// "96" -> 96, for a number in a query; nothing else is one.
std::optional<int> query_integer(const json& query, const char* name, int least, int most, int otherwise) {
  const auto it = query.find(name);
  if (it == query.end()) return otherwise;
  if (!it->is_string()) return std::nullopt;
  const std::string& text = it->get_ref<const std::string&>();
  // At most six digits means stoi cannot overflow, and the digit test refuses signs, spaces and
  // fractions. With limits 16 to 512, "96" gives 96 and "8" gives nothing; a missing field gives
  // `otherwise`.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const int value = std::stoi(text);
  if (value < least || value > most) return std::nullopt;
  return value;
}

// A one-gauge window's gauge drawn by the renderer to fit `size` pixels square, at most twice its
// own size; the answer says its own size.
Result<ApiAnswer> gauge_picture(PanelWindow& window, int size) {
  // The window is stepped once, by zero time, before its scene is asked for.
  if (Status stepped = window.step(0.0); !stepped) return stepped.error();
  auto scene = window.scene();
  if (!scene) return scene.error();
  if (scene.value().gauges.empty()) {
    std::string why;
    // The window's own notes, joined by "; ", explain an empty scene better than the general
    // sentence, which is used when there are none.
    for (const WindowNote& note : window.problems()) why += (why.empty() ? "" : "; ") + note.text;
    return Error{why.empty() ? std::string("the module drew no gauge") : why};
  }
  PlacedScene gauge = scene.value().gauges.front();
  const int w = gauge.box.width, h = gauge.box.height;
  if (w <= 0 || h <= 0) return Error{"the gauge has no size to draw"};
  // For size 96, a 200 x 100 gauge gets 0.48 and becomes 96 x 48; a 20 x 10 one would get 4.8, is
  // held to 2 and becomes 40 x 20. The lower limit of 1 below keeps a thin gauge from rounding to
  // nothing: 400 x 2 gives 96 x 1.
  const double k = std::min(2.0, static_cast<double>(size) / std::max(w, h));
  gauge.box = {0, 0, std::max(1, static_cast<int>(std::lround(w * k))), std::max(1, static_cast<int>(std::lround(h * k)))};
  PanelScene picture{gauge.box.width, gauge.box.height, "", {gauge}};
  // The renderer fetches bitmaps through a reference to the window, so the window has to outlive
  // the drawing.
  Renderer renderer([&window](const BitmapKey& key) { return window.bitmap(key); });
  auto drawn = renderer.render(picture);
  if (!drawn) return drawn.error();
  auto png = encode_png(drawn.value());
  if (!png) return png.error();
  ApiAnswer answer = ApiAnswer::of_bytes("image/png", std::string(png.value().begin(), png.value().end()));
  answer.headers.emplace_back("X-Gauge-Size", concat(w, " ", h));
  return answer;
}

}  // namespace

ApiAnswer PanelLayout::picture(const json& query) {
  if (!open_window_) return refused(404, "pictures of gauges are not drawn here");
  if (Status s = only_fields(query, {"module", "gauge", "size"}, ""); !s) return refused(400, s.error().message);
  auto module = text_field(query, "module");
  auto gauge = text_field(query, "gauge");
  if (!module || !gauge) return refused(400, (!module ? module : gauge).error().message);
  if (module.value().empty()) return refused(400, "\"module\" is missing: say which module's gauge");
  const auto size = query_integer(query, "size", 16, 512, 96);
  if (!size) return refused(400, "\"size\" is not a whole number from 16 to 512");
  // The window of that gauge alone, its line written and checked by the editor as an added gauge's
  // is: no name puts anything else into it.
  auto text = panel::PanelEdit::parse("[Window Titles]\r\nWindow00=picture\r\n\r\n[Window00]\r\n", path_);
  if (!text) return refused(500, text.error().message);
  if (Status added = text.value().add_gauge(0, {module.value(), gauge.value(), 0, 0, {}, {}, ""}); !added)
    return refused(400, added.error().message);
  const fs::path panel_folder = fs::path(path_).parent_path().empty() ? fs::path(".") : fs::path(path_).parent_path();
  auto file = panel::find_module({panel_folder, gauges_dir_}, module.value());
  if (!file) return refused(404, file.error().message);
  // Kept by the file as it now is: a module built again is drawn again.
  std::error_code error;
  const auto bytes = fs::file_size(file.value(), error);
  const auto written = fs::last_write_time(file.value(), error).time_since_epoch().count();
  // The size asked for is part of the key, so one gauge can have several entries. A rebuilt module
  // gets a new key through its size or time, and its old entry is simply no longer found.
  const std::string key = concat(file.value().string(), ":", bytes, ":", written, "|", gauge.value(), "|", *size);
  {
    // Held just for the lookup, so pictures already kept are answered even while another is being
    // drawn.
    std::lock_guard lock(pictures_mutex_);
    if (auto found = pictures_.find(key); found != pictures_.end()) return found->second;
  }
  // Held until the function returns. `window` is declared later and so destroyed earlier, which
  // means one gauge window has closed before the next may open.
  std::unique_lock drawing(drawing_, std::try_to_lock);
  if (!drawing) {
    ApiAnswer busy = refused(503, "another gauge's picture is being drawn: ask again in a moment");
    busy.headers.emplace_back("Retry-After", "1");
    return busy;
  }
  auto window = open_window_(text.value().bytes());
  auto drawn = window ? gauge_picture(*window.value(), *size) : Result<ApiAnswer>(window.error());
  // A gauge that fails to draw is kept in the cache like a picture, so repeated requests for it do
  // not open its window again each time.
  ApiAnswer answer = drawn ? std::move(drawn).value() : refused(422, concat("the gauge cannot be drawn: ", drawn.error().message));
  std::lock_guard lock(pictures_mutex_);
  // Past the limit the whole cache is emptied instead of choosing entries to drop; the new answer
  // is then stored as the first one.
  if (picture_bytes_ + answer.bytes.size() > kMostPictureBytes) {
    pictures_.clear();
    picture_bytes_ = 0;
  }
  picture_bytes_ += answer.bytes.size();
  pictures_.emplace(key, answer);
  return answer;
}

std::vector<ApiRoute> PanelLayout::routes() {
  // Wraps an action that takes no input and refuses a body with members, so that a setting sent to
  // undo or save is not silently ignored.
  const auto no_settings = [](const char* what, std::function<ApiAnswer()> act) {
    return [what, act = std::move(act)](const json& body) {
      if (!body.empty()) return refused(400, std::string(what) + " takes no settings: send {}");
      return act();
    };
  };
  // The handlers capture `this`, so the PanelLayout must outlive the routes returned here.
  return {
      {"GET", "/api/layout", [this](const json&) { return layout(); }},
      {"GET", "/api/layout/modules", [this](const json&) { return modules(); }},
      {"GET", "/api/layout/picture", [this](const json& query) { return picture(query); }},
      {"POST", "/api/layout", [this](const json& body) { return change(body); }},
      {"POST", "/api/layout/undo", no_settings("undo", [this] { return undo(); })},
      {"POST", "/api/layout/redo", no_settings("redo", [this] { return redo(); })},
      {"POST", "/api/layout/save", no_settings("save", [this] { return save(); })},
      {"POST", "/api/layout/reload", no_settings("reload", [this] { return reload(); })},
  };
}

std::vector<ApiRoute> PanelLayout::refusing_routes() {
  // Captured by copy in each handler, as the handlers outlive this call.
  const std::string why = "panelhost serve was started without --edit: nothing is laid out or written";
  std::vector<ApiRoute> routes = {{"GET", "/api/layout", [why](const json&) {
                                     return ApiAnswer{200, {{"editable", false}, {"why", why}}};
                                   }}};
  for (const char* path : {"/api/layout", "/api/layout/undo", "/api/layout/redo", "/api/layout/save",
                           "/api/layout/reload"})
    routes.push_back({"POST", path, [why](const json&) { return refused(403, why); }});
  return routes;
}

}  // namespace pp
