// The element-list services: install loads a tree's bitmaps and checks its records, update runs
// each element's value pipeline (fetch the variable, call the callback, turn the value into what
// is shown), kill releases what install loaded.
#include <algorithm>
#include <cstdio>

#include "host/services/needle_angle.h"
#include "host/services/panel_host.h"
#include "host/services/panel_host_gauge.h"

namespace pp {

namespace {
constexpr size_t kMaxElements = 256;
constexpr int kMaxDepth = 16;
constexpr int kMaxChildren = 64;
constexpr int kMaxTableRows = 64;
constexpr uint32_t kMaxIconStates = 32;
constexpr int kMaxFailureRecords = 32;

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

size_t record_size(uint32_t kind) {
  switch (kind) {
    case kStaticImageElement: return sizeof(StaticImageElement);
    case kNeedleElement: return sizeof(NeedleElement);
    case kSliderElement: return sizeof(SliderElement);
    case kIconElement: return sizeof(IconElement);
    default: return 0;
  }
}
}  // namespace

int icon_state(double value, uint32_t state_count) {
  if (!(value >= 1.0) || state_count == 0) return 0;  // below 1, or not a number
  if (value >= static_cast<double>(state_count - 1)) return static_cast<int>(state_count - 1);
  return static_cast<int>(value);
}

std::string PanelHost::describe(Gauge& g, const ElementHeader* e) const {
  if (e == g.background) return "background";
  if (g.module->owns(e, sizeof(ElementHeader))) return "element " + hex(e->image);
  return "element outside the module";
}

void PanelHost::check_gauge_owns(Gauge& g, const void* p, size_t size, const std::string& what) {
  if (p == nullptr || !g.module->owns(p, size)) fail(g, what + " lies outside the module");
}

void PanelHost::element_list_query(ElementHeader* e) {
  Gauge& g = active_gauge();
  log(24, "ElementListQuery(" + describe(g, e) + ")");
}

void PanelHost::element_list_install(ElementHeader* root, uint32_t handle) {
  Gauge& g = active_gauge();
  log(25, "ElementListInstall(" + describe(g, root) +
              (handle == g.resource_handle ? ", handle)" : ", handle " + hex(handle) + ")"));
  if (handle != g.resource_handle) fail(g, "ElementListInstall was given a resource handle not its own");
  if (root != g.background) fail(g, "ElementListInstall was given an element other than the background");
  if (g.installed) fail(g, "ElementListInstall called twice without ElementListKill");

  // Walk the tree in draw order (parent before children, children in list order).
  std::vector<ElementState> tree;
  auto walk = [&](auto& self, ElementHeader* e, int parent, int depth) -> void {
    const std::string where = "element " + std::to_string(tree.size());
    check_gauge_owns(g, e, sizeof(ElementHeader), where);
    const size_t size = record_size(e->kind);
    if (size == 0) fail(g, where + " has unknown kind " + std::to_string(e->kind));
    check_gauge_owns(g, e, size, where);
    if (depth > kMaxDepth) fail(g, "the element tree is deeper than " + std::to_string(kMaxDepth) + " levels");
    if (tree.size() >= kMaxElements) fail(g, "the element tree has more than 256 elements (or a cycle)");
    for (const ElementState& seen : tree) {
      if (seen.element == e) fail(g, "the element tree contains a cycle at " + where);
    }
    ElementState state;
    state.element = e;
    state.parent = parent;
    state.depth = depth;
    const int index = static_cast<int>(tree.size());
    tree.push_back(state);
    if (e->child_list == nullptr) return;
    for (int i = 0;; ++i) {
      if (i > kMaxChildren) fail(g, where + " has more than 64 children");
      check_gauge_owns(g, &e->child_list[i], sizeof(ElementHeader*), "the child list of " + where);
      if (e->child_list[i] == nullptr) break;
      self(self, e->child_list[i], index, depth + 1);
    }
  };
  walk(walk, root, -1, 0);

  for (size_t i = 0; i < tree.size(); ++i) {
    ElementState& s = tree[i];
    ElementHeader* e = s.element;
    const std::string where = "element " + std::to_string(i);
    if (e->failure_list) {
      for (int k = 0;; ++k) {
        if (k > kMaxFailureRecords) fail(g, "the failure list of " + where + " has no ending record");
        check_gauge_owns(g, &e->failure_list[k], sizeof(FailureRecord), "the failure list of " + where);
        if (e->failure_list[k].key == 0) break;
      }
    }
    s.images.push_back(e->image);
    if (e->kind == kNeedleElement) {
      auto* n = reinterpret_cast<NeedleElement*>(e);
      if (n->table_rows == 0 || n->table_rows > kMaxTableRows)
        fail(g, where + " has " + std::to_string(n->table_rows) + " table rows");
      check_gauge_owns(g, n->table, sizeof(NonlinearityEntry) * n->table_rows, "the table of " + where);
      s.row_angles = table_row_angles(e->position, n->table, static_cast<int>(n->table_rows));
      for (uint32_t r = 0; r < n->table_rows; ++r) n->table[r].angle = s.row_angles[r];
    } else if (e->kind == kIconElement) {
      auto* icon = reinterpret_cast<IconElement*>(e);
      if (icon->state_count == 0 || icon->state_count > kMaxIconStates)
        fail(g, where + " declares " + std::to_string(icon->state_count) + " icon states");
      for (uint32_t k = 1; k < icon->state_count; ++k) s.images.push_back(e->image + 3 * k);
    }
    for (uint32_t resource : s.images) {
      if (g.images.count(resource)) continue;
      Result<Image> image = g.module->bitmap(resource);
      if (!image) fail(g, "bitmap " + hex(resource) + " of " + where + ": " + image.error().message);
      g.images.emplace(resource, std::move(image).value());
    }
  }

  const Image& face = g.images.at(root->image);
  g.background_record = std::make_unique<LoadedImageRecord>(
      LoadedImageRecord{kLoadedImageTag, PixPoint{face.width, face.height}});
  reinterpret_cast<StaticImageElement*>(root)->image = g.background_record.get();
  g.elements = std::move(tree);
  g.installed = true;
}

void PanelHost::element_list_initialize(ElementHeader* e) {
  Gauge& g = active_gauge();
  log(26, "ElementListInitialize(" + describe(g, e) + ")");
  if (!g.installed) fail(g, "ElementListInitialize before ElementListInstall");
  for (ElementState& s : g.elements) s.settled = false;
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

void PanelHost::update_element(Gauge& g, ElementState& s) {
  (void)g;
  // A frozen element keeps what it showed (failure action 1).
  if (active_failure_actions(s.element, failures_) & kFailureFreeze) return;
  switch (s.kind()) {
    case kNeedleElement: {
      auto* n = reinterpret_cast<NeedleElement*>(s.element);
      fetch(n->source);
      s.value = n->callback ? n->callback(&n->source) : n->source.current_value;
      s.target_angle = needle_angle(s.value, n->table, s.row_angles);
      s.angle = s.settled ? rate_limited(s.angle, s.target_angle, n->rate_limit) : s.target_angle;
      break;
    }
    case kSliderElement: {
      auto* sl = reinterpret_cast<SliderElement*>(s.element);
      fetch(sl->x_source);
      fetch(sl->y_source);
      s.value = sl->x_callback ? sl->x_callback(&sl->x_source) : sl->x_source.current_value;
      s.value_y = sl->y_callback ? sl->y_callback(&sl->y_source) : sl->y_source.current_value;
      s.offset_x = s.value * sl->x_scale;
      s.offset_y = s.value_y * sl->y_scale;
      break;
    }
    case kIconElement: {
      auto* icon = reinterpret_cast<IconElement*>(s.element);
      fetch(icon->source);
      s.value = icon->callback ? icon->callback(&icon->source) : icon->source.current_value;
      break;
    }
    default:
      break;
  }
  s.settled = true;
  ++s.updates;
}

void PanelHost::element_list_update(ElementHeader* e) {
  Gauge& g = active_gauge();
  log(27, "ElementListUpdate(" + describe(g, e) + ")");
  if (!g.installed) fail(g, "ElementListUpdate before ElementListInstall");
  auto first = std::find_if(g.elements.begin(), g.elements.end(), [&](const ElementState& s) { return s.element == e; });
  if (first == g.elements.end()) fail(g, "ElementListUpdate was given an element outside the installed tree");
  const int depth = first->depth;
  for (auto it = first; it != g.elements.end() && (it == first || it->depth > depth); ++it) update_element(g, *it);
}

void PanelHost::element_list_generate(ElementHeader* e, uint32_t phase) {
  Gauge& g = active_gauge();
  log(28, "ElementListGenerate(" + describe(g, e) + ", " + std::to_string(phase) + ")");
}

void PanelHost::element_list_plot(ElementHeader* e) {
  Gauge& g = active_gauge();
  log(29, "ElementListPlot(" + describe(g, e) + ")");
  if (!g.installed) fail(g, "ElementListPlot before ElementListInstall");
}

void PanelHost::element_list_kill(ElementHeader* e) {
  Gauge& g = active_gauge();
  log(31, "ElementListKill(" + describe(g, e) + ")");
  if (e != g.background) fail(g, "ElementListKill was given an element other than the background");
  reinterpret_cast<StaticImageElement*>(g.background)->image = nullptr;
  g.background_record.reset();
  g.elements.clear();
  g.images.clear();
  g.installed = false;
}

}  // namespace pp
