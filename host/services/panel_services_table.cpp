// The service entry points a module calls. Each forwards to the host whose gauge code is running.
// Slots no gauge may call report which slot was called instead of running off into the unknown.
//
// These wrappers are the only host code that faces the module: a service returns a status, and
// when it failed (or the routine's time ran out while it ran) the wrapper leaves the module's code
// by a jump back to the routine's call (host/loading/module_call.h). By then every object of the
// service is gone, so the jump skips no destructor of the host's.
#include "host/services/panel_services_table.h"

#include <utility>

#include "host/loading/module_call.h"
#include "host/services/panel_host.h"

// Modules built for Windows call with a 4-byte aligned stack; the 32-bit Linux host realigns it.
#if defined(__i386__)
#define HOST_SERVICE GAUGE_CALL __attribute__((force_align_arg_pointer))
#else
#define HOST_SERVICE GAUGE_CALL
#endif

namespace pp {

thread_local constinit PanelHost* g_serving_host = nullptr;

struct PanelServiceCalls {
  static PanelHost& host() { return *g_serving_host; }

  // Runs the service; its status and every other object end here, before the wrapper can jump.
  template <auto Service, class... Args>
  __attribute__((noinline)) static bool run_service(Args... args) {
    Status done = (host().*Service)(args...);
    if (!done) record_routine_failure(done.error().message);
    return done.ok();
  }

  template <auto Service, class... Args>
  static void serve(Args... args) {
    enter_host_service();
    const bool done = run_service<Service>(args...);
    const bool in_time = leave_host_service();
    if (!done) escape_module_routine();
    if (!in_time) {
      record_routine_failure(std::string());
      escape_module_routine();
    }
  }

  static void HOST_SERVICE ElementListQuery(ElementHeader* e) { serve<&PanelHost::element_list_query>(e); }
  static void HOST_SERVICE ElementListInstall(ElementHeader* e, uint32_t handle) {
    serve<&PanelHost::element_list_install>(e, handle);
  }
  static void HOST_SERVICE ElementListInitialize(ElementHeader* e) { serve<&PanelHost::element_list_initialize>(e); }
  static void HOST_SERVICE ElementListUpdate(ElementHeader* e) { serve<&PanelHost::element_list_update>(e); }
  static void HOST_SERVICE ElementListGenerate(ElementHeader* e, uint32_t phase) {
    serve<&PanelHost::element_list_generate>(e, phase);
  }
  static void HOST_SERVICE ElementListPlot(ElementHeader* e) { serve<&PanelHost::element_list_plot>(e); }
  static void HOST_SERVICE ElementListKill(ElementHeader* e) { serve<&PanelHost::element_list_kill>(e); }
  static void HOST_SERVICE MouseListInstall(MouseRect* list, GaugeHeader* g, PixPoint* size) {
    serve<&PanelHost::mouse_list_install>(list, g, size);
  }
  static void HOST_SERVICE MouseListRegister(MouseRect* list, GaugeHeader* g) {
    serve<&PanelHost::mouse_list_register>(list, g);
  }
  static void HOST_SERVICE MouseListUnregister(MouseRect* list, GaugeHeader* g) {
    serve<&PanelHost::mouse_list_unregister>(list, g);
  }
  static void HOST_SERVICE TriggerKeyEvent(uint32_t event, int32_t value) {
    serve<&PanelHost::trigger_key_event>(event, value);
  }
  static void HOST_SERVICE InitializeVar(ModuleVar* var) { serve<&PanelHost::initialize_var>(var); }
  static void HOST_SERVICE InitializeVarByName(ModuleVar* var, const char* name) {
    serve<&PanelHost::initialize_var_by_name>(var, name);
  }
  static void HOST_SERVICE LookupVar(ModuleVar* var) { serve<&PanelHost::lookup_var>(var); }

  template <int Slot>
  static void HOST_SERVICE Unserved() { serve<&PanelHost::unserved_slot>(Slot); }

  template <int... Slots>
  static void fill_unserved(PanelServices& table, std::integer_sequence<int, Slots...>) {
    void** slots = reinterpret_cast<void**>(&table);
    ((slots[Slots] = reinterpret_cast<void*>(&Unserved<Slots>)), ...);
  }

  static PanelServices make() {
    PanelServices table{};
    fill_unserved(table, std::make_integer_sequence<int, kPanelServiceSlots>{});
    table.ElementListQuery = ElementListQuery;
    table.ElementListInstall = ElementListInstall;
    table.ElementListInitialize = ElementListInitialize;
    table.ElementListUpdate = ElementListUpdate;
    table.ElementListGenerate = ElementListGenerate;
    table.ElementListPlot = ElementListPlot;
    table.ElementListKill = ElementListKill;
    table.MouseListInstall = MouseListInstall;
    table.MouseListRegister = MouseListRegister;
    table.MouseListUnregister = MouseListUnregister;
    table.TriggerKeyEvent = TriggerKeyEvent;
    table.InitializeVar = InitializeVar;
    table.InitializeVarByName = InitializeVarByName;
    table.LookupVar = LookupVar;
    return table;
  }
};

PanelServices& panel_services_table() {
  static PanelServices table = PanelServiceCalls::make();
  return table;
}

}  // namespace pp
