// The element-list services: install loads a tree's bitmaps and checks its records, update runs
// each element's value pipeline (fetch the variable, call the callback, turn the value into what
// is shown), kill releases what install loaded.
#include <algorithm>

#include "host/base/message.h"
#include "host/services/needle_angle.h"
#include "host/services/panel_host.h"
#include "host/services/panel_host_gauge.h"
#include "host/services/record_checks.h"

namespace pp {

int icon_state(double value, uint32_t state_count) {
  if (!(value >= 1.0) || state_count == 0) return 0;  // below 1, or not a number
  if (value >= static_cast<double>(state_count - 1)) return static_cast<int>(state_count - 1);
  return static_cast<int>(value);
}

std::string PanelHost::describe(Gauge& g, const ElementHeader* e) const {
  if (e == g.background) return "background";
  if (g.module->owns(e, sizeof(ElementHeader))) return "element " + concat(Hex{e->image});
  return "element outside the module";
}

Status PanelHost::check_gauge_owns(Gauge& g, const void* p, size_t size, const std::string& what) {
  if (p == nullptr || !g.module->owns(p, size)) return fault(g, what + " lies outside the module");
  if (!g.module->writable(p, size))
    return fault(g, what + " (at " + describe_address(*g.module, p) + ") lies in memory the host cannot write");
  return ok_status();
}

Status PanelHost::element_list_query(ElementHeader* e) {
  Gauge& g = active_gauge();
  log(24, "ElementListQuery(" + describe(g, e) + ")");
  return ok_status();
}

// The tree may have changed since the module was loaded: it is checked again as installed.
Status PanelHost::element_list_install(ElementHeader* root, uint32_t handle) {
  Gauge& g = active_gauge();
  log(25, "ElementListInstall(" + describe(g, root) +
              (handle == g.resource_handle ? ", handle)" : ", handle " + concat(Hex{handle}) + ")"));
  if (handle != g.resource_handle) return fault(g, "ElementListInstall was given a resource handle not its own");
  if (root != g.background) return fault(g, "ElementListInstall was given an element other than the background");
  if (g.installed) return fault(g, "ElementListInstall called twice without ElementListKill");

  auto checked = check_element_tree(*g.module, root);
  if (!checked) return fault(g, checked.error().message);
  std::vector<ElementState> tree = std::move(checked).value();
  std::map<uint32_t, Image> images;
  for (size_t i = 0; i < tree.size(); ++i) {
    ElementState& s = tree[i];
    ElementHeader* e = s.element;
    const std::string where = "element " + std::to_string(i);
    s.images.push_back(e->image);
    if (e->kind == kNeedleElement) {
      auto* n = reinterpret_cast<NeedleElement*>(e);
      s.row_angles = table_row_angles(e->position, n->table, static_cast<int>(n->table_rows));
      for (uint32_t r = 0; r < n->table_rows; ++r) n->table[r].angle = s.row_angles[r];
    } else if (e->kind == kIconElement) {
      auto* icon = reinterpret_cast<IconElement*>(e);
      for (uint32_t k = 1; k < icon->state_count; ++k) s.images.push_back(e->image + 3 * k);
    }
    for (uint32_t resource : s.images) {
      if (images.count(resource)) continue;
      Result<Image> image = g.module->bitmap(resource);
      if (!image) return fault(g, "bitmap " + concat(Hex{resource}) + " of " + where + ": " + image.error().message);
      images.emplace(resource, std::move(image).value());
    }
  }

  const Image& face = images.at(root->image);
  g.background_record = std::make_unique<LoadedImageRecord>(
      LoadedImageRecord{kLoadedImageTag, PixPoint{face.width, face.height}});
  reinterpret_cast<StaticImageElement*>(root)->image = g.background_record.get();
  g.images = std::move(images);
  g.elements = std::move(tree);
  g.installed = true;
  return ok_status();
}

Status PanelHost::element_list_initialize(ElementHeader* e) {
  Gauge& g = active_gauge();
  log(26, "ElementListInitialize(" + describe(g, e) + ")");
  if (!g.installed) return fault(g, "ElementListInitialize before ElementListInstall");
  for (ElementState& s : g.elements) s.settled = false;
  return ok_status();
}

void PanelHost::fetch(ModuleVar& var) {
  if (var.token == 0) return;  // no host variable: the record keeps what it holds
  var.previous_value = var.current_value;
  var.current_value = variables_.get(var.token);
}

namespace {
// Actions of the element's failure list whose failure is active, as a bit per action number.
uint32_t active_failure_actions(const ElementHeader* e, const std::set<uint32_t>& failures) {
  uint32_t actions = 0;
  if (!e->failure_list) return 0;
  for (const FailureRecord* f = e->failure_list; f->key != 0; ++f) {
    if (failures.count(f->key) && f->action < 32) actions |= 1u << f->action;
  }
  return actions;
}
}  // namespace

uint32_t failure_actions(const ElementHeader* e, const std::set<uint32_t>& failures) {
  return active_failure_actions(e, failures);
}

// Runs one element's value pipeline; its callback is module code, called as its own routine.
Status PanelHost::update_element(Gauge& g, size_t index) {
  ElementState* s = &g.elements[index];
  // A frozen element keeps what it showed (failure action 1).
  if (active_failure_actions(s->element, failures_) & kFailureFreeze) return ok_status();
  const std::string where = "element " + std::to_string(index);
  const ElementHeader* element = s->element;
  // A callback may call services that change the tree (a kill, say): then there is nothing to show.
  auto still_installed = [&] {
    return g.installed && index < g.elements.size() && g.elements[index].element == element;
  };
  auto value_of = [&](ValueCallback callback, ModuleVar& source, const char* which) -> Result<double> {
    if (callback == nullptr) return source.current_value;
    RoutineCall c{reinterpret_cast<const void*>(callback), RoutineShape::kValueCallback,
                  {reinterpret_cast<uintptr_t>(&source), 0, 0}};
    auto ran = call(g, std::string("the ") + which + "value callback of " + where, c);
    if (!ran) return ran.error();
    return ran.value().value;
  };
  switch (s->kind()) {
    case kNeedleElement: {
      auto* n = reinterpret_cast<NeedleElement*>(s->element);
      fetch(n->source);
      auto value = value_of(n->callback, n->source, "");
      if (!value) return value.error();
      if (!still_installed()) return ok_status();
      s = &g.elements[index];
      s->value = value.value();
      s->target_angle = needle_angle(s->value, n->table, s->row_angles);
      s->angle = s->settled ? rate_limited(s->angle, s->target_angle, n->rate_limit) : s->target_angle;
      break;
    }
    case kSliderElement: {
      auto* sl = reinterpret_cast<SliderElement*>(s->element);
      fetch(sl->x_source);
      fetch(sl->y_source);
      auto x = value_of(sl->x_callback, sl->x_source, "x ");
      if (!x) return x.error();
      auto y = value_of(sl->y_callback, sl->y_source, "y ");
      if (!y) return y.error();
      if (!still_installed()) return ok_status();
      s = &g.elements[index];
      s->value = x.value();
      s->value_y = y.value();
      s->offset_x = s->value * sl->x_scale;
      s->offset_y = s->value_y * sl->y_scale;
      break;
    }
    case kIconElement: {
      auto* icon = reinterpret_cast<IconElement*>(s->element);
      fetch(icon->source);
      auto value = value_of(icon->callback, icon->source, "");
      if (!value) return value.error();
      if (!still_installed()) return ok_status();
      s = &g.elements[index];
      s->value = value.value();
      break;
    }
    default:
      break;
  }
  s->settled = true;
  ++s->updates;
  return ok_status();
}

Status PanelHost::element_list_update(ElementHeader* e) {
  Gauge& g = active_gauge();
  log(27, "ElementListUpdate(" + describe(g, e) + ")");
  if (!g.installed) return fault(g, "ElementListUpdate before ElementListInstall");
  auto first = std::find_if(g.elements.begin(), g.elements.end(), [&](const ElementState& s) { return s.element == e; });
  if (first == g.elements.end()) return fault(g, "ElementListUpdate was given an element outside the installed tree");
  const size_t start = static_cast<size_t>(first - g.elements.begin());
  const int depth = first->depth;
  for (size_t i = start; i < g.elements.size() && (i == start || g.elements[i].depth > depth); ++i) {
    if (Status s = update_element(g, i); !s) return s;
    if (!g.installed) break;  // a callback killed the tree
  }
  return ok_status();
}

Status PanelHost::element_list_generate(ElementHeader* e, uint32_t phase) {
  Gauge& g = active_gauge();
  log(28, "ElementListGenerate(" + describe(g, e) + ", " + std::to_string(phase) + ")");
  return ok_status();
}

Status PanelHost::element_list_plot(ElementHeader* e) {
  Gauge& g = active_gauge();
  log(29, "ElementListPlot(" + describe(g, e) + ")");
  if (!g.installed) return fault(g, "ElementListPlot before ElementListInstall");
  return ok_status();
}

Status PanelHost::element_list_kill(ElementHeader* e) {
  Gauge& g = active_gauge();
  log(31, "ElementListKill(" + describe(g, e) + ")");
  if (e != g.background) return fault(g, "ElementListKill was given an element other than the background");
  reinterpret_cast<StaticImageElement*>(g.background)->image = nullptr;
  g.background_record.reset();
  g.elements.clear();
  g.images.clear();
  g.installed = false;
  return ok_status();
}

}  // namespace pp
