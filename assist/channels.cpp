/*
 * Turns what arrives on the shared objects into screen changes and remote-assistance state. join
 * ties each object's sync event to a scan; the scans here reread all slots and choose them by the
 * parts of the slot name. The presence scan stores remote_stream, by which the glasses and sound
 * scans then pick theirs. Two direct sends, a message and a position, are checked here before
 * Commands or the map gets them. Writes go through own_ and reads mostly through ctx_.state, and
 * the code counts on both reaching the same fields.
 */
#include "assist/channels.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "assist/commands.hpp"
#include "assist/peer_values.hpp"
#include "assist/platform_census.hpp"
#include "assist/position_map.hpp"
#include "assist/return_video.hpp"
#include "broadcast/publisher.hpp"
#include "core/context.hpp"
#include "core/retire.hpp"
#include "core/settings_keys.hpp"
#include "core/settings_store.hpp"
#include "core/encoding.hpp"
#include "core/identity.hpp"
#include "core/text_formats.hpp"
#include "share/share_window.hpp"
#include "ui/element_names.hpp"

namespace vexa {
namespace {

bool is_streamed(const platform::AmfValue& value) {
  const std::string* text = slot_text(value);
  return text && *text == "Streamed";
}

}  // namespace

void Channels::join(platform::RtmpConnection& nc) {
  const std::pair<AssistState::SharedObjectPtr*, std::pair<const char*, std::function<void()>>>
      objects[] = {
          {&own_.myRemoteSO, {"test_so", [this] { syncHandler(); }}},
          {&own_.myRemoteSO2, {"pointer", [this] { syncHandler2(); }}},
          {&own_.myRemoteSO3, {"grasstype_so", [this] { syncHandler3(); }}},
          {&own_.myRemoteSO4, {"os_so", [this] { census_.syncHandler4(); }}},
          {&own_.myRemoteSO5, {"sound", [this] { syncHandler5(); }}},
      };
  // Handler and send table are set before connect(), so the first sync already finds them.
  for (const auto& [field, named] : objects) {
    *field = nc.get_shared_object(named.first, false);
    if (!*field) continue;
    (*field)->on_sync = [handler = named.second](const std::vector<platform::SyncChange>& changes) {
      // The first answer to a join clears the object in a sync of its own, before the slots
      // come: scanning that empty object would pass the duplicate-user check unseen and
      // report every iOS participant of a reconnect as gone.
      if (!changes.empty() &&
          std::all_of(changes.begin(), changes.end(),
                      [](const platform::SyncChange& c) { return c.code == "clear"; })) {
        return;
      }
      // An empty change list gets here as well: all_of is true for an empty range, hence the
      // separate emptiness test. A clear mixed with other changes is also scanned.
      handler();
    };
    if (field == &own_.myRemoteSO) (*field)->client = own_.my_myRemoteSO;
    (*field)->connect();
  }
}

void Channels::close_objects() {
  for (auto* object : {&own_.myRemoteSO, &own_.myRemoteSO2, &own_.myRemoteSO3, &own_.myRemoteSO4,
                       &own_.myRemoteSO5}) {
    if (*object) (*object)->close();
    retire(ctx_, *object);
  }
}

// With true, the next syncHandler accepts its peers even when it counts two own streams. A scan
// that passes sets the flag itself, so one pass also covers the scans after it.
void Channels::pass_first_sync(bool pass) { own_.fast_syncHandler_pass = pass; }

void Channels::restore_pointer_offsets(const SettingsStore& settings) {
  own_.remote_pointer_mat_r_offset_x =
      settings.get_number(settings_key::remote_pointer_mat_r_offset_x).value_or(0);
  own_.remote_pointer_mat_r_offset_y =
      settings.get_number(settings_key::remote_pointer_mat_r_offset_y).value_or(0);
}

void Channels::install_send_handlers() {
  auto& table = own_.my_myRemoteSO;
  table["remote_msg"] = [this](const platform::AmfArgs& args) { remote_msg(args); };
  table["remote_gps"] = [this](const platform::AmfArgs& args) { remote_gps(args); };
}

// Works in two passes over one copy of the slots: the first counts this user's own streams, the
// second, if the count allows, looks for the peer. The count restarts at zero because every scan
// covers all slots.
void Channels::syncHandler() {
  auto& st = ctx_.state;
  own_.myconection_cpunter = 0;
  own_.myconection_stremed_flag = false;
  if (!st.myRemoteSO) return;
  const platform::AmfSlots slots = st.myRemoteSO->data();
  const Viewpoint me = viewpoint(ctx_);

  for (const auto& [slot, value] : slots) {
    if (me.own(split_slot_name(slot).name_part) && is_streamed(value)) {
      own_.myconection_cpunter += 1;
      own_.myconection_stremed_flag = true;
    }
  }
  // Count 1 passes. Count 2 before any pass goes to the lockout, unless the channel is "NO"; after
  // a pass, 2 gets through as well.
  if (st.myconection_cpunter < 2 || st.fast_syncHandler_pass) {
    ctx_.screen[el::remote_stat_txt].set_text("");
    own_.fast_syncHandler_pass = true;
    for (const auto& [slot, value] : slots) {
      const SlotName name = split_slot_name(slot);
      // With several streaming peers the last slot wins. With none, remote_user and remote_stream
      // keep their old values.
      if (!me.peer(name.name_part) || !is_streamed(value)) continue;
      own_.remote_user = std::string(name.name_part);
      // An open return connection stays, even for a new stream name: it plays that name next.
      if (!st.nc_remote) return_video_.open_return_connection();
      own_.remote_stream = std::string(name.stream_part.value_or(""));
    }
  } else if (me.channel_code != "NO") {
    duplicate_user_lockout();
  }
}

// fast_syncHandler_pass is still false when this runs, so the next sync counts again and repeats
// the lockout while two own streams remain.
void Channels::duplicate_user_lockout() {
  auto& sc = ctx_.screen;
  sc[el::remote_stat_txt].set_text("[DL Error]");
  auto& channels = sc[el::mail_and_copy_window.remote_type];
  channels.set_selected_index(0);
  channels.set_enabled(false);
  sc[el::mail_and_copy_window.broadcaster_url_bt].set_enabled(false);
  share_window_.player_url_bt_function();
  sc[el::remote_ch_txt].set_text("");
  fontsize(ctx_);
  sc[el::loupex_title_mc].set_visible(false);
}

void Channels::syncHandler2() {
  auto& st = ctx_.state;
  if (!st.myRemoteSO2) return;
  const platform::AmfSlots slots = st.myRemoteSO2->data();
  const Viewpoint me = viewpoint(ctx_);
  const std::string own_stream = own_stream_name(ctx_);
  auto& sc = ctx_.screen;
  auto& layer = sc[el::remote_pointer_mat_r];
  auto& icon = layer[el::remote_pointer_mat_r.remote_pointer_icon];

  for (const auto& [slot, value] : slots) {
    const SlotName name = split_slot_name(slot);
    const std::string* text = slot_text(value);
    // The slot has to come from a peer and name this client's own stream; pointers meant for
    // others are passed over.
    if (!me.peer(name.name_part) || !name.stream_is(own_stream) || !text) continue;
    const auto fields = split_fields(*text, ',');
    const auto x = parse_peer_number(fields[0]);
    const auto y = fields.size() > 1 ? parse_peer_number(fields[1]) : std::nullopt;
    if (!x || !y) continue;  // a position that is not two numbers moves nothing
    // Calibration only applies where it was made: on the locked full-screen view.
    const bool calibrated = sc[el::maskmat_mc].visible() && layer.visible() && st.fullScreen;
    // With an offset of 12 and a received x of 100 the icon goes to 112 on the locked full-screen
    // view, and to 100 elsewhere.
    icon.set_x((calibrated ? st.remote_pointer_mat_r_offset_x : 0) + *x);
    icon.set_y((calibrated ? st.remote_pointer_mat_r_offset_y : 0) + *y);
  }
}

void Channels::syncHandler3() {
  auto& st = ctx_.state;
  if (!st.myRemoteSO3) return;
  const platform::AmfSlots slots = st.myRemoteSO3->data();
  const Viewpoint me = viewpoint(ctx_);

  for (const auto& [slot, value] : slots) {
    const SlotName name = split_slot_name(slot);
    const std::string* text = slot_text(value);
    if (!me.peer(name.name_part) || !name.stream_is(st.remote_stream) || !text) continue;
    // "_UNLOCK" holds no "_LOCK".
    own_.remote_pointer_mat_s_grass_mode = contains(*text, "_EMBT3") && contains(*text, "_LOCK");
    // The longer name is tested first, because "_EMBT35E" also contains "_EMBT35". A text ending
    // in "_EMBT35E_LOCK" gives EMBT35E with the lock on.
    own_.remote_pointer_mat_s_grass_embt3 = contains(*text, "_EMBT35E")  ? "EMBT35E"
                                            : contains(*text, "_EMBT35") ? "EMBT35"
                                                                         : "EMBT30";
    commands_.remote_pointer_mat_s_grass_size();
  }
}

void Channels::syncHandler5() {
  auto& st = ctx_.state;
  if (!st.myRemoteSO5) return;
  const platform::AmfSlots slots = st.myRemoteSO5->data();
  const Viewpoint me = viewpoint(ctx_);
  auto& mask = ctx_.screen[el::remote_level.mask];

  for (const auto& [slot, value] : slots) {
    const SlotName name = split_slot_name(slot);
    if (!me.peer(name.name_part) || !name.stream_is(st.remote_stream) || !value.is_number())
      continue;
    const double level = value.as_number();
    // A NaN would pass through std::clamp unchanged, so it is dropped along with the infinities. A
    // level of 50 gives a height of 55, and 130 gives 110.
    if (!std::isfinite(level)) continue;
    // The meter is 0 to 100 times 1.1 high; a level outside that stays on the meter.
    mask.set_height(std::clamp(level, 0.0, 100.0) * 1.1);
  }
}

void Channels::remote_msg(const platform::AmfArgs& args) {
  if (args.size() < 3 || !args[0].is_string() || !args[1].is_string() || !args[2].is_string())
    return;
  const Viewpoint me = viewpoint(ctx_);
  const std::string& addressee = args[0].text();
  const std::string& sender = args[2].text();
  // The message must be addressed to this user, and both ends must be on the current channel.
  if (!me.own(addressee) || !me.on_my_channel(addressee) || !me.on_my_channel(sender)) return;
  const auto text = decode_uri_component(args[1].text());
  if (!text) return;  // a text that does not decode is dropped, not guessed at
  commands_.remote_resive_msg(*text);
}

// A position carries no addressee, so it is taken from anyone on the channel except this user,
// whose own send is dropped.
void Channels::remote_gps(const platform::AmfArgs& args) {
  if (args.size() < 2 || !args[0].is_string() || !args[1].is_string()) return;
  const Viewpoint me = viewpoint(ctx_);
  const std::string& sender = args[1].text();
  if (me.own(sender) || !me.on_my_channel(sender)) return;
  const auto text = decode_uri_component(args[0].text());
  if (!text) return;
  auto& s = ctx_.screen;
  if (*text == "gps_cls") {
    s.set_state(el::remote_gps_msg.off);
    map_.gpsView_visible_false();
  } else if (*text == "gps_disabled") {
    s.set_state(el::remote_gps_msg.disabled);
  } else {
    show_position(*text);
  }
}

void Channels::show_position(const std::string& text) {
  const auto fields = split_fields(text, ',');
  // The two coordinates go into the map address unescaped: only plain decimals get there.
  if (fields.size() < 2 || !is_plain_decimal(fields[0]) || !is_plain_decimal(fields[1])) return;
  auto& st = ctx_.state;
  // Kept even while the map is closed. Further fields are dropped, so "35.1,139.2,7" is stored as
  // "35.1,139.2".
  own_.gps_value_string = std::string(fields[0]) + "," + std::string(fields[1]);
  ctx_.screen.set_state(el::remote_gps_msg.on);
  if (st.gps_view_flag) map_.load_map();
}

void Channels::myRemoteSO3_setProperty() {
  auto& st = ctx_.state;
  // Stopping first makes this a single write per timer start, even when the checks below then send
  // nothing.
  if (st.myRemoteSO3_setPropertyID) st.myRemoteSO3_setPropertyID->stop();
  if (channel_code(ctx_) == "NO" || !st.myRemoteSO3) return;
  const bool locked = ctx_.screen[el::maskmat_mc].visible();
  // Key and value are what syncHandler3 takes apart at the other end: its search for "_EMBT3"
  // needs the underscore before the glasses code.
  st.myRemoteSO3->set_property(
      party_tag(ctx_) + ";" + own_stream_name(ctx_),
      st.Capabilities_os + "_" + glasses_code(ctx_) + (locked ? "_LOCK" : "_UNLOCK"));
}

void Channels::remote_type_change() {
  const std::string code = channel_code(ctx_);
  auto& caption = ctx_.screen[el::remote_ch_txt];
  caption.set_text(code != "NO" ? "[CH " + code + "]" : "");
  caption.set_format(ctx_.state.tf4);
}

// Index 1 means automatic; any other index, no selection included, turns it off.
void Channels::broadcastautomode_mc_change() {
  publisher_.set_auto_mode(
      ctx_.screen[el::mail_and_copy_window.broadcastautomode_mc].selected_index() == 1);
}

}  // namespace vexa
