/*
 * Implements the screen model's elements and the screen that owns them. Lookups resolve a path one
 * segment at a time from the top level down. Setters store a value and then, through changed(),
 * run the screen's change listeners before returning, and many return early when the value is
 * already set. Events go the other way: deliver() finds a handler by the element's full path and
 * runs it. Stacking order is a separate list of pointers, so reordering leaves ownership and paths
 * alone.
 */
#include "ui/screen.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "ui/html_text.hpp"

namespace vexa::ui {

namespace {

// A name or state the layout lacks is a programming error: say which and stop.
[[noreturn]] void fail_loudly(const std::string& what) {
  std::fprintf(stderr, "vexa-encoder screen model: %s\n", what.c_str());
  // abort() need not flush stdio streams, so the message is pushed out before it.
  std::fflush(stderr);
  std::abort();
}

// Splits "a/b/c" at the first '/': {"a", "b/c"}.
std::pair<std::string_view, std::string_view> split_first(std::string_view path) {
  auto slash = path.find('/');
  // An empty second part tells find_in() that the path ends here and the element itself is meant.
  if (slash == std::string_view::npos) return {path, {}};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

// The element at `path` below `level` ("a/b": child "b" of "a").
Element* find_in(const std::vector<std::unique_ptr<Element>>& level, std::string_view path) {
  auto [head, rest] = split_first(path);
  for (auto& e : level) {
    // The first element with a matching name decides; if the rest of the path is not below it, the
    // result is null and later siblings are not tried.
    if (e->name() == head) return rest.empty() ? e.get() : e->find_child(rest);
  }
  return nullptr;
}

}  // namespace

// ---- Element ----------------------------------------------------------------------------------

Element::Element(Screen& screen, Element* parent, std::string name, ElementKind kind)
    : screen_(screen), parent_(parent), name_(std::move(name)), kind_(kind) {}

std::string Element::path() const {
  if (!parent_) return name_;
  return parent_->path() + "/" + name_;
}

Element* Element::find_child(std::string_view child_name) { return find_in(children_, child_name); }

Element& Element::operator[](std::string_view child_name) {
  if (Element* e = find_child(child_name)) return *e;
  fail_loudly("no element \"" + path() + "/" + std::string(child_name) + "\" in the layout");
}

Element& Element::operator[](const Name& descendant) {
  // The trailing slash keeps a sibling from passing as a descendant: on "a", the path "ab/c" is
  // refused, while "a/b/c" is looked up as "b/c".
  const std::string own = path() + "/";
  if (descendant.path.substr(0, own.size()) != own) {
    fail_loudly("element \"" + std::string(descendant.path) + "\" is not inside \"" + path() +
                "\"");
  }
  return (*this)[descendant.path.substr(own.size())];
}

// Listeners run inside the setter that calls this, so the new value must be stored first. A
// listener that calls a setter back nests another round of notifications.
void Element::changed() { screen_.notify(*this); }

void Element::set_visible(bool v) {
  if (visible_ == v) return;
  visible_ = v;
  changed();
}

void Element::set_enabled(bool v) {
  if (enabled_ == v) return;
  enabled_ = v;
  changed();
}

void Element::set_state(std::string_view s) {
  if (std::find(states_.begin(), states_.end(), s) == states_.end()) {
    fail_loudly("element \"" + path() + "\" has no state \"" + std::string(s) + "\" in the layout");
  }
  if (state_ == s) return;
  state_ = std::string(s);
  changed();
}

// Returns a view into states_ rather than state_, because set_state() rewrites state_ and would
// leave such a view dangling. The view is empty when state_ matches none of the declared names.
std::string_view Element::declared_state() const {
  for (const auto& s : states_) {
    if (s == state_) return s;
  }
  return {};
}

void Element::set_text(std::string_view t) {
  // The same characters still count as a change when they were HTML before, since they are now
  // drawn literally.
  if (!html_ && text_ == t) return;
  text_ = std::string(t);
  html_ = false;
  changed();
}

void Element::set_html_text(std::string_view t) {
  if (html_ && text_ == t) return;
  text_ = std::string(t);
  html_ = true;
  changed();
}

std::string Element::shown_text() const { return html_ ? html_to_plain(text_) : text_; }

std::string Element::disclosed_text() const {
  if (!password_) return shown_text();
  std::string masked;
  // One mark a character, as the field draws it (UTF-8 continuation bytes are no characters).
  for (const unsigned char c : text_) {
    // For example, U+00E9 is the two bytes C3 A9: C3 adds a mark, A9 masked with C0 gives 80 and
    // adds none.
    if ((c & 0xC0) != 0x80) masked += "\u25CF";
  }
  return masked;
}

void Element::set_format(const TextFormat& f) {
  if (format_ == f) return;
  format_ = f;
  changed();
}

void Element::set_disabled_format(const TextFormat& f) {
  if (disabled_format_ == f) return;
  disabled_format_ = f;
  changed();
}

// The four single-value setters go through set_rect(), so each makes its own comparison and
// notification; use set_rect() directly to move and resize in one step.
void Element::set_x(double v) { set_rect({v, rect_.y, rect_.width, rect_.height}); }
void Element::set_y(double v) { set_rect({rect_.x, v, rect_.width, rect_.height}); }
void Element::set_width(double v) { set_rect({rect_.x, rect_.y, v, rect_.height}); }
void Element::set_height(double v) { set_rect({rect_.x, rect_.y, rect_.width, v}); }

void Element::set_rect(const Rect& r) {
  if (rect_ == r) return;
  rect_ = r;
  changed();
}

void Element::set_alpha(double a) {
  // NaN would pass through the clamp and never compare equal to the stored value, so it is dropped
  // here.
  if (std::isnan(a)) return;
  a = std::clamp(a, 0.0, 1.0);
  if (alpha_ == a) return;
  alpha_ = a;
  changed();
}

void Element::set_items(std::vector<ListItem> items) {
  items_ = std::move(items);
  // The selection is kept by position, not by content. With index 4 selected, a new list of three
  // items resets it to -1; index 1 stays and then means the new second item.
  if (selected_index_ >= static_cast<int>(items_.size())) selected_index_ = -1;
  changed();
}

void Element::add_item(ListItem item) {
  items_.push_back(std::move(item));
  changed();
}

void Element::clear_items() {
  if (items_.empty() && selected_index_ == -1) return;
  items_.clear();
  selected_index_ = -1;
  changed();
}

void Element::set_selected_index(int i) {
  // A position outside the list selects nothing, as a list control does.
  if (i < -1 || i >= static_cast<int>(items_.size())) i = -1;
  if (selected_index_ == i) return;
  selected_index_ = i;
  changed();
}

// The pointer leads into items_, so do not hold it across set_items(), add_item() or
// clear_items(). Null means nothing is selected.
const ListItem* Element::selected_item() const {
  if (selected_index_ < 0 || selected_index_ >= static_cast<int>(items_.size())) return nullptr;
  return &items_[static_cast<std::size_t>(selected_index_)];
}

void Element::set_row_count(int n) {
  if (row_count_ == n) return;
  row_count_ = n;
  changed();
}

void Element::set_row_height(double h) {
  if (row_height_ == h) return;
  row_height_ = h;
  changed();
}

void Element::set_value(double v) {
  if (std::isnan(v)) return;
  // With the default range of 0 to 100, a value of 150 is stored as 100.
  v = std::clamp(v, minimum_, maximum_);
  if (value_ == v) return;
  value_ = v;
  changed();
}

void Element::set_range(double lo, double hi) {
  // std::clamp requires its lower bound not to exceed the upper one, so reversed bounds are put in
  // order first.
  if (lo > hi) std::swap(lo, hi);
  minimum_ = lo;
  maximum_ = hi;
  value_ = std::clamp(value_, lo, hi);
  changed();
}

void Element::set_selected(bool s) {
  if (selected_ == s) return;
  selected_ = s;
  changed();
}

void Element::set_emphasized(bool e) {
  if (emphasized_ == e) return;
  emphasized_ = e;
  changed();
}

void Element::set_grid_rows(std::vector<std::map<std::string, std::string>> rows) {
  grid_rows_ = std::move(rows);
  changed();
}

// Walks from this element up to its top-level ancestor; one hidden or disabled link on the way is
// enough to make it unreachable.
bool Element::reachable() const {
  for (const Element* e = this; e; e = e->parent_) {
    if (!e->visible_ || !e->enabled_) return false;
  }
  return true;
}

// ---- Screen -----------------------------------------------------------------------------------

Element* Screen::find(std::string_view path) { return find_in(roots_, path); }

Element& Screen::operator[](std::string_view path) {
  if (Element* e = find(path)) return *e;
  fail_loudly("no element \"" + std::string(path) + "\" in the layout");
}

void Screen::raise_to_top(Element& top_level) {
  auto it = std::find(order_.begin(), order_.end(), &top_level);
  if (it == order_.end()) fail_loudly("\"" + top_level.path() + "\" is not a top-level element");
  // From bottom to top, raising a in a, b, c gives b, c, a; the others keep their relative order.
  order_.erase(it);
  order_.push_back(&top_level);
  notify(top_level);
}

void Screen::swap_depths(Element& a, Element& b) {
  auto ia = std::find(order_.begin(), order_.end(), &a);
  auto ib = std::find(order_.begin(), order_.end(), &b);
  if (ia == order_.end()) fail_loudly("\"" + a.path() + "\" is not a top-level element");
  if (ib == order_.end()) fail_loudly("\"" + b.path() + "\" is not a top-level element");
  std::iter_swap(ia, ib);
  // Both elements are announced only after the swap, so a listener reading stacking_order() sees
  // the finished order.
  notify(a);
  notify(b);
}

// 0 is the bottom of the stack; an element that is not top-level gives -1.
int Screen::depth(const Element& top_level) const {
  auto it = std::find(order_.begin(), order_.end(), &top_level);
  return it == order_.end() ? -1 : static_cast<int>(it - order_.begin());
}

void Screen::on(std::string_view path, EventType type, Handler handler) {
  Element& e = (*this)[path];  // aborts on a name the layout lacks
  // One handler is kept for each path and event type, so a second call replaces the first.
  handlers_[e.path()][type] = std::move(handler);
}

bool Screen::has_handler(std::string_view path, EventType type) const {
  auto it = handlers_.find(path);
  return it != handlers_.end() && it->second.count(type) != 0;
}

// Matches the exact full path and does not consult reachable(); a caller that must respect hidden
// or disabled elements has to check that first.
bool Screen::deliver(std::string_view path, const UiEvent& event) {
  auto it = handlers_.find(path);
  if (it == handlers_.end()) return false;
  auto h = it->second.find(event.type);
  if (h == it->second.end() || !h->second) return false;
  // Copy: the handler may replace itself while it runs.
  Handler handler = h->second;
  handler(event);
  return true;
}

}  // namespace vexa::ui
