/*
 * Edits the text of a panel.cfg line by line and keeps a parsed copy in step with it. Loading
 * splits the bytes into lines_, each with its own line end, and config_ holds what the reader
 * makes of them. An edit finds its window or gauge in config_, uses the line number stored there
 * less one as an index into lines_, changes those lines and has the whole text parsed again. If
 * that fails, the earlier lines are put back. A successful parse replaces config_, so pointers to
 * windows or gauges taken before it must not be used afterwards.
 */
#include "host/panel/panel_edit.h"

#include <algorithm>
#include <map>

#include "host/base/message.h"
#include "host/panel/profile_text.h"
#include "host/panel/window_layout.h"

namespace pp::panel {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// Where a comment starts on a line, as the reader finds it: ";" or "//", or the line's length.
// Both are ASCII, so the bytes of a Windows-1252 or UTF-8 line are searched alike.
size_t comment_at(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ';' || (line[i] == '/' && i + 1 < line.size() && line[i + 1] == '/')) return i;
  }
  return line.size();
}

// Half-open byte offsets, end excluded. Offsets rather than views, so they outlive a change to the
// string, and they stay right for whatever lies left of that change.
struct Span {
  size_t begin = 0, end = 0;
};

// A field of a value: the bytes between its separators, and its text without the blanks.
struct FieldSpan {
  Span region, text;
};

// A key=value line's parts, as byte offsets into the line.
struct EntrySpans {
  Span key, value;
  std::vector<FieldSpan> fields;
};

// Gives nothing for a line without '=' before its comment, with an empty key, or starting with
// '['. For "  gauge00 = a!b, 10 ; note" the key is bytes 2 to 9 and the value 12 to 19; the second
// field has region 16 to 19 and text 17 to 19, without the blank after the comma.
std::optional<EntrySpans> entry_spans(std::string_view line) {
  const size_t comment = comment_at(line);
  const size_t equals = line.substr(0, comment).find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  EntrySpans e;
  size_t b = 0;
  while (b < equals && blank(line[b])) ++b;
  size_t k = equals;
  while (k > b && blank(line[k - 1])) --k;
  if (k == b || line[b] == '[') return std::nullopt;
  e.key = {b, k};
  size_t v = equals + 1;
  while (v < comment && blank(line[v])) ++v;
  size_t end = comment;
  while (end > v && blank(line[end - 1])) --end;
  e.value = {v, end};
  // Runs at least once, so even an empty value gives one empty field. After a trailing comma,
  // start equals end and one more empty field is added, which keeps field positions equal to the
  // number of commas before them.
  for (size_t start = v;;) {
    size_t comma = line.substr(0, end).find(',', start);
    const size_t stop = comma == std::string_view::npos ? end : comma;
    size_t tb = start, te = stop;
    while (tb < te && blank(line[tb])) ++tb;
    while (te > tb && blank(line[te - 1])) --te;
    e.fields.push_back({{start, stop}, {tb, te}});
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return e;
}

// A '[' is enough, with or without its ']', so a malformed header ends the section before it too.
// One that stands inside a comment does not count.
bool is_header(std::string_view line) {
  const std::string body = trim(line.substr(0, comment_at(line)));
  return !body.empty() && body.front() == '[';
}

std::string numbered_gauge(int number) { return "gauge" + two_digits(number); }

// The key's digits replaced by `number` in two digits, its letters as written.
std::string with_number(const std::string& line, int number) {
  const auto e = entry_spans(line);
  if (!e) return line;
  // Just the digits at the end of the key are replaced: "Gauge3 = x" with number 7 becomes
  // "Gauge07 = x", with indent, blanks and comment kept.
  size_t digits = e->key.end;
  while (digits > e->key.begin && line[digits - 1] >= '0' && line[digits - 1] <= '9') --digits;
  return line.substr(0, digits) + two_digits(number) + line.substr(e->key.end);
}

// Builds a new string, so the result may be assigned to the very line that was passed in.
std::string replaced(const std::string& line, Span span, std::string_view text) {
  return line.substr(0, span.begin) + std::string(text) + line.substr(span.end);
}

// A name or value a page may write into a line: printable, and nothing the reader would take as
// the end of the value or of a field.
Status line_text(std::string_view what, const std::string& text, bool commas_allowed, size_t longest = 200) {
  if (text.size() > longest) return fail(what, " is longer than ", longest, " bytes");
  if (trim(text) != text) return fail(what, " ", Quoted{text}, " starts or ends with a space");
  for (const char c : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
    // as control bytes, and with them any accented letter in UTF-8. A line feed or carriage return
    // must be refused, since it would split the line in two.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return fail(what, " holds the control byte ", Hex{byte});
  }
  if (text.find(';') != std::string::npos || text.find("//") != std::string::npos)
    return fail(what, " ", Quoted{text}, " holds ';' or '//', which start a comment in panel.cfg");
  if (!commas_allowed && text.find(',') != std::string::npos)
    return fail(what, " ", Quoted{text}, " holds a ',', which separates the fields of a gauge line");
  return ok_status();
}

// Sizes start at 1, while positions may be negative, so a gauge can begin left of or above the
// window's corner. The bound kLargestPlacement itself is allowed.
Status placement_number(std::string_view what, int value, bool size) {
  if (size && (value < 1 || value > kLargestPlacement))
    return fail(what, " ", value, " is not from 1 to ", kLargestPlacement);
  if (!size && (value < -kLargestPlacement || value > kLargestPlacement))
    return fail(what, " ", value, " is not from ", -kLargestPlacement, " to ", kLargestPlacement);
  return ok_status();
}

}  // namespace

Result<PanelEdit> PanelEdit::parse(std::string_view bytes, const std::filesystem::path& file) {
  PanelEdit edit;
  edit.file_ = file;
  // The mark is set aside before splitting; otherwise its three bytes would be part of the first
  // line, and a header there would not begin with '['.
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    edit.bom_ = bytes.substr(0, 3);
    bytes.remove_prefix(3);
  }
  // Everything from the first 0x1A byte on is kept as one piece and written back unchanged, so
  // edits neither search it nor add lines behind it.
  if (const size_t end = bytes.find('\x1A'); end != std::string_view::npos) {
    edit.tail_ = bytes.substr(end);
    bytes = bytes.substr(0, end);
  }
  // Lines as the reader counts them: ends are LF, CRLF or a lone CR.
  for (size_t start = 0; start < bytes.size();) {
    // The split must count lines as the reader does, because its line numbers become indexes into
    // lines_. "a\r\nb" gives "a" with end "\r\n" and "b" with an empty end; a final line end adds
    // no empty line after it.
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    Line line{std::string(bytes.substr(start, end - start)), ""};
    start = end;
    if (start < bytes.size() && bytes[start] == '\r') line.end += bytes[start++];
    if (start < bytes.size() && bytes[start] == '\n') line.end += bytes[start++];
    edit.lines_.push_back(std::move(line));
  }
  if (Status read = edit.reread(); !read) return read.error();
  return edit;
}

// The exact reverse of the split: with no edit made, this returns the bytes that were loaded,
// mixed line ends included.
std::string PanelEdit::bytes() const {
  std::string out = bom_;
  for (const Line& line : lines_) out += line.bytes + line.end;
  return out + tail_;
}

// config_ is assigned after a successful parse, so a failure leaves the previous one in place.
Status PanelEdit::reread() {
  auto config = parse_panel_config(bytes(), file_);
  if (!config) return config.error();
  config_ = std::move(config).value();
  return ok_status();
}

// Last step of an edit. `before` is a copy of lines_ taken before the first change; an edit that
// copies too late could not be undone.
Status PanelEdit::edited(std::vector<Line> before) {
  Status read = reread();
  if (read) return read;
  // The old lines were parsed before, so reading them again brings config_ back in step with them;
  // its result needs no check.
  lines_ = std::move(before);
  (void)reread();
  return fail("the edited panel.cfg could not be read back (", read.error().message, "); nothing was changed");
}

// The pointer leads into config_ and holds until the next successful reread.
Result<const WindowConfig*> PanelEdit::find_window(int window) const {
  if (const WindowConfig* w = config_.window(window)) return w;
  const size_t count = config_.windows.size();
  return fail("window ", window, ": the panel has no such window (it has ", count, count == 1 ? " window)" : " windows)");
}

const GaugeLine* PanelEdit::find_gauge(const WindowConfig& window, int gauge) const {
  for (const GaugeLine& g : window.gauges) {
    if (g.number == gauge) return &g;
  }
  return nullptr;
}

// Index of the next header after `header`, or lines_.size() when the section is the file's last,
// so it serves as an excluded end for loops.
size_t PanelEdit::section_end(size_t header) const {
  size_t i = header + 1;
  while (i < lines_.size() && !is_header(lines_[i].bytes)) ++i;
  return i;
}

std::string PanelEdit::line_end() const {
  std::map<std::string, int> counts;
  for (const Line& line : lines_) {
    if (!line.end.empty()) ++counts[line.end];
  }
  std::string most = "\r\n";  // the simulator's own files end lines so
  int seen = 0;
  // The map goes through "\n", "\r", "\r\n" in that order and a later end must be strictly more
  // frequent, so with two "\n" and two "\r\n" the result is "\n". CRLF remains when no line has an
  // end.
  for (const auto& [end, count] : counts) {
    if (count > seen) most = end, seen = count;
  }
  return most;
}

// `at` runs from 0 to lines_.size(), the latter appending. Inserting shifts the lines from `at`
// on, so line numbers in config_ are out of date until the text is parsed again.
void PanelEdit::insert_line(size_t at, std::string bytes) {
  Line line{std::move(bytes), line_end()};
  if (at == lines_.size() && at > 0 && lines_.back().end.empty()) {
    // The last line had no end: it gets one, and the new last line goes without, as the file did.
    lines_.back().end = line.end;
    line.end.clear();
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void PanelEdit::renumber(size_t line, int number) { lines_[line].bytes = with_number(lines_[line].bytes, number); }

Status PanelEdit::change_gauge(int window, int gauge, const GaugeBoxChange& change) {
  auto found = find_window(window);
  if (!found) return found.error();
  const WindowConfig* w = found.value();
  const GaugeLine* g = find_gauge(*w, gauge);
  if (!g) return fail(numbered_gauge(gauge), ": window ", window, " has no such gauge");
  const std::string key = numbered_gauge(gauge);
  // Indexes match the field positions on a gauge line: 0 is the name, which is not changed here,
  // then x, y, w and h. An empty entry leaves its field alone.
  const std::optional<int> values[5] = {std::nullopt, change.x, change.y, change.width, change.height};
  static constexpr const char* kNames[5] = {"", "x", "y", "w", "h"};
  for (int i = 1; i < 5; ++i) {
    if (!values[i]) continue;
    if (Status s = placement_number(kNames[i], *values[i], i >= 3); !s) return fail(key, ": ", s.error().message);
  }
  // Checked against the parsed gauge as well as the change, so a height may be set alone when the
  // line already has a width.
  if (change.height && !change.width && !g->width)
    return fail(key, ": h needs w as well: the line gives no width, and a height alone is not read");

  const std::vector<Line> before = lines_;
  std::string& text = lines_[static_cast<size_t>(g->line - 1)].bytes;
  const auto spans = entry_spans(text);
  if (!spans || spans->fields.size() < 3) return fail(key, ": its line is not a gauge line");
  const std::vector<FieldSpan>& fields = spans->fields;
  // The line's own text between name and x, blanks and comma, is reused for added fields, and the
  // part after the comma for fields that were blank.
  const std::string separator = text.substr(fields[0].text.end, fields[1].text.begin - fields[0].text.end);
  const std::string spacing = separator.substr(separator.find(',') + 1);

  int last = 0;
  for (int i = 1; i < 5; ++i) {
    if (values[i]) last = i;
  }
  // Fields the line does not have are added after its last one, then the others are replaced
  // from the right, so that the offsets of those still to come stay true.
  std::string appended;
  for (int i = static_cast<int>(fields.size()); i <= last; ++i)
    appended += separator + (values[i] ? std::to_string(*values[i]) : std::string());
  // Goes in right after the last field, ahead of any comment. Setting w to 300 on "gauge00=a!b,
  // 10, 20 ; alt" gives "gauge00=a!b, 10, 20, 300 ; alt". The offsets in fields predate this
  // insertion and still hold, as they all lie left of it.
  text.insert(fields.back().region.end, appended);
  for (int i = std::min<int>(last, static_cast<int>(fields.size()) - 1); i >= 1; --i) {
    if (!values[i]) continue;
    const FieldSpan& f = fields[static_cast<size_t>(i)];
    // A field with text keeps the blanks around it. A blank one, as between the commas of
    // "20,,50", is replaced whole and gets the line's usual spacing before the number.
    if (f.text.begin < f.text.end) text = replaced(text, f.text, std::to_string(*values[i]));
    else text = replaced(text, f.region, spacing + std::to_string(*values[i]));
  }

  if (Status s = edited(before); !s) return s;
  // Looked up afresh, because w and g pointed into the config_ that the parse has just replaced. A
  // line can parse without error and still give other numbers, hence the comparison.
  const GaugeLine* now = find_gauge(*find_window(window).value(), gauge);
  const bool right = now && (!change.x || now->x == *change.x) && (!change.y || now->y == *change.y) &&
                     (!change.width || now->width == change.width) && (!change.height || now->height == change.height);
  if (!right) {
    lines_ = before;
    (void)reread();
    return fail(key, ": its line is not read back with the new numbers; it was left as it was");
  }
  return ok_status();
}

Status PanelEdit::add_gauge(int window, const NewGauge& gauge) {
  auto found = find_window(window);
  if (!found) return found.error();
  const WindowConfig* w = found.value();
  if (gauge.module.empty()) return fail("module: no module is named");
  if (Status s = line_text("module", gauge.module, false); !s) return s;
  if (gauge.module.find('!') != std::string::npos) return fail("module ", Quoted{gauge.module}, " holds a '!'");
  if (Status s = line_text("gauge", gauge.gauge, false); !s) return s;
  if (gauge.gauge.find('!') != std::string::npos) return fail("gauge ", Quoted{gauge.gauge}, " holds a '!'");
  if (Status s = line_text("param", gauge.parameter, true); !s) return s;
  // The one-name form has no place for a parameter, so the text would not reach the gauge.
  if (gauge.gauge.empty() && !gauge.parameter.empty())
    return fail("param: a parameter needs the module!gauge form: name the gauge too");
  for (const auto& [what, value, size] : {std::tuple{"x", std::optional<int>(gauge.x), false},
                                          {"y", std::optional<int>(gauge.y), false},
                                          {"w", gauge.width, true},
                                          {"h", gauge.height, true}}) {
    if (value) {
      if (Status s = placement_number(what, *value, size); !s) return s;
    }
  }
  if (gauge.height && !gauge.width) return fail("h needs w as well: a height alone is not read");
  if (w->gauges.size() >= kMostGaugesInWindow)
    return fail("window ", window, " has ", w->gauges.size(), " gauges, as many as a window may have");

  // Written as the window's last gauge line is, or as the simulator's own files are.
  std::string indent, prefix = "gauge", equals = "=", separator = ", ";
  size_t after = static_cast<size_t>(w->line - 1);
  const GaugeLine* model = w->gauges.empty() ? nullptr : &w->gauges.back();
  // The new line goes below the lowest gauge line in the file, which need not be the one with the
  // highest number; that one still serves as the model for the style.
  for (const GaugeLine& g : w->gauges) after = std::max(after, static_cast<size_t>(g.line - 1));
  if (model) {
    const std::string& text = lines_[static_cast<size_t>(model->line - 1)].bytes;
    if (const auto e = entry_spans(text); e && e->fields.size() >= 2) {
      indent = text.substr(0, e->key.begin);
      size_t digits = e->key.end;
      while (digits > e->key.begin && text[digits - 1] >= '0' && text[digits - 1] <= '9') --digits;
      prefix = text.substr(e->key.begin, digits - e->key.begin);
      equals = text.substr(e->key.end, e->value.begin - e->key.end);
      separator = text.substr(e->fields[0].text.end, e->fields[1].text.begin - e->fields[0].text.end);
    }
  } else {
    // No gauge yet: after the section's last key.
    const size_t end = section_end(after);
    // Blank and comment lines after the last key are left below the new line. In a section without
    // keys, `after` stays on the starting line and the gauge goes directly under it.
    for (size_t i = after + 1; i < end; ++i) {
      if (entry_spans(lines_[i].bytes)) after = i;
    }
  }
  // Numbers run from 00 without a gap, so the count of gauges is the next free number: three
  // gauges, 00 to 02, make this one gauge03.
  std::string text = indent + prefix + two_digits(static_cast<int>(w->gauges.size())) + equals + gauge.module;
  if (!gauge.gauge.empty()) text += "!" + gauge.gauge;
  text += separator + std::to_string(gauge.x) + separator + std::to_string(gauge.y);
  // A parameter is found by its position after the size, so missing sizes are written as empty
  // fields: x 10, y 20 and parameter "text" give "10, 20, , , text".
  if (gauge.width || !gauge.parameter.empty()) text += separator + (gauge.width ? std::to_string(*gauge.width) : "");
  if (gauge.height || !gauge.parameter.empty()) text += separator + (gauge.height ? std::to_string(*gauge.height) : "");
  if (!gauge.parameter.empty()) text += separator + gauge.parameter;

  const std::vector<Line> before = lines_;
  // Copied now, since w is no longer valid once the edit has been parsed.
  const size_t count = w->gauges.size();
  insert_line(after + 1, std::move(text));
  if (Status s = edited(before); !s) return s;
  if (find_window(window).value()->gauges.size() <= count) {
    lines_ = before;
    (void)reread();
    return fail("the new gauge line is not read as a gauge; nothing was changed");
  }
  return ok_status();
}

Status PanelEdit::remove_gauge(int window, int gauge) {
  auto found = find_window(window);
  if (!found) return found.error();
  const WindowConfig* w = found.value();
  const GaugeLine* g = find_gauge(*w, gauge);
  if (!g) return fail(numbered_gauge(gauge), ": window ", window, " has no such gauge");
  const std::vector<Line> before = lines_;
  const size_t removed = static_cast<size_t>(g->line - 1);
  // Closes the gap the removal leaves, as the reader ends the list at the first missing number.
  // Removing gauge01 of 00 to 03 turns 02 into 01 and 03 into 02. This must come before the erase,
  // while the parsed line numbers still match lines_.
  for (const GaugeLine& other : w->gauges) {
    if (other.number > gauge) renumber(static_cast<size_t>(other.line - 1), other.number - 1);
  }
  const bool last_line = removed + 1 == lines_.size();
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(removed));
  // A last line without an end stays so.
  if (last_line && !lines_.empty() && before[removed].end.empty()) lines_.back().end.clear();
  return edited(before);
}

Status PanelEdit::reorder_gauge(int window, int gauge, int to) {
  auto found = find_window(window);
  if (!found) return found.error();
  const WindowConfig* w = found.value();
  const GaugeLine* g = find_gauge(*w, gauge);
  if (!g) return fail(numbered_gauge(gauge), ": window ", window, " has no such gauge");
  const int count = static_cast<int>(w->gauges.size());
  if (to < 0 || to >= count) return fail("to ", to, " is not a place in the drawing order (0 to ", count - 1, ")");
  if (to == gauge) return ok_status();

  std::vector<const GaugeLine*> order;  // by number, which is the drawing order
  for (const GaugeLine& line : w->gauges) order.push_back(&line);
  // A gauge's number is also its index here, as the list runs from 00 without gaps. Erasing before
  // inserting makes `to` the final place, whichever way the gauge moves.
  const GaugeLine* moved = order[static_cast<size_t>(gauge)];
  order.erase(order.begin() + gauge);
  order.insert(order.begin() + to, moved);

  std::vector<size_t> slots;
  for (const GaugeLine& line : w->gauges) slots.push_back(static_cast<size_t>(line.line - 1));
  const bool in_order = std::is_sorted(slots.begin(), slots.end());

  const std::vector<Line> before = lines_;
  // Moving gauge 2 of A, B, C to 0 gives the order C, A, B: the first slot gets C as gauge00, the
  // next A as gauge01, then B as gauge02. The text is read from `before`, since lines_ is being
  // overwritten, and line ends stay with their slots.
  for (size_t p = 0; p < order.size(); ++p) {
    const size_t from = static_cast<size_t>(order[p]->line - 1);
    const std::string text = with_number(before[from].bytes, static_cast<int>(p));
    // Lines kept in number order move with their numbers; otherwise each stays where it is.
    lines_[in_order ? slots[p] : from].bytes = text;
  }
  return edited(before);
}

// `lower_key` must be given in lower case, as the file's key is lowered before comparing. The
// value is written unchecked, so callers must first make sure that it holds no line break or
// comment start.
Status PanelEdit::set_window_key(int window, std::string_view lower_key, const std::string& value) {
  auto found = find_window(window);
  if (!found) return found.error();
  const WindowConfig* w = found.value();
  const size_t header = static_cast<size_t>(w->line - 1);
  const size_t end = section_end(header);
  const std::vector<Line> before = lines_;
  std::string equals = "=";
  for (size_t i = header + 1; i < end; ++i) {
    const std::string& text = lines_[i].bytes;
    const auto e = entry_spans(text);
    if (!e) continue;
    // Takes the blanks around '=' from the line directly below the header, so that a key that has
    // to be added looks like its neighbour.
    if (equals == "=" && i == header + 1) equals = text.substr(e->key.end, e->value.begin - e->key.end);
    if (lower_ascii(text.substr(e->key.begin, e->key.end - e->key.begin)) != lower_key) continue;
    // The first match is the one to change, because the reader lets the first of repeated keys
    // count. A comment behind the value stays.
    lines_[i].bytes = replaced(text, e->value, value);
    return edited(before);
  }
  insert_line(header + 1, std::string(lower_key) + equals + value);
  return edited(before);
}

// Without a height, the width alone becomes the value, so a height already on the line is dropped:
// "640,480" set to 800 becomes "800".
Status PanelEdit::set_size_mm(int window, int width, std::optional<int> height) {
  if (Status s = placement_number("size_mm width", width, true); !s) return s;
  if (height) {
    if (Status s = placement_number("size_mm height", *height, true); !s) return s;
  }
  auto found = find_window(window);
  if (!found) return found.error();
  const WindowConfig* w = found.value();
  // A two-number value keeps its own separator.
  std::string separator = ",";
  const size_t header = static_cast<size_t>(w->line - 1);
  for (size_t i = header + 1; i < section_end(header); ++i) {
    const std::string& text = lines_[i].bytes;
    const auto e = entry_spans(text);
    if (!e || lower_ascii(text.substr(e->key.begin, e->key.end - e->key.begin)) != "size_mm") continue;
    if (e->fields.size() == 2)
      separator = text.substr(e->fields[0].text.end, e->fields[1].text.begin - e->fields[0].text.end);
    break;
  }
  return set_window_key(window, "size_mm",
                        std::to_string(width) + (height ? separator + std::to_string(*height) : std::string()));
}

Status PanelEdit::set_background(int window, const std::string& file) {
  if (file.empty()) return fail("file: no background bitmap is named");
  if (Status s = line_text("file", file, true, 260); !s) return s;
  // A name beside the panel, as the simulator finds it: not a path anywhere else on the machine.
  if (file.front() == '/' || file.front() == '\\' || (file.size() > 1 && file[1] == ':'))
    return fail("file ", Quoted{file}, " is not a name relative to the panel's folder");
  // The added "/" closes the last part, so a name ending in ".." is caught as well. Both slashes
  // separate parts, and a part must be exactly "..": "a\..\b.bmp" is refused, though it would lead
  // back inside, while "..b.bmp" passes.
  std::string part;
  for (const char c : file + "/") {
    if (c != '/' && c != '\\') {
      part += c;
      continue;
    }
    if (part == "..") return fail("file ", Quoted{file}, " leaves the panel's folder");
    part.clear();
  }
  return set_window_key(window, "file", file);
}

}  // namespace pp::panel
