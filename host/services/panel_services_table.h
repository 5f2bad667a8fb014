// The PanelServices table the host writes into every module's ImportTable.
#pragma once

#include "frame/panel_services.h"

namespace pp {

class PanelHost;

// The host whose module code the calling thread runs; the services forward to it.
extern thread_local constinit PanelHost* g_serving_host;

PanelServices& panel_services_table();

}  // namespace pp
