// A gauge's element tree, walked depth first from the background in drawing order (parent
// before children, children in list order), held to the host's limits on its size and shape.
#include "host/inspection/module_reading.h"
#include "host/base/message.h"

namespace pp::inspection {
namespace {

class TreeWalk {
 public:
  TreeWalk(ModuleReading& m, Gauge& g, const std::string& label) : m_(m), g_(g), label_(label) {}

  // Reads the element at `va` and, depth first, the elements of its child list.
  Status read_element(int parent, int depth, uint32_t va) {
    if (g_.elements.size() >= static_cast<size_t>(contract::kMaxElements)) {
      return fail(label_, "the element tree has more than ", contract::kMaxElements, " elements");
    }
    if (depth > contract::kMaxDepth) {
      return fail(label_, "the element tree is deeper than ", contract::kMaxDepth, " levels (",
                  element_label(static_cast<int>(g_.elements.size())), " at ", Hex{va}, ")");
    }
    const int index = static_cast<int>(g_.elements.size());
    Element e;
    e.index = index;
    e.parent = parent;
    e.depth = depth;
    e.address = va;
    if (Status s = read_element_fields(m_, g_, e, element_label(index)); !s) return s;
    const uint32_t child_list = e.child_list;
    g_.elements.push_back(std::move(e));
    if (parent >= 0) g_.elements[static_cast<size_t>(parent)].children.push_back(index);
    if (child_list == 0) return ok_status();

    const std::string what = element_label(index) + "'s child list";
    auto list = m_.image.rest_of_section(child_list, what);
    if (!list) return list.error();
    for (int i = 0;; ++i) {
      auto child = list.value().u32(uint64_t(i) * 4);
      if (!child) {
        return fail(what, " at ", Hex{child_list},
                    " runs past the end of its section before its terminating null");
      }
      if (*child == 0) break;
      if (i == contract::kMaxChildren) {
        return fail(what, " at ", Hex{child_list}, " has no terminating null within ", contract::kMaxChildren,
                    " entries");
      }
      if (Status s = check_not_seen(index, *child, what); !s) return s;
      if (Status s = read_element(index, depth + 1, *child); !s) return s;
    }
    return ok_status();
  }

 private:
  std::string element_label(int index) const { return concat(label_, "element ", index); }

  // An element may appear once in the tree: a second appearance is either a cycle (it is one
  // of the elements the list belongs under) or a shared element, and the host refuses both.
  Status check_not_seen(int owner, uint32_t child, const std::string& what) const {
    for (const Element& seen : g_.elements) {
      if (seen.address != child) continue;
      for (int a = owner; a >= 0; a = g_.elements[static_cast<size_t>(a)].parent) {
        if (a == seen.index) {
          return fail(what, " leads back to ", element_label(seen.index), " at ", Hex{child},
                      ": the element tree has a cycle");
        }
      }
      return fail(what, " names ", element_label(seen.index), " at ", Hex{child},
                  " a second time: an element may appear only once in the tree");
    }
    return ok_status();
  }

  ModuleReading& m_;
  Gauge& g_;
  const std::string& label_;
};

}  // namespace

Status read_element_tree(ModuleReading& m, Gauge& g, const std::string& label, uint32_t background) {
  return TreeWalk(m, g, label).read_element(-1, 0, background);
}

}  // namespace pp::inspection
