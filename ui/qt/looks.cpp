/*
 * Turns an element's name, state, kind and enabled flag into a Look, a plain value that says how
 * to draw it. look_of() first takes the children of "Arrow_mc" aside and reads their look from
 * their names, then searches a fixed table by name and state, and falls back to a look by kind
 * when no entry fits. The small helpers above the table build the looks that its entries share.
 * The table is built once and stays constant, so changes for a disabled element are made on a
 * copy.
 */
#include "ui/qt/looks.hpp"

#include <string_view>
#include <vector>

namespace vexa::stage {

namespace {

// Palette.
const QColor white(0xFF, 0xFF, 0xFF);
const QColor black(0x00, 0x00, 0x00);
const QColor panel_fill(0x1E, 0x26, 0x2C);
const QColor panel_border(0x5A, 0x6B, 0x78);
const QColor light(0xE6, 0xEA, 0xEE);
const QColor light_end(0xC9, 0xD1, 0xD8);
const QColor light_border(0x8A, 0x99, 0xA6);
const QColor grey(0x55, 0x5F, 0x66);
const QColor grey_text(0xA6, 0xA6, 0xA6);
const QColor green(0x2E, 0x7D, 0x32);
const QColor red(0xC6, 0x28, 0x28);
const QColor blue(0x15, 0x65, 0xC0);
const QColor amber(0xF9, 0xA8, 0x25);
const QColor teal(0x00, 0x83, 0x8F);
const QColor slate(0x37, 0x47, 0x4F);
const QColor yellow(0xFF, 0xD5, 0x4F);

// Shades the button from one base colour. QColor's factors are percentages of brightness: for
// grey, whose brightest channel is 102, the lower end of the gradient gets about 82 (102 / 1.25)
// and the border 153 (102 * 1.5). The icon takes the text colour, so callers that want another one
// set it afterwards. With an empty label the element's own text is shown.
Look solid(QColor fill, QString label = {}, QColor text = white, Icon icon = Icon::none) {
  Look l;
  l.role = Role::button;
  l.fill = fill;
  l.fill_end = fill.darker(125);
  l.border = fill.lighter(150);
  l.text = text;
  l.label = std::move(label);
  l.icon = icon;
  l.icon_colour = text;
  return l;
}

Look big(Look l) {
  l.label_size = 26;
  return l;
}

// fill_end is left invalid, which means a flat fill. The role is not button, so look_of() does not
// grey a disabled toggle.
Look toggle(bool on) {
  Look l;
  l.role = Role::toggle;
  l.fill = on ? QColor(0x1B, 0x5E, 0x20) : QColor(0x2B, 0x34, 0x3A);
  l.border = on ? QColor(0x66, 0xBB, 0x6A) : panel_border;
  l.text = white;
  l.icon = on ? Icon::check_on : Icon::check_off;
  l.icon_colour = on ? QColor(0xA5, 0xD6, 0xA7) : QColor(0xB0, 0xBE, 0xC5);
  return l;
}

// The border is set after solid(), which would otherwise derive it from the fill. The role stays
// button, so a disabled arrow turns grey even in its "on" state.
Look arrow_button(Icon icon, bool on) {
  Look l = solid(on ? amber : slate, {}, on ? black : white, icon);
  l.border = on ? yellow : panel_border;
  l.icon_only = true;
  return l;
}

Look small_icon_button(Icon icon) {
  Look l = solid(QColor(0x26, 0x32, 0x38, 0xE0), {}, white, icon);
  l.radius = 6;
  l.icon_only = true;
  return l;
}

// Black at alpha 150 of 255 covers about 59 percent, so the screen stays visible beneath the mask.
// The lamp colour goes to both the wide border and the lock symbol.
Look lock_mask(QColor lamp) {
  Look l;
  l.role = Role::indicator;
  l.fill = QColor(0, 0, 0, 150);
  l.border = lamp;
  l.border_width = 10;
  l.radius = 0;
  l.icon = Icon::lock;
  l.icon_colour = lamp;
  l.text = white;
  l.label = "画面ロック中";
  l.label_size = 30;
  return l;
}

Look frame(QColor fill = QColor(0x08, 0x0B, 0x0D), QColor border = QColor(0x45, 0x55, 0x60),
           double radius = 4) {
  Look l;
  l.role = Role::frame;
  l.fill = fill;
  l.border = border;
  l.radius = radius;
  return l;
}

// Fill and border stay invalid, so nothing but the symbol is drawn.
Look symbol(Icon icon, QColor colour) {
  Look l;
  l.role = Role::indicator;
  l.icon = icon;
  l.icon_colour = colour;
  return l;
}

Look bar() {
  Look l;
  l.role = Role::bar;
  l.fill = QColor(0, 0, 0, 150);
  l.radius = 0;
  l.text = white;
  return l;
}

// The views don't own their text. The table outlives every call, so names and states must be
// string literals or other storage that lasts as long as the program.
struct Entry {
  std::string_view name;
  std::string_view state;  // empty: any
  Look look;
};

// Order matters, because look_of() takes the first entry that fits. An entry with an empty state
// fits any state, so it must come after the entries of the same name that give one; placed first,
// it would hide them. A name without such an entry falls through to by_kind() in a state not
// listed here.
const std::vector<Entry>& table() {
  static const std::vector<Entry> entries = [] {
    std::vector<Entry> t;
    auto add = [&t](std::string_view name, std::string_view state, Look look) {
      t.push_back({name, state, std::move(look)});
    };
    // Connect button: may connect, connected (pressing disconnects), no network.
    add("connectButton_mc", "connection", big(solid(green, "接続")));
    add("connectButton_mc", "disconnection", big(solid(red, "切断")));
    add("connectButton_mc", "passive", big(solid(grey, "接続", grey_text)));
    // Broadcast button: on air is red with its lamp lit.
    add("doPublish_mc", "broadcast_passive", big(solid(grey, "配信開始", grey_text)));
    add("doPublish_mc", "broadcast_start", big(solid(blue, "配信開始", white, Icon::lamp)));
    {
      // Starts from the plain red button and recolours the lamp and border; the label stays white
      // because solid() has already set the text colour separately.
      Look on_air = big(solid(red, "配信停止", white, Icon::lamp));
      on_air.icon_colour = yellow;
      on_air.border = yellow;
      add("doPublish_mc", "broadcast_stop", on_air);
    }
    add("doPublish_mc", "broadcast_stop_processing", big(solid(amber, "停止処理中", black)));
    // Monitor button.
    add("doSubscribe_mc", "active_recive_monitor", big(solid(teal, "モニター")));
    add("doSubscribe_mc", "passive_recive_monitor", big(solid(grey, "モニター", grey_text)));
    add("doSubscribe_mc", "stop_recive_monitor", big(solid(red, "モニター停止")));
    add("doSubscribe_mc", "option", big(solid(slate, "モニター")));
    // Settings button.
    add("setup_mc", "active", big(solid(slate, "設定")));
    add("setup_mc", "passive", big(solid(grey, "設定", grey_text)));
    add("setup_bt_mc", "", solid(QColor(0x6D, 0x4C, 0x41)));
    add("lock_bt", "", solid(slate, {}, white, Icon::lock));
    add("unlock_bt", "", solid(amber, {}, black, Icon::unlock));
    // No label is given, so the element's own text appears, still at size 26.
    add("webconnec_mc", "", big(solid(blue)));
    // Login toggles show a check box.
    add("param_check_mc", "active", toggle(true));
    add("param_check_mc", "passive", toggle(false));
    add("rtmpe_check_mc", "active", toggle(true));
    add("rtmpe_check_mc", "passive", toggle(false));
    // Lock mask: the colour tells how the line is doing.
    add("maskmat_mc", "green", lock_mask(QColor(0x43, 0xA0, 0x47)));
    add("maskmat_mc", "yerow", lock_mask(QColor(0xFD, 0xD8, 0x35)));
    add("maskmat_mc", "red", lock_mask(QColor(0xE5, 0x39, 0x35)));
    // Instructor's arrows and their stop/move toggle.
    const std::pair<std::string_view, Icon> arrows[] = {{"Up", Icon::arrow_up},
                                                        {"Dwon", Icon::arrow_down},
                                                        {"Left", Icon::arrow_left},
                                                        {"Right", Icon::arrow_right},
                                                        {"UpLeft", Icon::arrow_up_left},
                                                        {"UpRight", Icon::arrow_up_right},
                                                        {"DwonLeft", Icon::arrow_down_left},
                                                        {"DwonRight", Icon::arrow_down_right},
                                                        {"Center", Icon::centre}};
    // Two entries for each arrow, "on" first. In any other state the second one fits and gives the
    // slate look.
    for (auto [name, icon] : arrows) {
      add(name, "on", arrow_button(icon, true));
      add(name, "", arrow_button(icon, false));
    }
    add("stop_move_bt", "active", solid(QColor(0x2E, 0x7D, 0x32), "移動モード"));
    add("stop_move_bt", "passive", solid(QColor(0xAD, 0x14, 0x57), "停止モード"));
    // Catches states other than the two above: the same colour as "passive", but with the
    // element's own text in place of a fixed label.
    add("stop_move_bt", "", solid(QColor(0xAD, 0x14, 0x57)));
    add("remote_pointer_l", "", solid(slate));
    add("remote_pointer_s", "", solid(slate));
    add("remote_text_mc", "", solid(slate));
    add("sendbt", "", solid(blue));
    add("clsbt", "", solid(grey));
    // Position button: on, off, no sensor.
    add("remote_gps_msg", "on", solid(green, "位置情報 ON", white, Icon::map_pin));
    add("remote_gps_msg", "off", solid(slate, "位置情報 OFF", white, Icon::map_pin));
    add("remote_gps_msg", "disabled", solid(grey, "位置情報なし", grey_text, Icon::map_pin));
    // Video bars.
    add("fullscreen_bt", "screenback", small_icon_button(Icon::screen_back));
    add("fullscreen_bt", "", small_icon_button(Icon::full_screen));
    // Distinct from the arrow "Up" above, since the comparison heeds case.
    add("up", "", small_icon_button(Icon::arrow_up));
    add("down", "", small_icon_button(Icon::arrow_down));
    add("valpha", "", small_icon_button(Icon::half_tone));
    add("send_video_fps_bft_q_view", "", bar());
    add("resive_video_fps_bft_view", "", bar());
    add("remote_video_fps_bft_view", "", bar());
    add("video_mat", "", frame());
    add("moni_mat", "", frame());
    add("remotemoni_mat", "", frame());
    // Panels and layers.
    {
      Look l;
      l.role = Role::panel;
      l.fill = QColor(0x1A, 0x23, 0x29);
      l.fill_end = QColor(0x24, 0x31, 0x39);
      l.border = QColor(0x4F, 0x83, 0xCC);
      l.radius = 12;
      add("login_mat", "", l);
    }
    {
      Look l;
      l.role = Role::pad;
      // Alpha 18 of 255 is about 7 percent, a faint tint that leaves what lies under the pad
      // readable.
      l.fill = QColor(0xFF, 0xFF, 0xFF, 18);
      l.border = QColor(0xFF, 0xD5, 0x4F, 200);
      l.border_width = 2;
      l.radius = 0;
      add("remote_pointer_mat_backline", "", l);
    }
    add("remote_pointer_icon", "", symbol(Icon::pointer, QColor(0xFF, 0x17, 0x44)));
    add("activity_mc", "", symbol(Icon::busy, QColor(0x90, 0xCA, 0xF9)));
    {
      Look l;
      l.role = Role::meter;
      // The two fills are the ends of the meter's gradient, green and yellow, and not a shade of
      // one colour as in solid().
      l.fill = QColor(0x43, 0xA0, 0x47);
      l.fill_end = QColor(0xFD, 0xD8, 0x35);
      l.radius = 3;
      // add() takes the look by value, so both meters get a copy of their own.
      add("level", "", l);
      add("remote_level", "", l);
    }
    add("sound_mc", "", frame(QColor(0x0D, 0x12, 0x15), QColor(0x45, 0x55, 0x60), 3));
    {
      Look l;
      l.role = Role::indicator;
      l.fill = QColor(0xEF, 0x6C, 0x00);
      l.text = white;
      l.label = "遠隔支援";
      l.radius = 0;
      l.label_size = 16;
      add("loupex_title_mc", "", l);
    }
    {
      Look l;
      l.role = Role::text_strip;
      l.fill = QColor(0, 0, 0, 140);
      l.radius = 6;
      l.text = white;
      add("prompt", "", l);
      add("remote_text_r", "", l);
    }
    // The chosen title: a field that opens the title picker.
    add("publishName_list_text", "", frame(QColor(0x26, 0x32, 0x38), QColor(0x78, 0x90, 0x9C), 6));
    return t;
  }();
  return entries;
}

// Kinds not listed keep Role::none, and so do texts, inputs and radios, which get only a text
// colour. look_of() relies on that role to find clips that still need a look.
Look by_kind(const ui::Element& e) {
  Look l;
  switch (e.kind()) {
    case ui::ElementKind::window:
      l.role = Role::panel;
      l.fill = panel_fill;
      l.fill_end = panel_fill.lighter(115);
      l.border = panel_border;
      l.radius = 12;
      break;
    case ui::ElementKind::button:
      l.role = Role::button;
      l.fill = light;
      l.fill_end = light_end;
      l.border = light_border;
      l.text = black;
      // Replaces the upper fill only; the gradient still ends in light_end.
      if (e.emphasized()) {
        l.border = amber;
        l.border_width = 4;
        l.fill = QColor(0xFF, 0xF3, 0xD6);
      }
      break;
    case ui::ElementKind::text:
    case ui::ElementKind::text_input:
    case ui::ElementKind::radio:
      l.text = white;
      break;
    default:
      break;
  }
  return l;
}

// Indicators of the arrow panel: "stop_right_enter", "move_enter" ...
Look arrow_indicator(std::string_view name) {
  Look l;
  l.role = Role::indicator;
  // A name shorter than five characters is no problem: substr() from 0 just returns what there is,
  // and the colour is red.
  const bool move = name.substr(0, 5) == "move_";
  l.icon_colour = move ? QColor(0x4C, 0xAF, 0x50, 230) : QColor(0xF4, 0x43, 0x36, 230);
  // The underscores on both sides keep the words apart: "_up_" does not occur in
  // "move_upleft_enter", so the order of this list does not decide the result. "stop_right_enter"
  // gives a red right arrow. A direction at the very end of a name, without a closing underscore,
  // is not found.
  const std::pair<std::string_view, Icon> words[] = {{"_upleft_", Icon::arrow_up_left},
                                                     {"_upright_", Icon::arrow_up_right},
                                                     {"_dwonleft_", Icon::arrow_down_left},
                                                     {"_dwonright_", Icon::arrow_down_right},
                                                     {"_up_", Icon::arrow_up},
                                                     {"_dwon_", Icon::arrow_down},
                                                     {"_left_", Icon::arrow_left},
                                                     {"_right_", Icon::arrow_right}};
  // Kept when no direction word occurs, as in "move_enter", which gives a green centre ring.
  l.icon = Icon::centre;
  for (auto [word, icon] : words) {
    if (name.find(word) != std::string_view::npos) {
      l.icon = icon;
      break;
    }
  }
  return l;
}

}  // namespace

Look look_of(const ui::Element& e) {
  // Comes before the table, so neither the state nor the enabled flag affects these indicators.
  if (e.parent() && e.parent()->name() == "Arrow_mc") return arrow_indicator(e.name());
  const std::string& state = e.state();
  for (const Entry& entry : table()) {
    if (entry.name != e.name()) continue;
    if (!entry.state.empty() && entry.state != state) continue;
    // A copy, since the greying below must not reach the shared table. Label, symbol and border
    // width survive it, so a disabled button still tells its state.
    Look l = entry.look;
    if (!e.enabled() && l.role == Role::button) {
      l.fill = grey;
      l.fill_end = grey.darker(120);
      l.border = grey.lighter(130);
      l.text = grey_text;
      l.icon_colour = grey_text;
    }
    return l;
  }
  Look l = by_kind(e);
  // Buttons without a table entry are light by default and get a paler grey than those above. An
  // emphasised one loses its amber colour but keeps the border width of 4.
  if (!e.enabled() && l.role == Role::button) {
    l.fill = QColor(0x8A, 0x93, 0x99);
    l.fill_end = QColor(0x76, 0x80, 0x87);
    l.border = QColor(0x9E, 0xA7, 0xAD);
    l.text = grey_text;
  }
  // Clips without states keep Role::none and draw nothing of their own. A clip whose name is in
  // the table also arrives here when its current state has no entry.
  if (l.role == Role::none && e.kind() == ui::ElementKind::clip && !e.states().empty()) {
    // A clip with states nobody gave a look: say the state in words.
    l.role = Role::indicator;
    l.fill = slate;
    l.text = white;
    l.label = QString::fromStdString(state);
  }
  return l;
}

}  // namespace vexa::stage
