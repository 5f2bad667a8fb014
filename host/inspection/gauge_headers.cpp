// Each gauge the Linkage lists: its header, the gauge name a panel must use, its routines, and
// (through the element list's first entry) its element tree.
#include <algorithm>

#include "host/inspection/module_reading.h"
#include "host/inspection/record_layout.h"
#include "host/base/message.h"

namespace pp::inspection {
namespace {

namespace at = layout;

// Reads the header at `va` into `g` and returns the address of the gauge's background element.
Result<uint32_t> read_header(ModuleReading& m, uint32_t va, Gauge& g, const std::string& label) {
  // A nonempty label already ends in a colon and a space, so this gives, for example, "gauge 2:
  // the gauge header".
  const std::string who = label.empty() ? "the gauge header" : label + "the gauge header";
  g.address = va;
  auto record = m.image.record(va, at::kHeaderHostOwned, who, Use::kWrite, at::kGaugeHeaderSize);
  if (!record) return record.error();
  const ByteReader& r = record.value();
  g.version = u32(r, at::kHeaderVersion);
  g.name_address = u32(r, at::kHeaderName);
  g.element_list = u32(r, at::kHeaderElementList);
  static constexpr const char* kRoutineNames[7] = {"query",    "install", "initialize", "update",
                                                   "generate", "draw",    "kill"};
  // The seven addresses are consecutive words, and the order of the names is what ties each to its
  // slot: "draw" is index 5, read 20 bytes past kHeaderRoutines.
  for (size_t i = 0; i < g.routines.size(); ++i) {
    g.routines[i] = {kRoutineNames[i], u32(r, at::kHeaderRoutines + 4 * i)};
  }
  g.reserved = u32(r, at::kHeaderReserved);
  g.default_width_mm = u32(r, at::kHeaderDefaultWidth);

  auto name = m.image.rest_of_section(g.name_address, who + "'s name");
  if (!name) return name.error();
  auto text = name.value().c_string(0, contract::kMaxGaugeNameBytes - 1);
  const ByteReader& bytes = name.value();
  // Tells apart two reasons for finding no end of the name. If fewer than kMaxGaugeNameBytes bytes
  // are left, the section's file data ran out and zero fill may supply the NUL; otherwise the name
  // is too long and falls through to the second error.
  if (!text && bytes.size() < contract::kMaxGaugeNameBytes) {
    // The file's bytes end first: in memory, the section's zero fill may end the name.
    if (!m.image.zero_filled_after(g.name_address, bytes.size())) {
      return fail(who, "'s name at ", Hex{g.name_address},
                  " runs off the readable image (its section ends before a terminating NUL)");
    }
    // With zero fill behind it, the name is every byte that was left. If the file's data ends
    // right after "RPM", the name is "RPM".
    text.emplace();
    for (uint64_t i = 0; i < bytes.size(); ++i) *text += static_cast<char>(bytes.u8(i).value_or(0));
  }
  if (!text) {
    return fail(who, "'s name at ", Hex{g.name_address}, " has no terminating NUL within ",
                contract::kMaxGaugeNameBytes, " bytes");
  }
  g.name = std::move(*text);

  // Just the first entry is read; it is the background, from which the tree walk reaches the other
  // elements.
  auto list = m.image.record(g.element_list, 4, who + "'s element list");
  if (!list) return list.error();
  const uint32_t background = u32(list.value(), 0);
  if (background == 0) {
    return fail(who, "'s element list at ", Hex{g.element_list},
                " names no background (its first entry is null)");
  }

  // From here on nothing fails: the header, name and background are known, and what remains are
  // oddities worth a note.
  if (g.version != at::kGaugeHeaderVersion) {
    m.note(concat(who, " has version ", g.version, " (the gauges of this host use ", at::kGaugeHeaderVersion,
                  ")"));
  }
  if (g.name.empty()) m.note(concat(who, " names the gauge with an empty string"));
  // The emptiness test must come first, because front() and back() are undefined on an empty
  // string.
  if (!g.name.empty() && (g.name.front() == ' ' || g.name.back() == ' ')) {
    m.note(concat("the gauge name \"", g.name, "\" starts or ends with a space, which a panel must include"));
  }
  // The cast matters where char is signed: an accented letter stored as 0xE9 would compare as -23
  // and count as a control character.
  if (std::any_of(g.name.begin(), g.name.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    m.note("the gauge name holds control characters (shown escaped), which no panel configuration can name");
  }
  for (const Routine& routine : g.routines) {
    const std::string what = concat(label, "the ", routine.name, " routine");
    // Both calls can stand side by side because note_unless_code ignores zero, so a null routine
    // is noted once.
    if (routine.address == 0) m.note(what + " is null; the host refuses the gauge");
    m.note_unless_code(routine.address, what);
  }
  return background;
}

}  // namespace

// Each gauge is built in a local and added after both its header and its tree have been read. One
// bad gauge fails the whole module, even when earlier ones were fine.
Status read_gauges(ModuleReading& m) {
  const std::vector<uint32_t>& headers = m.out.linkage.gauge_headers;
  for (size_t i = 0; i < headers.size(); ++i) {
    // The label numbers gauges from 1 and stays empty for a single gauge, so messages about an
    // ordinary module carry no prefix. It must outlive the tree walk, which keeps a reference to
    // it.
    const std::string label = headers.size() == 1 ? std::string() : concat("gauge ", i + 1, ": ");
    Gauge g;
    auto background = read_header(m, headers[i], g, label);
    if (!background) return background.error();
    if (Status s = read_element_tree(m, g, label, background.value()); !s) return s;
    m.out.gauges.push_back(std::move(g));
  }
  return ok_status();
}

}  // namespace pp::inspection
