// Loading, the gauge routines and the fault path of the stand-in host.
#include "host/services/panel_host.h"

#include <filesystem>

#include "host/services/panel_host_gauge.h"
#include "host/services/panel_services_table.h"
#include "host/services/record_checks.h"

namespace pp {

namespace {
Error module_error(const std::string& file, const std::string& fault) { return Error{file + ": " + fault}; }
}  // namespace

PanelHost::PanelHost() { prepare_module_calls(); }

PanelHost::~PanelHost() {
  for (auto& g : gauges_) {
    if (g && g->loaded) (void)unload(g->id);
  }
}

PanelHost::Gauge& PanelHost::gauge(GaugeId id) const {
  if (id < 0 || static_cast<size_t>(id) >= gauges_.size() || !gauges_[id]) std::abort();
  return *gauges_[id];
}

Status PanelHost::check_usable(GaugeId id) const {
  if (id < 0 || static_cast<size_t>(id) >= gauges_.size() || !gauges_[id] || !gauges_[id]->loaded)
    return Error{"no gauge is loaded as number " + std::to_string(id)};
  const Gauge& g = *gauges_[id];
  if (!g.fault.empty()) return module_error(g.file_name, "stopped after an earlier fault: " + g.fault);
  return ok_status();
}

// The contract a module must meet before any of its code runs (host/services/record_checks.h):
// Linkage with the module identifier and exactly one gauge header, ImportTable with the panel
// services entry, a header whose routines are all present, and records the host can use.
Result<GaugeId> PanelHost::load(std::unique_ptr<LoadedModule> module) {
  const std::string file = std::filesystem::path(module->path()).filename().string();
  if (Status checked = check_module_records(*module); !checked) return module_error(file, checked.error().message);
  LinkageRecord* linkage = module->linkage();

  auto g = std::make_unique<Gauge>();
  g->id = static_cast<GaugeId>(gauges_.size());
  g->file_name = file;
  g->header = linkage->gauges[0];
  g->background = g->header->element_list[0];
  g->resource_handle = module->resource_handle().value_or(0x10000u + static_cast<uint32_t>(g->id));
  g->module = std::move(module);
  auto attached = call_entry_routine(*g->module, kProcessAttach, time_limit_);
  if (!attached) return module_error(file, attached.error().message);
  if (attached.value() != 1) return module_error(file, "the library entry routine reported failure");
  g->module->import_table()->entries[0].services = &panel_services_table();
  g->loaded = true;
  gauges_.push_back(std::move(g));
  Gauge& loaded = *gauges_.back();
  RoutineCall start{reinterpret_cast<const void*>(linkage->module_init), RoutineShape::kNoArguments, {}};
  if (auto started = call(loaded, "module start", start); !started) return module_error(file, started.error().message);
  return loaded.id;
}

// A gauge stopped after a fault is never called again, not even to say goodbye.
Status PanelHost::unload(GaugeId id) {
  if (id < 0 || static_cast<size_t>(id) >= gauges_.size() || !gauges_[id] || !gauges_[id]->loaded)
    return Error{"no gauge is loaded as number " + std::to_string(id)};
  Gauge& g = gauge(id);
  Status stopped = ok_status();
  if (g.fault.empty()) {
    RoutineCall stop{reinterpret_cast<const void*>(g.module->linkage()->module_deinit), RoutineShape::kNoArguments, {}};
    if (auto ran = call(g, "module stop", stop); !ran) stopped = module_error(g.file_name, ran.error().message);
  }
  if (g.fault.empty()) {
    auto detached = call_entry_routine(*g.module, kProcessDetach, time_limit_);
    if (!detached && stopped.ok()) stopped = module_error(g.file_name, detached.error().message);
  }
  g.loaded = false;
  g.elements.clear();
  g.images.clear();
  g.module.reset();
  return stopped;
}

Result<RoutineReturn> PanelHost::call(Gauge& g, const std::string& routine, const RoutineCall& routine_call) {
  if (!g.fault.empty()) return Error{"stopped after an earlier fault: " + g.fault};
  PanelHost* outer_host = g_serving_host;
  Gauge* outer = active_;
  g_serving_host = this;
  active_ = &g;
  auto ran = call_module_routine(*g.module, routine, routine_call, time_limit_);
  g_serving_host = outer_host;
  active_ = outer;
  if (!ran && g.fault.empty()) g.fault = ran.error().message;
  return ran;
}

Status PanelHost::call_gauge_routine(GaugeId id, const char* routine, const void* address, RoutineShape shape,
                                     uint32_t argument) {
  if (auto s = check_usable(id); !s) return s;
  Gauge& g = gauge(id);
  auto ran = call(g, routine, RoutineCall{address, shape, {argument, 0, 0}});
  if (!ran) return module_error(g.file_name, ran.error().message);
  return ok_status();
}

Error PanelHost::fault(Gauge& g, const std::string& text) {
  const std::string message = running_module_routine() + ": " + text;
  if (g.fault.empty()) g.fault = message;
  return Error{message};
}

PanelHost::Gauge& PanelHost::active_gauge() {
  if (!active_) std::abort();
  return *active_;
}

namespace {
template <class Routine>
const void* address_of(Routine routine) {
  return reinterpret_cast<const void*>(routine);
}
}  // namespace

Status PanelHost::query(GaugeId id) {
  if (auto s = check_usable(id); !s) return s;
  return call_gauge_routine(id, "query", address_of(gauge(id).header->query), RoutineShape::kNoArguments);
}

Status PanelHost::install(GaugeId id) {
  if (auto s = check_usable(id); !s) return s;
  Gauge& g = gauge(id);
  return call_gauge_routine(id, "install", address_of(g.header->install), RoutineShape::kOneWord, g.resource_handle);
}

Status PanelHost::initialize(GaugeId id) {
  if (auto s = check_usable(id); !s) return s;
  return call_gauge_routine(id, "initialize", address_of(gauge(id).header->initialize), RoutineShape::kNoArguments);
}

Status PanelHost::update(GaugeId id) {
  if (auto s = check_usable(id); !s) return s;
  return call_gauge_routine(id, "update", address_of(gauge(id).header->update), RoutineShape::kNoArguments);
}

Status PanelHost::generate(GaugeId id, uint32_t phase) {
  if (auto s = check_usable(id); !s) return s;
  return call_gauge_routine(id, "generate", address_of(gauge(id).header->generate), RoutineShape::kOneWord, phase);
}

Status PanelHost::draw(GaugeId id) {
  if (auto s = check_usable(id); !s) return s;
  return call_gauge_routine(id, "draw", address_of(gauge(id).header->draw), RoutineShape::kNoArguments);
}

Status PanelHost::kill(GaugeId id) {
  if (auto s = check_usable(id); !s) return s;
  return call_gauge_routine(id, "kill", address_of(gauge(id).header->kill), RoutineShape::kNoArguments);
}

Status PanelHost::start(GaugeId id) {
  for (auto step : {&PanelHost::query, &PanelHost::install, &PanelHost::initialize}) {
    if (Status s = (this->*step)(id); !s) return s;
  }
  return ok_status();
}

Status PanelHost::frame(GaugeId id) {
  if (Status s = update(id); !s) return s;
  if (Status s = generate(id, 0); !s) return s;
  return draw(id);
}

void PanelHost::send_key_event(KeyEvent event) {
  keep_recent(key_events_, key_events_dropped_);
  key_events_.push_back(event);
  source_->handle(event);
}

void PanelHost::set_failure(uint32_t key, bool active) {
  if (active) failures_.insert(key);
  else failures_.erase(key);
}

std::vector<std::string> PanelHost::call_texts(GaugeId id) const {
  std::vector<std::string> texts;
  for (const ServiceCall& c : calls_) {
    if (c.gauge == id) texts.push_back(c.text);
  }
  return texts;
}

void PanelHost::clear_log() {
  calls_dropped_ += calls_.size();
  key_events_dropped_ += key_events_.size();
  calls_.clear();
  key_events_.clear();
}

GaugeHeader& PanelHost::header(GaugeId id) const { return *gauge(id).header; }
std::string PanelHost::gauge_name(GaugeId id) const { return gauge(id).header->name; }
LoadedModule& PanelHost::module(GaugeId id) const { return *gauge(id).module; }
const std::vector<ElementState>& PanelHost::elements(GaugeId id) const { return gauge(id).elements; }

const ElementState* PanelHost::element(GaugeId id, const ElementHeader* element) const {
  for (const ElementState& s : gauge(id).elements) {
    if (s.element == element) return &s;
  }
  return nullptr;
}

const Image* PanelHost::image(GaugeId id, uint32_t resource) const {
  const auto& images = gauge(id).images;
  auto it = images.find(resource);
  return it == images.end() ? nullptr : &it->second;
}

const MouseRect* PanelHost::mouse_list(GaugeId id) const { return gauge(id).mouse_list; }
bool PanelHost::mouse_registered(GaugeId id) const { return gauge(id).mouse_registered; }

PixPoint PanelHost::background_offset(GaugeId id) const {
  const Gauge& g = gauge(id);
  return g.installed ? g.background->position : PixPoint{0, 0};
}

// The gauge's own pixel area: its background image at the background's position.
PixPoint PanelHost::gauge_size(GaugeId id) const {
  const Gauge& g = gauge(id);
  if (!g.background_record) return {0, 0};
  const PixPoint at = g.background->position;
  return {at.x + g.background_record->size.x, at.y + g.background_record->size.y};
}

}  // namespace pp
