// Variables and key events as the modules reach them: LookupVar, the two bindings and
// TriggerKeyEvent, plus the service-call log and the slots nobody may call.
#include <cstdio>
#include <cstring>

#include "host/services/panel_host.h"
#include "host/module_contract.h"
#include "host/services/panel_host_gauge.h"

namespace pp {


void PanelHost::log(int slot, std::string text) {
  keep_recent(calls_, calls_dropped_);
  calls_.push_back(ServiceCall{active_ ? active_->id : -1, slot, std::move(text)});
}

std::string PanelHost::describe(const ModuleVar* var) const {
  if (active_) {
    auto bound = active_->named_bindings.find(var);
    if (bound != active_->named_bindings.end()) return "var \"" + bound->second + "\"";
  }
  return "var " + std::to_string(var->token);
}

Status PanelHost::trigger_key_event(uint32_t event, int32_t value) {
  char text[64];
  std::snprintf(text, sizeof text, "TriggerKeyEvent(0x%x, %d)", event, value);
  log(36, text);
  send_key_event(KeyEvent{event, value});
  return ok_status();
}

Status PanelHost::initialize_var(ModuleVar* var) {
  Gauge& g = active_gauge();
  if (Status s = check_gauge_owns(g, var, sizeof(ModuleVar), "the variable given to InitializeVar"); !s) return s;
  log(38, "InitializeVar(" + describe(var) + ")");
  g.named_bindings.erase(var);
  return ok_status();
}

// A binding to a name nobody has registered is kept: lookups leave the record as it is until a
// variable of that name is registered, and from then on read it. The host notes the binding.
Status PanelHost::initialize_var_by_name(ModuleVar* var, const char* name) {
  Gauge& g = active_gauge();
  if (Status s = check_gauge_owns(g, var, sizeof(ModuleVar), "the variable given to InitializeVarByName"); !s) return s;
  if (!g.module->readable(name, 1)) return fault(g, "the name given to InitializeVarByName is not readable");
  size_t length = 0;
  while (length < contract::kMaxVariableNameBytes && g.module->readable(name + length, 1) && name[length] != '\0')
    ++length;
  if (length == contract::kMaxVariableNameBytes || !g.module->readable(name + length, 1))
    return fault(g, "the name given to InitializeVarByName is not terminated within the readable image");
  const std::string text(name, length);
  log(39, "InitializeVarByName(" + describe(var) + ", \"" + text + "\")");
  g.named_bindings[var] = text;
  if (!variables_.named(text)) warnings_.push_back(g.file_name + ": bound \"" + text + "\", which no gauge has registered");
  return ok_status();
}

Status PanelHost::lookup_var(ModuleVar* var) {
  Gauge& g = active_gauge();
  if (Status s = check_gauge_owns(g, var, sizeof(ModuleVar), "the variable given to LookupVar"); !s) return s;
  log(40, "LookupVar(" + describe(var) + ")");
  if (auto bound = g.named_bindings.find(var); bound != g.named_bindings.end()) {
    if (auto value = variables_.named(bound->second)) {
      var->previous_value = var->current_value;
      var->current_value = *value;
    }
    return ok_status();
  }
  if (var->token == 0) return ok_status();
  var->previous_value = var->current_value;
  var->current_value = variables_.get(var->token);
  return ok_status();
}

Status PanelHost::unserved_slot(int slot) {
  Gauge& g = active_gauge();
  log(slot, "unserved slot " + std::to_string(slot));
  return fault(g, "called panel service slot " + std::to_string(slot) + ", which the host does not serve");
}

}  // namespace pp
