#pragma once
// The screen model: named elements with visual states, drawn in advance from a layout file.
// No Qt here; the stage (ui/qt) renders it and feeds input back as element events.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/name.hpp"

namespace vexa::ui {

enum class ElementKind {
  clip,        // a drawn clip with named visual states (indicators, masks, layers)
  button,      // a push button; may have named states and an emphasized look
  text,        // a text field: plain or HTML
  text_input,  // an editable text field
  drop_down,   // drop-down list of (label, data) items
  slider,
  radio,
  data_grid,
  video_surface,
  web_view,
  window,  // a container that groups children (login window, settings window ...)
};

enum class Align { left, centre, right };

struct TextFormat {
  double size = 20;
  std::optional<std::uint32_t> colour_rgb;  // none: the toolkit's default colour
  Align align = Align::left;
  bool operator==(const TextFormat&) const = default;
};

struct ListItem {
  std::string label;
  std::string data;
  bool operator==(const ListItem&) const = default;
};

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

enum class EventType { click, double_click, over, out, move, down, up, change };

struct UiEvent {
  EventType type = EventType::click;
  double local_x = 0, local_y = 0;  // pointer position in the element's own units
};

class Screen;

class Element {
 public:
  const std::string& name() const { return name_; }
  std::string path() const;  // "parent/child"
  ElementKind kind() const { return kind_; }
  Element* parent() const { return parent_; }

  // Child by name; a name the layout lacks aborts with the missing path (a programming error).
  Element& operator[](std::string_view child_name);
  Element* find_child(std::string_view child_name);
  // A checked name of an element at or below this one (the layout's full path).
  Element& operator[](const Name& descendant);
  const std::vector<std::unique_ptr<Element>>& children() const { return children_; }

  bool visible() const { return visible_; }
  void set_visible(bool v);
  bool enabled() const { return enabled_; }
  void set_enabled(bool v);

  // Named visual state; the layout declares the states an element has.
  const std::string& state() const { return state_; }
  void set_state(std::string_view s);
  const std::vector<std::string>& states() const { return states_; }
  // The current state as the layout's own copy of its name (lives as long as the element).
  std::string_view declared_state() const;

  const std::string& text() const { return text_; }
  bool is_html() const { return html_; }
  // What the reader sees: the text itself, or for HTML the text without its markup ("<br>" a line
  // break, the five predefined entities decoded).
  std::string shown_text() const;
  void set_text(std::string_view t);       // plain text: drawn as typed, markup included
  void set_html_text(std::string_view t);  // only where the document sets HTML
  const TextFormat& format() const { return format_; }
  void set_format(const TextFormat& f);
  const std::optional<TextFormat>& disabled_format() const { return disabled_format_; }
  void set_disabled_format(const TextFormat& f);

  Rect rect() const { return rect_; }
  double x() const { return rect_.x; }
  double y() const { return rect_.y; }
  double width() const { return rect_.width; }
  double height() const { return rect_.height; }
  void set_x(double v);
  void set_y(double v);
  void set_width(double v);
  void set_height(double v);
  void set_rect(const Rect& r);
  double alpha() const { return alpha_; }
  void set_alpha(double a);

  // Lists (drop_down, data_grid rows use items too).
  const std::vector<ListItem>& items() const { return items_; }
  void set_items(std::vector<ListItem> items);
  void add_item(ListItem item);
  void clear_items();
  int selected_index() const { return selected_index_; }  // -1: none
  void set_selected_index(int i);
  const ListItem* selected_item() const;
  int row_count() const { return row_count_; }
  void set_row_count(int n);
  double row_height() const { return row_height_; }
  void set_row_height(double h);

  // Slider.
  double value() const { return value_; }
  void set_value(double v);
  double minimum() const { return minimum_; }
  double maximum() const { return maximum_; }
  void set_range(double lo, double hi);

  // Radio button selection, emphasized look of a button.
  bool selected() const { return selected_; }
  void set_selected(bool s);
  bool emphasized() const { return emphasized_; }
  // A password input: drawn, dumped and printed masked, one "●" a character.
  bool password() const { return password_; }
  // What may leave the client of what it holds (a dump, a printed line): shown_text(), masked for
  // a password.
  std::string disclosed_text() const;
  void set_emphasized(bool e);

  // Data grid: rows of named columns.
  const std::vector<std::map<std::string, std::string>>& grid_rows() const { return grid_rows_; }
  void set_grid_rows(std::vector<std::map<std::string, std::string>> rows);

  // A user can reach it: it and every parent are visible and enabled.
  bool reachable() const;

 private:
  friend class Screen;
  Element(Screen& screen, Element* parent, std::string name, ElementKind kind);
  void changed();

  Screen& screen_;
  Element* parent_;
  std::string name_;
  ElementKind kind_;
  std::vector<std::unique_ptr<Element>> children_;
  bool visible_ = true;
  bool enabled_ = true;
  std::string state_;
  std::vector<std::string> states_;
  std::string text_;
  bool html_ = false;
  TextFormat format_;
  std::optional<TextFormat> disabled_format_;
  Rect rect_;
  double alpha_ = 1.0;
  std::vector<ListItem> items_;
  int selected_index_ = -1;
  int row_count_ = 5;
  double row_height_ = 40;
  double value_ = 0, minimum_ = 0, maximum_ = 100;
  bool selected_ = false;
  bool emphasized_ = false;
  bool password_ = false;
  std::vector<std::map<std::string, std::string>> grid_rows_;
};

// The whole screen: top-level elements in stacking order (last drawn on top).
class Screen {
 public:
  using Handler = std::function<void(const UiEvent&)>;
  using ChangeListener = std::function<void(const Element&)>;

  // Builds every element the layout declares (JSON text); throws std::runtime_error on a bad
  // layout.
  static std::unique_ptr<Screen> from_layout_json(std::string_view json_text);
  // Several layout documents merged in the given order (top-level names must not repeat).
  static std::unique_ptr<Screen> from_layout_documents(
      const std::vector<std::string_view>& json_texts);
  // The layout compiled into the program (ui/layout/*.json merged in file-name order).
  static std::unique_ptr<Screen> from_builtin_layout();
  // Every element, parents before their children, in layout order.
  std::vector<Element*> all_elements();

  double design_width() const { return design_width_; }
  double design_height() const { return design_height_; }

  // Top-level element by name, or a path "window3/subwindow_close". Missing names abort loudly.
  Element& operator[](std::string_view path);
  Element* find(std::string_view path);
  Element& operator[](const Name& name) { return (*this)[name.path]; }

  // States by their checked names: each names its element, so none can be set on another.
  template <class E>
  void set_state(StateName<E> state) {
    (*this)[state.element].set_state(state.name);
  }
  template <class E>
  bool in_state(StateName<E> state) {
    return (*this)[state.element].state() == state.name;
  }
  // The state element `e` is in, comparable only with the states of its own type. It stays
  // valid when the element changes state later.
  template <class E>
  StateName<E> state(const E& e) {
    return {e.path, (*this)[e.path].declared_state()};
  }
  const std::vector<Element*>& stacking_order() const { return order_; }  // top-level, bottom first

  void raise_to_top(Element& top_level);
  void swap_depths(Element& a, Element& b);
  int depth(const Element& top_level) const;

  // Handlers attached by element path; the stage and scripts deliver events through deliver().
  void on(std::string_view path, EventType type, Handler handler);
  void on(const Name& name, EventType type, Handler handler) {
    on(name.path, type, std::move(handler));
  }
  bool deliver(std::string_view path, const UiEvent& event);  // false: no handler attached
  bool has_handler(std::string_view path, EventType type) const;

  // Listeners (the stage, the headless printer) hear every property change. set_ replaces all.
  void set_change_listener(ChangeListener listener) {
    listeners_.clear();
    add_change_listener(std::move(listener));
  }
  // Returns an id for remove_change_listener (a listener that dies before the screen).
  int add_change_listener(ChangeListener listener) {
    listeners_.emplace_back(++last_listener_id_, std::move(listener));
    return last_listener_id_;
  }
  void remove_change_listener(int id) {
    std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
  }

 private:
  friend class Element;
  Screen() = default;
  void load_document(std::string_view json_text, bool& design_set);
  void notify(const Element& e) {
    // By index: a listener may add or remove listeners while it runs.
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
      ChangeListener l = listeners_[i].second;
      if (l) l(e);
    }
  }

  double design_width_ = 1280, design_height_ = 720;
  std::vector<std::unique_ptr<Element>> roots_;
  std::vector<Element*> order_;
  std::map<std::string, std::map<EventType, Handler>, std::less<>> handlers_;
  std::vector<std::pair<int, ChangeListener>> listeners_;
  int last_listener_id_ = 0;
};

}  // namespace vexa::ui
