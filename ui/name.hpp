#pragma once
// Checked names of the screen. The build generates one constant per layout element
// (ui/element_names.hpp, `el::doPublish_mc`, `el::window3.cameradevice`) and one per state it
// declares (`el::doPublish_mc.broadcast_stop`), so a misspelt name does not compile and a state
// can only be set on, or compared with, the element that declares it.

#include <initializer_list>
#include <string_view>

namespace vexa::ui {

// An element of the layout, by its full path ("window3/cameradevice").
struct Name {
  std::string_view path;
  friend constexpr bool operator==(const Name& a, const Name& b) { return a.path == b.path; }
};

// Elements of different types in one list: `for (ui::Name n : ui::Names{el::a, el::b})`.
using Names = std::initializer_list<Name>;

// A state of element type E. Carries its element's path so that setting it needs no element.
template <class E>
struct StateName {
  std::string_view element;
  std::string_view name;
  friend constexpr bool operator==(const StateName& a, const StateName& b) {
    return a.name == b.name && a.element == b.element;
  }
};

}  // namespace vexa::ui
