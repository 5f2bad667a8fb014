#include "host/services/record_checks.h"

#include <cstdio>

#include "host/module_contract.h"
#include "host/base/message.h"

namespace pp {

namespace {

size_t record_size(uint32_t kind) {
  switch (kind) {
    case kStaticImageElement: return sizeof(StaticImageElement);
    case kNeedleElement: return sizeof(NeedleElement);
    case kSliderElement: return sizeof(SliderElement);
    case kIconElement: return sizeof(IconElement);
    default: return 0;
  }
}

// Readable, and writable too when the host writes there.
Status need(const LoadedModule& m, const void* p, size_t size, unsigned access, const std::string& what) {
  if (!m.readable(p, size)) return fail(what, " (at ", describe_address(m, p), ") lies in memory the host cannot read");
  if ((access & kMayWrite) && !m.writable(p, size))
    return fail(what, " (at ", describe_address(m, p), ") lies in memory the host cannot write");
  return ok_status();
}

Status need_code(const LoadedModule& m, const void* routine, const std::string& what) {
  if (!m.executable(routine))
    return fail(what, " (at ", describe_address(m, routine), ") lies outside the module's executable sections");
  return ok_status();
}

template <class Callback>
Status need_callback(const LoadedModule& m, Callback callback, const std::string& what) {
  if (callback == nullptr) return ok_status();
  return need_code(m, reinterpret_cast<const void*>(callback), what);
}

Status check_gauge_name(const LoadedModule& m, const char* name) {
  if (name == nullptr || !m.readable(name, 1)) return fail("the gauge header has no name");
  for (size_t i = 0; i < contract::kMaxGaugeNameBytes; ++i) {
    if (!m.readable(name + i, 1)) return fail("the gauge name (at ", describe_address(m, name), ") runs off the readable image");
    if (name[i] == '\0') return ok_status();
  }
  return fail("the gauge name is not terminated within ", contract::kMaxGaugeNameBytes, " bytes");
}

// Callbacks of one element, named as the host names them when it calls them.
Status check_callbacks(const LoadedModule& m, const ElementHeader* e, const std::string& where) {
  switch (e->kind) {
    case kNeedleElement:
      return need_callback(m, reinterpret_cast<const NeedleElement*>(e)->callback, "the value callback of " + where);
    case kSliderElement: {
      const auto* s = reinterpret_cast<const SliderElement*>(e);
      if (Status x = need_callback(m, s->x_callback, "the x value callback of " + where); !x) return x;
      return need_callback(m, s->y_callback, "the y value callback of " + where);
    }
    case kIconElement:
      return need_callback(m, reinterpret_cast<const IconElement*>(e)->callback, "the value callback of " + where);
    default:
      return ok_status();
  }
}

Status check_element_lists(const LoadedModule& m, ElementHeader* e, const std::string& where) {
  if (e->failure_list) {
    for (int k = 0;; ++k) {
      if (k > contract::kMaxFailureRecords) return fail("the failure list of ", where, " has no ending record");
      if (Status s = need(m, &e->failure_list[k], sizeof(FailureRecord), kMayRead, "the failure list of " + where); !s)
        return s;
      if (e->failure_list[k].key == 0) break;
    }
  }
  if (e->kind == kNeedleElement) {
    auto* n = reinterpret_cast<NeedleElement*>(e);
    if (n->table_rows == 0 || n->table_rows > contract::kMaxTableRows)
      return fail(where, " has ", n->table_rows, " table rows");
    if (Status s = need(m, n->table, sizeof(NonlinearityEntry) * n->table_rows, kMayRead | kMayWrite,
                        "the table of " + where);
        !s)
      return s;
  } else if (e->kind == kIconElement) {
    const uint32_t states = reinterpret_cast<IconElement*>(e)->state_count;
    if (states == 0 || states > contract::kMaxIconStates) return fail(where, " declares ", states, " icon states");
  }
  return check_callbacks(m, e, where);
}

}  // namespace

std::string describe_address(const LoadedModule& module, const void* p) {
  if (auto rva = module.image_offset(p)) return concat("RVA ", Hex{*rva});
  return concat(Hex{reinterpret_cast<uintptr_t>(p)}, ", outside the module");
}

Result<std::vector<ElementState>> check_element_tree(const LoadedModule& m, ElementHeader* root) {
  std::vector<ElementState> tree;
  auto walk = [&](auto& self, ElementHeader* e, int parent, int depth) -> Status {
    const std::string where = "element " + std::to_string(tree.size());
    if (Status s = need(m, e, sizeof(ElementHeader), kMayRead, where); !s) return s;
    const size_t size = record_size(e->kind);
    if (size == 0) return fail(where, " has unknown kind ", static_cast<uint32_t>(e->kind));
    if (Status s = need(m, e, size, kMayRead | kMayWrite, where); !s) return s;
    if (depth > contract::kMaxDepth) return fail("the element tree is deeper than ", contract::kMaxDepth, " levels");
    if (tree.size() >= static_cast<size_t>(contract::kMaxElements))
      return fail("the element tree has more than ", contract::kMaxElements, " elements (or a cycle)");
    for (const ElementState& seen : tree) {
      if (seen.element == e) return fail("the element tree contains a cycle at ", where);
    }
    if (Status s = check_element_lists(m, e, where); !s) return s;
    ElementState state;
    state.element = e;
    state.parent = parent;
    state.depth = depth;
    const int index = static_cast<int>(tree.size());
    tree.push_back(state);
    if (e->child_list == nullptr) return ok_status();
    for (int i = 0;; ++i) {
      if (i > contract::kMaxChildren) return fail(where, " has more than ", contract::kMaxChildren, " children");
      if (Status s = need(m, &e->child_list[i], sizeof(ElementHeader*), kMayRead, "the child list of " + where); !s)
        return s;
      if (e->child_list[i] == nullptr) break;
      if (Status s = self(self, e->child_list[i], index, depth + 1); !s) return s;
    }
    return ok_status();
  };
  if (Status s = walk(walk, root, -1, 0); !s) return s.error();
  return tree;
}

Status check_module_records(const LoadedModule& m) {
  LoadedModule& module = const_cast<LoadedModule&>(m);
  LinkageRecord* linkage = module.linkage();
  if (!linkage) return fail("does not export Linkage");
  ImportTableRecord* imports = module.import_table();
  if (!imports) return fail("does not export ImportTable");
  if (Status s = need(m, linkage, sizeof(*linkage), kMayRead, "Linkage"); !s) return s;
  if (Status s = need(m, imports, sizeof(*imports), kMayRead | kMayWrite, "ImportTable"); !s) return s;
  if (linkage->module_id != kModuleIdentifier)
    return fail("module identifier in Linkage is ", Hex{linkage->module_id}, ", not 0x13");
  if (linkage->gauges[0] == nullptr) return fail("Linkage lists no gauge header");
  if (linkage->gauges[1] != nullptr) return fail("Linkage lists more than one gauge header");
  if (imports->entries[0].id != kPanelServicesIdentifier)
    return fail("ImportTable's first entry asks for table ", Hex{imports->entries[0].id},
                ", not the panel services (0xf)");
  GaugeHeader* header = linkage->gauges[0];
  if (Status s = need(m, header, sizeof(*header), kMayRead, "the gauge header"); !s) return s;
  if (Status s = need(m, header->host_owned, sizeof(header->host_owned), kMayRead | kMayWrite,
                      "the gauge header's host-owned words");
      !s)
    return s;
  struct Routine {
    const char* name;
    const void* address;
  };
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
    if (r.address == nullptr) return fail("the ", r.name, " routine is null");
    if (Status s = need_code(m, r.address, std::string("the ") + r.name + " routine"); !s) return s;
  }
  if (Status s = check_gauge_name(m, header->name); !s) return s;
  if (!header->element_list) return fail("the gauge header names no background element");
  if (Status s = need(m, header->element_list, sizeof(void*), kMayRead, "the element list"); !s) return s;
  if (!header->element_list[0]) return fail("the gauge header names no background element");
  auto tree = check_element_tree(m, header->element_list[0]);
  if (!tree) return tree.error();
  return ok_status();
}

Result<int> check_mouse_list(const LoadedModule& m, const MouseRect* list) {
  int entries = 0;
  for (;; ++entries) {
    if (entries >= contract::kMaxMouseEntries)
      return fail("the mouse list has no end entry within ", contract::kMaxMouseEntries, " entries");
    if (Status s = need(m, &list[entries], sizeof(MouseRect), kMayRead, "the mouse list"); !s) return s.error();
    const MouseRect& r = list[entries];
    if (r.kind == kMouseListEnd) break;
    if (r.kind > kMouseParentEnd) return fail("mouse list entry ", entries, " has unknown kind ", static_cast<uint32_t>(r.kind));
    if (r.kind == kMouseArea) {
      if (Status s = need_callback(m, r.handler, "the mouse handler of area " + std::to_string(entries)); !s)
        return s.error();
    }
  }
  if (entries == 0 || list[0].kind != kMouseParent) return fail("the mouse list does not start with its parent entry");
  return entries;
}

}  // namespace pp
