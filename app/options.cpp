/*
 * Turns the argument list into an Options value, or into the text of the first error. One static
 * table gives each option's name, value placeholder, help and the function that stores its value;
 * parse_options looks rows up in it and usage prints it, so a new row reaches both. A row checks
 * its own value alone, while rules between options are checked after the last argument, so they
 * hold in whatever order the options came. On an error the half-filled Options is dropped and the
 * result carries none.
 */
#include "app/options.hpp"

#include <charconv>
#include <exception>
#include <functional>
#include <string>

namespace vexa::app {

namespace {

// A non-null value makes parse_options take the text after '=' or else the next argument; null
// makes it refuse a value. The error text of apply is passed on unchanged, so it has to name its
// option itself.
struct OptionRow {
  const char* name;   // "--script"
  const char* value;  // placeholder of its value, or null for a flag
  const char* help;
  // Applies the value (empty for a flag); returns an error text, empty when fine.
  using Apply = std::function<std::string(Options&, const std::string&)>;
  Apply apply;
};

// A flag that turns one field on.
OptionRow::Apply sets(bool Options::*field) {
  return [field](Options& o, const std::string&) {
    o.*field = true;
    return std::string();
  };
}

// A value kept as it is given.
OptionRow::Apply stores(std::string Options::*field) {
  // An empty value passes here: --dump= leaves the field empty, the same as not giving the option.
  return [field](Options& o, const std::string& v) {
    o.*field = v;
    return std::string();
  };
}

// Built on the first call and kept until exit, so parse_options may hold a pointer to a row.
const std::vector<OptionRow>& option_table() {
  static const std::vector<OptionRow> table = {
      {"--headless", nullptr, "run without a window (the default when there is no display)",
       sets(&Options::headless)},
      {"--window", nullptr, "open the window even where $DISPLAY and $WAYLAND_DISPLAY are empty",
       sets(&Options::window)},
      {"--synthetic-devices", nullptr,
       "use the test-pattern camera, the tone microphone and the synthetic position only",
       sets(&Options::synthetic_devices)},
      {"--report-drawn", nullptr, "say on standard error when the login window is first drawn",
       sets(&Options::report_drawn)},
      {"--report-frames", nullptr,
       "say on standard error each second how many video frames the broadcast has encoded and how "
       "many messages it dropped unsent",
       sets(&Options::report_frames)},
      {"--local-record", "DIR",
       "record every broadcast into the folder DIR as well (install.json: \"local_recording\")",
       [](Options& o, const std::string& v) {
         // Empty is also the field's state without the option, so --local-record= would otherwise
         // pass unnoticed.
         if (v.empty()) return std::string("--local-record wants a folder");
         o.local_record = v;
         return std::string();
       }},
      {"--script", "FILE",
       "deliver the timed user input of FILE (lines: SECONDS EVENT ELEMENT [VALUE])",
       stores(&Options::script_path)},
      {"--commands", "FIFO",
       "read script lines from the named pipe FIFO while running; each runs SECONDS after it came",
       stores(&Options::commands_path)},
      {"--dump", "FILE",
       "write the state of every screen element to FILE as JSON at exit (and at each dump step)",
       stores(&Options::dump_path)},
      {"--record", "FILE", "keep the settings record in FILE instead of the config folder",
       stores(&Options::record_path)},
      {"--param", "KEY=VALUE", "a start parameter (sname, apname, cname, secure); may repeat",
       [](Options& o, const std::string& v) {
         // Splits at the first '=' only: sname=a=b stores a=b under sname. An empty value is kept,
         // an empty key is refused, and a repeated key overwrites the earlier value.
         auto eq = v.find('=');
         if (eq == std::string::npos || eq == 0) return std::string("--param wants KEY=VALUE");
         o.start_parameters[v.substr(0, eq)] = v.substr(eq + 1);
         return std::string();
       }},
      {"--server", "ADDRESS",
       "sign in to the web server ADDRESS instead of the saved sign-in (with --user)",
       stores(&Options::server)},
      {"--user", "NAME", "the user name of that sign-in", stores(&Options::user)},
      {"--password-stdin", nullptr,
       "read that sign-in's password from the first line of standard input",
       sets(&Options::password_stdin)},
      {"--rtmp-ports", "A,B",
       "try the media server on ports A (direct first) and B instead of 1935 and 80",
       [](Options& o, const std::string& v) {
         // A failed parse leaves the field without a value, which is what picks the error text on
         // the next line.
         o.rtmp_ports = parse_port_pair(v);
         return o.rtmp_ports ? std::string()
                             : std::string("--rtmp-ports wants two port numbers A,B");
       }},
      {"--rtmps-port", "N", "with the encrypted option, try RTMPS on port N first instead of 443",
       [](Options& o, const std::string& v) {
         o.rtmps_port = parse_port(v);
         return o.rtmps_port ? std::string() : std::string("--rtmps-port wants a port number");
       }},
      {"--connect", nullptr, "press the connect button once the server has been found",
       sets(&Options::connect)},
      {"--link", "URL", "hand the client this launch link at start-up", stores(&Options::link)},
      {"--broadcast", nullptr,
       "connect, then start a broadcast as soon as the publish button can be pressed",
       [](Options& o, const std::string&) {
         // The publish button is usable only after a connection: a broadcast asks for one.
         o.broadcast = true;
         o.connect = true;
         return std::string();
       }},
      {"--title", "S_NAME", "broadcast the title with this stream name (with --broadcast)",
       [](Options& o, const std::string& v) {
         // The later check against --broadcast tells by emptiness whether a title was given, so an
         // empty one would slip past it.
         if (v.empty()) return std::string("--title wants a stream name");
         o.title = v;
         return std::string();
       }},
      {"--for", "SECONDS",
       "stop the broadcast that long after its start and exit once stopped (with --broadcast)",
       [](Options& o, const std::string& v) {
         double seconds = 0;
         std::size_t used = 0;
         try {
           // used receives how many characters the number took: 10s parses as 10 with 2 of 3 used
           // and fails the check below.
           seconds = std::stod(v, &used);
         } catch (const std::exception&) {
           used = 0;
         }
         // After a failed stod used is 0, which differs from the size of every text but the empty
         // one, hence v.empty(). NaN fails !(seconds > 0), where seconds <= 0 would let it
         // through, and the upper limit stops infinity.
         if (used != v.size() || v.empty() || !(seconds > 0) || seconds > 31536000) {
           return std::string("--for wants a number of seconds above 0");
         }
         o.for_seconds = seconds;
         return std::string();
       }},
      {"--help", nullptr, "show this help", sets(&Options::help)},
  };
  return table;
}

}  // namespace

std::optional<int> parse_port(const std::string& text) {
  int port = 0;
  const char* end = text.data() + text.size();
  auto [next, ec] = std::from_chars(text.data(), end, port);
  // from_chars skips no leading blanks and takes no plus sign, and next has to reach the end, so
  // 80x fails. 70000 parses but is out of range; a number too large for int is caught by ec.
  if (ec != std::errc() || next != end || text.empty() || port < 1 || port > 65535)
    return std::nullopt;
  return port;
}

std::optional<std::array<int, 2>> parse_port_pair(const std::string& text) {
  const auto comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  // 1935,80 gives 1935 and 80. The second part runs to the end of the text, so 1,2,3 fails because
  // 2,3 is no port, and a missing number on either side fails as empty text.
  const auto first = parse_port(text.substr(0, comma));
  const auto second = parse_port(text.substr(comma + 1));
  if (!first || !second) return std::nullopt;
  return std::array<int, 2>{*first, *second};
}

ParseResult parse_options(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // -x and a lone -- count as positional arguments, and options that follow them are still read.
    if (arg.rfind("--", 0) != 0 || arg == "--") {
      o.arguments.push_back(arg);
      continue;
    }
    std::string name = arg, value;
    bool inline_value = false;
    // The first '=' ends the name: --param=cname=x leaves cname=x as the value for the row to
    // split again.
    if (auto eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inline_value = true;
    }
    const OptionRow* row = nullptr;
    for (const auto& s : option_table()) {
      if (name == s.name) row = &s;
    }
    if (!row) return {std::nullopt, "unknown option " + name};
    if (row->value && !inline_value) {
      if (i + 1 >= args.size()) return {std::nullopt, name + " needs " + row->value};
      // The next argument is the value whatever it looks like: --dump --help takes --help as the
      // file name. Advancing i keeps the loop from reading it again as an option.
      value = args[++i];
    } else if (!row->value && inline_value) {
      return {std::nullopt, name + " takes no value"};
    }
    // An option given twice is applied twice, so for a stored value the later one wins.
    if (auto error = row->apply(o, value); !error.empty()) return {std::nullopt, error};
  }
  if (o.headless && o.window) return {std::nullopt, "--headless and --window exclude each other"};
  // A password never travels as an argument: the typed sign-in takes all three or none.
  const int sign_in_parts = !o.server.empty() + !o.user.empty() + o.password_stdin;
  // Each part given counts 1, so a sum of 1 or 2 is an incomplete sign-in. An empty --server=
  // counts as not given.
  if (sign_in_parts != 0 && sign_in_parts != 3) {
    return {std::nullopt, "--server, --user and --password-stdin go together"};
  }
  if (!o.broadcast && (!o.title.empty() || o.for_seconds))
    return {std::nullopt, "--title and --for go with --broadcast"};
  return {o, ""};
}

std::string usage() {
  std::string text =
      "usage: vexa-encoder [OPTION]... [LAUNCH-LINK]\n"
      "Opens the window where there is a display, else runs headless. Either way what the status\n"
      "line and the error box show is printed on standard output. A launch link given while a\n"
      "client runs with its window is handed to that client.\n";
  for (const auto& s : option_table()) {
    std::string left = std::string("  ") + s.name + (s.value ? std::string(" ") + s.value : "");
    // Lines the help texts up in one column: "  --dump FILE" has 13 characters and gets 11 blanks.
    // A longer entry is not cut, and the blank added below still parts it from its help.
    if (left.size() < 24) left.resize(24, ' ');
    text += left + " " + s.help + "\n";
  }
  return text;
}

}  // namespace vexa::app
