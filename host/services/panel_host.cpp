// Loading, the gauge routines and the fault path of the stand-in host.
#include "host/services/panel_host.h"

#include <cstring>
#include <filesystem>

#include "host/services/panel_host_gauge.h"
#include "host/services/panel_services_table.h"
#include "host/loading/x87_control.h"

namespace pp {

namespace {
constexpr size_t kMaxGaugeName = 256;

Error module_error(const std::string& file, const std::string& fault) { return Error{file + ": " + fault}; }
}  // namespace

PanelHost::PanelHost() = default;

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

// The contract a module must meet before any of its code runs: Linkage with the module
// identifier and exactly one gauge header, ImportTable with the panel services entry, and a
// header whose routines are all present.
Result<GaugeId> PanelHost::load(std::unique_ptr<LoadedModule> module) {
  const std::string file = std::filesystem::path(module->path()).filename().string();
  LinkageRecord* linkage = module->linkage();
  if (!linkage) return module_error(file, "does not export Linkage");
  ImportTableRecord* imports = module->import_table();
  if (!imports) return module_error(file, "does not export ImportTable");
  if (!module->owns(linkage, sizeof(*linkage))) return module_error(file, "Linkage lies outside the module");
  if (!module->owns(imports, sizeof(*imports))) return module_error(file, "ImportTable lies outside the module");
  if (linkage->module_id != kModuleIdentifier) {
    char text[96];
    std::snprintf(text, sizeof text, "module identifier in Linkage is 0x%x, not 0x13", linkage->module_id);
    return module_error(file, text);
  }
  if (linkage->gauges[0] == nullptr) return module_error(file, "Linkage lists no gauge header");
  if (linkage->gauges[1] != nullptr) return module_error(file, "Linkage lists more than one gauge header");
  if (imports->entries[0].id != kPanelServicesIdentifier) {
    char text[96];
    std::snprintf(text, sizeof text, "ImportTable's first entry asks for table 0x%x, not the panel services (0xf)",
                  imports->entries[0].id);
    return module_error(file, text);
  }
  GaugeHeader* header = linkage->gauges[0];
  if (!module->owns(header, sizeof(*header))) return module_error(file, "the gauge header lies outside the module");
  struct Routine { const char* name; const void* address; };
  const Routine routines[] = {
      {"query", reinterpret_cast<const void*>(header->query)},
      {"install", reinterpret_cast<const void*>(header->install)},
      {"initialize", reinterpret_cast<const void*>(header->initialize)},
      {"update", reinterpret_cast<const void*>(header->update)},
      {"generate", reinterpret_cast<const void*>(header->generate)},
      {"draw", reinterpret_cast<const void*>(header->draw)},
      {"kill", reinterpret_cast<const void*>(header->kill)},
      {"module start", reinterpret_cast<const void*>(linkage->module_init)},
      {"module stop", reinterpret_cast<const void*>(linkage->module_deinit)},
  };
  for (const Routine& r : routines) {
    if (r.address == nullptr) return module_error(file, std::string("the ") + r.name + " routine is null");
  }
  if (!header->element_list || !module->owns(header->element_list, sizeof(void*)) || !header->element_list[0])
    return module_error(file, "the gauge header names no background element");
  if (!header->name || !module->owns(header->name, 1)) return module_error(file, "the gauge header has no name");
  if (strnlen(header->name, kMaxGaugeName) == kMaxGaugeName) return module_error(file, "the gauge name is not terminated");

  auto g = std::make_unique<Gauge>();
  g->id = static_cast<GaugeId>(gauges_.size());
  g->file_name = file;
  g->header = header;
  g->background = header->element_list[0];
  g->resource_handle = 0x10000u + static_cast<uint32_t>(g->id);
  g->module = std::move(module);
  {
    X87ControlScope fpu;
    if (g->module->call_entry(kProcessAttach) != 1) return module_error(file, "the library entry routine reported failure");
  }
  imports->entries[0].services = &panel_services_table();
  g->loaded = true;
  gauges_.push_back(std::move(g));
  Gauge& loaded = *gauges_.back();
  Status started = run(loaded, "module start", [&] { linkage->module_init(); });
  if (!started) return started.error();
  return loaded.id;
}

Status PanelHost::unload(GaugeId id) {
  if (id < 0 || static_cast<size_t>(id) >= gauges_.size() || !gauges_[id] || !gauges_[id]->loaded)
    return Error{"no gauge is loaded as number " + std::to_string(id)};
  Gauge& g = gauge(id);
  Status stopped = ok_status();
  if (g.fault.empty()) stopped = run(g, "module stop", [&] { g.module->linkage()->module_deinit(); });
  {
    X87ControlScope fpu;
    g.module->call_entry(kProcessDetach);
  }
  g.loaded = false;
  g.elements.clear();
  g.images.clear();
  g.module.reset();
  return stopped;
}

void PanelHost::fail(Gauge& g, const std::string& fault) {
  g.fault = fault;
  if (g.escape) longjmp(*g.escape, 1);
  std::abort();  // module code runs only inside run(), which always sets an escape
}

PanelHost::Gauge& PanelHost::active_gauge() {
  if (!active_) std::abort();
  return *active_;
}

Status PanelHost::query(GaugeId id) {
  if (auto s = check_usable(id); !s) return s;
  Gauge& g = gauge(id);
  return run(g, "query", [&] { g.header->query(); });
}

Status PanelHost::install(GaugeId id) {
  if (auto s = check_usable(id); !s) return s;
  Gauge& g = gauge(id);
  return run(g, "install", [&] { g.header->install(g.resource_handle); });
}

Status PanelHost::initialize(GaugeId id) {
  if (auto s = check_usable(id); !s) return s;
  Gauge& g = gauge(id);
  return run(g, "initialize", [&] { g.header->initialize(); });
}

Status PanelHost::update(GaugeId id) {
  if (auto s = check_usable(id); !s) return s;
  Gauge& g = gauge(id);
  return run(g, "update", [&] { g.header->update(); });
}

Status PanelHost::generate(GaugeId id, uint32_t phase) {
  if (auto s = check_usable(id); !s) return s;
  Gauge& g = gauge(id);
  return run(g, "generate", [&] { g.header->generate(phase); });
}

Status PanelHost::draw(GaugeId id) {
  if (auto s = check_usable(id); !s) return s;
  Gauge& g = gauge(id);
  return run(g, "draw", [&] { g.header->draw(); });
}

Status PanelHost::kill(GaugeId id) {
  if (auto s = check_usable(id); !s) return s;
  Gauge& g = gauge(id);
  return run(g, "kill", [&] { g.header->kill(); });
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
  key_events_.push_back(event);
  aircraft_.handle(event);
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
