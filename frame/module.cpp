// The module's exported records and its start, stop and library entry routines: the same in every
// gauge module.
#include "frame/gauge_module.h"

#if defined(_WIN32)
#define MODULE_EXPORT
#else
#define MODULE_EXPORT __attribute__((visibility("default")))
#endif

namespace {
void GAUGE_CALL ModuleInit() {}
void GAUGE_CALL ModuleDeinit() {}
}  // namespace

extern "C" {

MODULE_EXPORT LinkageRecord Linkage = {
    .module_id = kModuleIdentifier,
    .module_init = ModuleInit,
    .module_deinit = ModuleDeinit,
    .flags = 0,
    .priority = 0,
    .version = 0,
    .gauges = {&gauge_header, nullptr},
};

// The host stores the address of its panel services in the first entry before any gauge routine.
MODULE_EXPORT ImportTableRecord ImportTable = {
    .entries = {{.id = kPanelServicesIdentifier, .services = nullptr}, {.id = 0, .services = nullptr}},
};

// Called by the loader for process and thread attach and detach alike; loading never fails here.
MODULE_EXPORT int32_t GAUGE_CALL DllEntry(void* /*instance*/, uint32_t /*reason*/, void* /*reserved*/) {
  return 1;
}

}  // extern "C"
