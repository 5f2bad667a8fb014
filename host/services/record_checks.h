// The checks the host makes on a module's records before it touches them: every record it reads
// must be readable, every field it writes writable, every routine it calls executable, and every
// count within the limits of host/module_contract.h. Errors are the fault alone ("element 2 lies
// in memory the host cannot write"); the caller names the module and the routine.
#pragma once

#include <string>
#include <vector>

#include "frame/gauge_records.h"
#include "host/loading/loaded_module.h"
#include "host/base/result.h"
#include "host/services/element_state.h"

namespace pp {

// Where `p` is, for a message: "RVA 0x2010" inside the image, else "0x... (outside the module)".
std::string describe_address(const LoadedModule& module, const void* p);

// Linkage, ImportTable, the gauge header, its name and routines, and the element tree it names.
Status check_module_records(const LoadedModule& module);

// The tree under `root` in draw order (parent before children, children in list order), each
// record checked as the contract asks, with its value callbacks.
Result<std::vector<ElementState>> check_element_tree(const LoadedModule& module, ElementHeader* root);

// A mouse list as MouseListInstall receives it: the number of entries before its end entry.
Result<int> check_mouse_list(const LoadedModule& module, const MouseRect* list);

}  // namespace pp
