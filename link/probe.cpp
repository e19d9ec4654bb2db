#include "link/probe.hpp"

#include <string>

#include "core/context.hpp"
#include "core/retire.hpp"
#include "core/status_line.hpp"
#include "link/main_screen.hpp"
#include "link/media_uri.hpp"
#include "link/messages.hpp"
#include "ui/element_names.hpp"

namespace vexa {

namespace {

namespace code = platform::rtmp_code;
using TimerField = CoreState::TimerPtr CoreState::*;
using ConnectionField = LinkState::ConnectionPtr LinkState::*;
using TextField = std::string LinkState::*;

// One row of the step table. Pointers to members let the same code serve four connection slots and
// their timers. A step's index also selects its handler in start_step, so the two arrays must keep
// the same order.
struct ProbeStep {
  ConnectionField connection;
  TextField url;
  TextField url_r;
  bool tunnelled;
  int port_index;         // into rtmp_ports
  TimerField started_by;  // none for step 1
  TimerField next;        // none for step 4
  TimerField stops_on_success[2];
  bool any_description;  // only the last step takes a success with another description
};

// The rows are in starting order, which the slot names do not follow: nc_0, nc_2, nc_4, nc_1.
constexpr ProbeStep steps[] = {
    {&LinkState::nc_0,
     &LinkState::nc_0_url,
     &LinkState::nc_0_url_r,
     false,
     0,
     nullptr,
     &CoreState::portscan_ID2,
     {&CoreState::portscan_ID2, nullptr},
     false},
    {&LinkState::nc_2,
     &LinkState::nc_2_url,
     &LinkState::nc_2_url_r,
     false,
     1,
     &CoreState::portscan_ID2,
     &CoreState::portscan_ID3,
     {&CoreState::portscan_ID3, &CoreState::portscan_ID5},
     false},
    {&LinkState::nc_4,
     &LinkState::nc_4_url,
     &LinkState::nc_4_url_r,
     true,
     1,
     &CoreState::portscan_ID3,
     &CoreState::portscan_ID5,
     {&CoreState::portscan_ID5, nullptr},
     false},
    {&LinkState::nc_1,
     &LinkState::nc_1_url,
     &LinkState::nc_1_url_r,
     true,
     0,
     &CoreState::portscan_ID5,
     nullptr,
     {nullptr, nullptr},
     true},
};

void stop(const State& st, TimerField field) {
  if (field && st.*field) (st.*field)->stop();
}

void start(const State& st, TimerField field) {
  if (field && st.*field) (st.*field)->start();
}

}  // namespace

void Probe::portscan() {
  auto& st = ctx_.state;
  own_.protocol = st.secure ? "rtmpe" : "rtmp";
  own_.protocol_t = st.secure ? "rtmpe" : "rtmpt";
  unverified_ = false;
  if (st.secure) {
    portscan_secure();
  } else {
    portscan0();
  }
}

void Probe::portscan_secure() {
  auto& st = ctx_.state;
  if (st.nc_s || st.nc_0) return;
  secure_found_ = false;
  own_.nc_s_url = media_uri("rtmps", st.sname, own_.rtmps_port, st.apname);
  own_.nc_s_url_r = media_uri("rtmps", st.sname, own_.rtmps_port, st.apname_recive);
  if (ctx_.svc.rtmp) own_.nc_s = ctx_.svc.rtmp->create_connection();
  if (!st.nc_s) {
    portscan0();
    return;
  }
  // Late words of an attempt given up (its own closure among them) are not heard.
  st.nc_s->on_status = [this, attempt = ++secure_attempt_](const platform::RtmpStatus& status) {
    if (attempt == secure_attempt_) ncOnStatusS(status);
  };
  st.nc_s->connect(st.nc_s_url);
}

void Probe::ncOnStatusS(const platform::RtmpStatus& status) {
  auto& st = ctx_.state;
  if (status.code == code::connect_success &&
      status.description == link_text::connection_succeeded) {
    secure_found_ = true;
    found_ = st.nc_s.get();
    show_found(st.nc_s_url, st.nc_s_url_r, "rtmps", st.rtmps_port);
    if (on_found) on_found();
    return;
  }
  // A success that is not the expected one counts as no server, or the probe would wait on it.
  const bool ends = status.code == code::connect_closed || status.code == code::connect_failed ||
                    status.code == code::connect_rejected || status.code == code::connect_success;
  if (!ends) return;
  if (secure_found_) {
    on_status(0, status, st.nc_s.get());  // a closure after the success is handled like any step's
    return;
  }
  // A TLS server answered with a certificate that fails the check: whoever it is, rtmpe would
  // carry the session to it just the same, so nothing else is tried.
  const bool untrusted = status.code == code::connect_failed &&
                         status.description == platform::rtmp_failure::untrusted_certificate;
  // A server that proved itself and refused is the server's answer.
  if (untrusted || status.code == code::connect_rejected) {
    ++secure_attempt_;
    close_all();
    if (untrusted) {
      show_prompt(ctx_, link_text::security_error);
    } else {
      show_prompt_html(ctx_, link_text::probe_refused);
    }
    return;
  }
  // No TLS server there at all (no answer, no TLS, no RTMP behind it): the documented steps
  // take over, and what they find is said to be unverified.
  ++secure_attempt_;
  unverified_ = true;
  if (st.nc_s) {
    st.nc_s->close();
    retire(ctx_, own_.nc_s);
  }
  portscan0();
}

void Probe::portscan0() { start_step(0); }
void Probe::portscan2() { start_step(1); }
void Probe::portscan3() { start_step(2); }
void Probe::portscan5() { start_step(3); }

void Probe::ncOnStatus0(const platform::RtmpStatus& status, const platform::RtmpConnection* from) {
  on_status(0, status, from);
}
void Probe::ncOnStatus2(const platform::RtmpStatus& status, const platform::RtmpConnection* from) {
  on_status(1, status, from);
}
void Probe::ncOnStatus4(const platform::RtmpStatus& status, const platform::RtmpConnection* from) {
  on_status(2, status, from);
}
void Probe::ncOnStatus1(const platform::RtmpStatus& status, const platform::RtmpConnection* from) {
  on_status(3, status, from);
}

void Probe::start_step(int index) {
  auto& st = ctx_.state;
  const ProbeStep& step = steps[index];
  auto& connection = own_.*step.connection;
  // A slot still taken: this call or tick does nothing, and a ticking timer keeps running.
  if (connection) return;
  stop(st, step.started_by);
  start(st, step.next);

  const std::string& scheme = step.tunnelled ? st.protocol_t : st.protocol;
  const int port = st.rtmp_ports[static_cast<std::size_t>(step.port_index)];
  own_.*step.url = media_uri(scheme, st.sname, port, st.apname);
  own_.*step.url_r = media_uri(scheme, st.sname, port, st.apname_recive);
  if (!ctx_.svc.rtmp) return;
  connection = ctx_.svc.rtmp->create_connection();
  if (!connection) return;
  // Every status of every connection this step made reaches the step's handler, the closure
  // of one this client closed itself included.
  using Handler = void (Probe::*)(const platform::RtmpStatus&, const platform::RtmpConnection*);
  static constexpr Handler handlers[] = {&Probe::ncOnStatus0, &Probe::ncOnStatus2,
                                         &Probe::ncOnStatus4, &Probe::ncOnStatus1};
  connection->on_status = [this, handler = handlers[index],
                           from = connection.get()](const platform::RtmpStatus& status) {
    (this->*handler)(status, from);
  };
  connection->connect(own_.*step.url);
}

void Probe::on_status(int index, const platform::RtmpStatus& status,
                      const platform::RtmpConnection* from) {
  const ProbeStep& step = steps[index];
  const bool ends = status.code == code::connect_closed || status.code == code::connect_rejected ||
                    status.code == code::connect_failed;
  // A route is found: a sibling that fails or times out later must not undo it.
  if (found_ && from != found_ && ends) {
    drop(index, from);
    return;
  }
  if (status.code == code::connect_success) {
    if (step.any_description || status.description == link_text::connection_succeeded)
      accept(index, from);
  } else if (status.code == code::connect_closed) {
    // A rejection leaves probe_refused in the status line. A closure that follows it only clears
    // up, so the reason stays readable; any other closure starts the timer and shows probe_closed.
    if (prompt_text(ctx_) == link_text::probe_refused) {
      close_all();
    } else {
      start(ctx_.state, &CoreState::network_close_text_ID);
      port_nc_close();
    }
  } else if (status.code == code::connect_rejected) {
    close_all();
    show_prompt_html(ctx_, link_text::probe_refused);
  } else if (status.code == code::connect_failed) {
    // The step timers go on: a later step may still get through.
    close_all();
    show_prompt_html(ctx_, link_text::not_found);
  }
}

void Probe::accept(int index, const platform::RtmpConnection* from) {
  auto& st = ctx_.state;
  found_ = from;
  const ProbeStep& step = steps[index];
  const std::string& scheme = step.tunnelled ? st.protocol_t : st.protocol;
  const int port = st.rtmp_ports[static_cast<std::size_t>(step.port_index)];
  show_found(own_.*step.url, own_.*step.url_r, scheme, port);
  for (TimerField field : step.stops_on_success) stop(st, field);
  if (on_found) on_found();
}

void Probe::show_found(const std::string& url, const std::string& url_r, const std::string& scheme,
                       int port) {
  ctx_.screen[el::connect_server_text].set_text(url);
  ctx_.screen[el::connect_r_server_text].set_text(url_r);
  show_prompt_html(
      ctx_, "システムは,正常です.（プロトコル:" + scheme +
                "\u3000ポート番号:" + std::to_string(port) + "）<br>接続ボタンを押してください." +
                (unverified_ && scheme != "rtmps" ? std::string(link_text::not_verified)
                                                  : std::string()));
  ctx_.screen[el::window_fast].set_visible(false);
  main_screen_.log_in();
}

void Probe::port_nc_close() {
  close_all();
  show_prompt(ctx_, link_text::probe_closed);
}

void Probe::close_probe_connections() {
  auto& st = ctx_.state;
  // The timers stop first: with the slots emptied, a later tick would find its slot free and open
  // a new connection.
  for (TimerField field :
       {&CoreState::portscan_ID2, &CoreState::portscan_ID3, &CoreState::portscan_ID5}) {
    stop(st, field);
  }
  close_all();
}

void Probe::drop(int index, const platform::RtmpConnection* from) {
  auto& connection = own_.*steps[index].connection;
  if (!connection || connection.get() != from) return;  // gone already
  connection->close();
  retire(ctx_, connection);
}

void Probe::close_all() {
  found_ = nullptr;
  if (ctx_.state.nc_s) {
    ctx_.state.nc_s->close();
    retire(ctx_, own_.nc_s);
  }
  for (const ProbeStep& step : steps) {
    auto& connection = own_.*step.connection;
    if (!connection) continue;
    connection->close();
    retire(ctx_, connection);
  }
}

}  // namespace vexa
