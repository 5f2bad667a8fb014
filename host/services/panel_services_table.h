// The PanelServices table the host writes into every module's ImportTable.
#pragma once

#include "frame/panel_services.h"

namespace pp {

class PanelHost;

// The host whose module code is running; the services forward to it.
extern PanelHost* g_serving_host;

PanelServices& panel_services_table();

}  // namespace pp
