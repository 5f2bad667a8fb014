// One element's record: the header every element starts with, its failure list, and the
// fields of its kind (a needle with its nonlinearity table, a slider, an icon with its states).
#include "host/inspection/module_reading.h"
#include "host/inspection/record_layout.h"
#include "host/base/message.h"

namespace pp::inspection {
namespace {

namespace at = layout;

Status read_failures(ModuleReading& m, Element& e, const std::string& who) {
  if (e.failure_list == 0) return ok_status();
  const std::string what = who + "'s failure list";
  auto list = m.image.rest_of_section(e.failure_list, what);
  if (!list) return list.error();
  for (int i = 0;; ++i) {
    auto record = list.value().sub(uint64_t(i) * at::kFailureSize, at::kFailureSize);
    if (!record) {
      return fail(what, " at ", Hex{e.failure_list},
                  " runs past the end of its section before its ending record");
    }
    FailureEntry f{u32(*record, 0), u32(*record, 4), u32(*record, 8)};
    if (f.key == 0) break;
    if (i == contract::kMaxFailureRecords) {
      return fail(what, " at ", Hex{e.failure_list}, " has no ending record within ",
                  contract::kMaxFailureRecords, " records");
    }
    e.failures.push_back(f);
  }
  return ok_status();
}

VariableRef variable(const ByteReader& r, uint64_t offset) {
  VariableRef v;
  v.token = u32(r, offset + at::kVarToken);
  v.host_reference = u32(r, offset + at::kVarHostReference);
  v.value_type = u32(r, offset + at::kVarValueType);
  v.current_value = f64(r, offset + at::kVarCurrentValue);
  v.previous_value = f64(r, offset + at::kVarPreviousValue);
  return v;
}

Status read_needle(ModuleReading& m, Element& e, const std::string& who) {
  auto record =
      m.image.record(e.address, at::kNeedleHostOwned, who + " (a needle)", Use::kWrite, at::kNeedleSize);
  if (!record) return record.error();
  const ByteReader& r = record.value();
  NeedleFields n;
  n.source = variable(r, at::kNeedleSource);
  n.callback = u32(r, at::kNeedleCallback);
  for (size_t i = 0; i < n.reserved.size(); ++i) n.reserved[i] = u32(r, at::kNeedleReserved + 4 * i);
  n.second_point = point(r, at::kNeedleSecondPoint);
  n.table_address = u32(r, at::kNeedleTable);
  n.table_rows = u32(r, at::kNeedleTableRows);
  n.rate_limit = u32(r, at::kNeedleRateLimit);
  m.note_unless_code(n.callback, who + "'s callback");
  if (n.table_rows > contract::kMaxTableRows) {
    return fail(who, " declares ", n.table_rows, " table rows (more than ", contract::kMaxTableRows, ")");
  }
  if (n.table_rows == 0) {
    return fail(who, " is a needle without table rows (it needs 1 to ", contract::kMaxTableRows, ")");
  }
  if (n.table_address == 0) {
    return fail(who, "'s nonlinearity table is null but it declares ", n.table_rows, " rows");
  }
  // The host writes each row's angle.
  auto table = m.image.record(n.table_address, n.table_rows * at::kTableRowSize,
                              concat(who, "'s nonlinearity table (", n.table_rows, " rows)"), Use::kWrite);
  if (!table) return table.error();
  for (uint32_t i = 0; i < n.table_rows; ++i) {
    const uint64_t row = uint64_t{i} * at::kTableRowSize;
    n.table.push_back({point(table.value(), row + at::kRowPoint), f64(table.value(), row + at::kRowValue),
                       f64(table.value(), row + at::kRowAngle)});
  }
  e.needle = std::move(n);
  return ok_status();
}

Status read_slider(ModuleReading& m, Element& e, const std::string& who) {
  auto record =
      m.image.record(e.address, at::kSliderHostOwned, who + " (a slider)", Use::kWrite, at::kSliderSize);
  if (!record) return record.error();
  const ByteReader& r = record.value();
  SliderFields s;
  s.x = {variable(r, at::kSliderXSource), u32(r, at::kSliderXCallback), f64(r, at::kSliderXScale)};
  s.reserved = u32(r, at::kSliderReserved);
  s.y = {variable(r, at::kSliderYSource), u32(r, at::kSliderYCallback), f64(r, at::kSliderYScale)};
  m.note_unless_code(s.x.callback, who + "'s x callback");
  m.note_unless_code(s.y.callback, who + "'s y callback");
  e.slider = s;
  return ok_status();
}

Status read_icon(ModuleReading& m, Element& e, const std::string& who) {
  auto record = m.image.record(e.address, at::kIconHostOwned, who + " (an icon)", Use::kWrite, at::kIconSize);
  if (!record) return record.error();
  const ByteReader& r = record.value();
  IconFields icon;
  icon.source = variable(r, at::kIconSource);
  icon.callback = u32(r, at::kIconCallback);
  for (size_t i = 0; i < icon.reserved.size(); ++i) icon.reserved[i] = u32(r, at::kIconReserved + 4 * i);
  icon.switch_mode = u32(r, at::kIconSwitchMode);
  icon.state_count = u32(r, at::kIconStateCount);
  icon.parameters = {u32(r, at::kIconParameters), u32(r, at::kIconParameters + 4)};
  m.note_unless_code(icon.callback, who + "'s callback");
  if (icon.state_count > contract::kMaxIconStates) {
    return fail(who, " declares ", icon.state_count, " icon states (more than ", contract::kMaxIconStates,
                ")");
  }
  if (icon.state_count == 0) {
    return fail(who, " is an icon without states (it needs 1 to ", contract::kMaxIconStates, ")");
  }
  for (uint32_t i = 0; i < icon.state_count; ++i) icon.state_images.push_back(e.image + 3 * i);
  e.icon = std::move(icon);
  return ok_status();
}

}  // namespace

Status read_element_fields(ModuleReading& m, const Gauge& g, Element& e, const std::string& who) {
  auto header = m.image.record(e.address, at::kElementHeaderSize, who);
  if (!header) return header.error();
  const ByteReader& h = header.value();
  e.kind = u32(h, at::kElementKind);
  e.image = u32(h, at::kElementImage);
  e.position = point(h, at::kElementPosition);
  e.previous_position = point(h, at::kElementPreviousPosition);
  e.image_offset = point(h, at::kElementImageOffset);
  e.gauge = u32(h, at::kElementGauge);
  e.previous_element = u32(h, at::kElementPreviousElement);
  e.child_list = u32(h, at::kElementChildList);
  e.failure_list = u32(h, at::kElementFailureList);
  e.draw_flags = u32(h, at::kElementDrawFlags);
  e.special_flags = u32(h, at::kElementSpecialFlags);
  e.reserved = u32(h, at::kElementReserved);

  if (e.gauge != g.address) {
    m.note(concat(who, " names gauge header ", Hex{e.gauge}, ", not its own (", Hex{g.address}, ")"));
  }
  if (Status s = read_failures(m, e, who); !s) return s;
  switch (e.kind) {
    case at::kStaticImage: {
      auto record = m.image.record(e.address, at::kElementHeaderSize, who, Use::kWrite, at::kStaticImageSize);
      return record ? ok_status() : Status(record.error());
    }
    case at::kNeedle: return read_needle(m, e, who);
    case at::kSlider: return read_slider(m, e, who);
    case at::kIcon: return read_icon(m, e, who);
    default:
      m.note(
          concat(who, " has kind ", e.kind,
                 ", which the host does not know (it refuses the gauge); only its common fields are shown"));
      return ok_status();
  }
}

}  // namespace pp::inspection
