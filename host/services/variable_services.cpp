// Variables and key events as the modules reach them: LookupVar, the two bindings and
// TriggerKeyEvent, plus the service-call log and the slots nobody may call.
#include <cstdio>
#include <cstring>

#include "host/services/panel_host.h"
#include "host/services/panel_host_gauge.h"

namespace pp {

namespace {
constexpr size_t kMaxVariableName = 256;
}

void PanelHost::log(int slot, std::string text) {
  calls_.push_back(ServiceCall{active_ ? active_->id : -1, slot, std::move(text)});
}

std::string PanelHost::describe(const ModuleVar* var) const {
  if (active_) {
    auto bound = active_->named_bindings.find(var);
    if (bound != active_->named_bindings.end()) return "var \"" + bound->second + "\"";
  }
  return "var " + std::to_string(var->token);
}

void PanelHost::trigger_key_event(uint32_t event, int32_t value) {
  char text[64];
  std::snprintf(text, sizeof text, "TriggerKeyEvent(0x%x, %d)", event, value);
  log(36, text);
  send_key_event(KeyEvent{event, value});
}

void PanelHost::initialize_var(ModuleVar* var) {
  Gauge& g = active_gauge();
  check_gauge_owns(g, var, sizeof(ModuleVar), "the variable given to InitializeVar");
  log(38, "InitializeVar(" + describe(var) + ")");
  g.named_bindings.erase(var);
}

// A binding to a name nobody has registered is kept: lookups leave the record as it is until a
// variable of that name is registered, and from then on read it. The host notes the binding.
void PanelHost::initialize_var_by_name(ModuleVar* var, const char* name) {
  Gauge& g = active_gauge();
  check_gauge_owns(g, var, sizeof(ModuleVar), "the variable given to InitializeVarByName");
  check_gauge_owns(g, name, 1, "the name given to InitializeVarByName");
  const size_t length = strnlen(name, kMaxVariableName);
  if (length == kMaxVariableName) fail(g, "the name given to InitializeVarByName is not terminated");
  const std::string text(name, length);
  log(39, "InitializeVarByName(" + describe(var) + ", \"" + text + "\")");
  g.named_bindings[var] = text;
  if (!variables_.named(text)) warnings_.push_back(g.file_name + ": bound \"" + text + "\", which no gauge has registered");
}

void PanelHost::lookup_var(ModuleVar* var) {
  Gauge& g = active_gauge();
  check_gauge_owns(g, var, sizeof(ModuleVar), "the variable given to LookupVar");
  log(40, "LookupVar(" + describe(var) + ")");
  if (auto bound = g.named_bindings.find(var); bound != g.named_bindings.end()) {
    if (auto value = variables_.named(bound->second)) {
      var->previous_value = var->current_value;
      var->current_value = *value;
    }
    return;
  }
  if (var->token == 0) return;
  var->previous_value = var->current_value;
  var->current_value = variables_.get(var->token);
}

void PanelHost::unserved_slot(int slot) {
  Gauge& g = active_gauge();
  log(slot, "unserved slot " + std::to_string(slot));
  fail(g, "called panel service slot " + std::to_string(slot) + ", which the host does not serve");
}

}  // namespace pp
