#pragma once
// The settings record "conectiontoken_param_setup7": one in-memory record shared by every
// reader and writer of the run, written to disk by flush(). `Passwordtext` never enters the
// record: it lives in the system's credential store, and a flush commits it there too.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/record_store.hpp"

namespace vexa {

struct Context;
struct CoreState;

class SettingsStore {
 public:
  static constexpr std::string_view password_key = "Passwordtext";

  SettingsStore(Context& ctx, CoreState& own) : ctx_(ctx), own_(own) {}

  // Starts reading the password from the credential store (it answers on a later turn).
  void open();
  // Runs `then` once the password is known (at once when it is); a failed read counts as known
  // and absent.
  void when_ready(std::function<void()> then);
  bool ready() const { return ready_; }

  // Absent when never written; a number stays a number, a text a text.
  std::optional<platform::StoredValue> get(std::string_view key) const;
  std::optional<std::string> get_text(std::string_view key) const;  // absent unless a text
  std::optional<double> get_number(std::string_view key) const;     // absent unless a number
  void set(std::string_view key, std::string_view text);
  void set(std::string_view key, const char* text) { set(key, std::string_view(text)); }
  void set(std::string_view key, double number);

  // Writes the whole record, then the password if it changed. A failure of either shows
  // failure_message() in the status line (the password's a turn later) and keeps the values in
  // memory for the next flush. Returns the record's result; `res` takes the status of a success.
  platform::FlushResult flush();
  // The same, leaving the wording of a record failure to the caller (the title picker has its
  // own); a password failure still shows the store's message.
  platform::FlushResult flush_quietly();

  // Writes since the last successful flush (the client commits them when it ends).
  bool unflushed() const { return unflushed_ || password_dirty_; }
  // The password write still in flight (the client waits for it before it ends).
  bool busy() const { return credential_ops_ > 0; }

  // "エラーが発生しました.記憶域設定をご確認ください.(" + status + ")"
  static std::string failure_message(std::string_view status);

 private:
  void show_failure(std::string_view status);
  void commit_password();

  Context& ctx_;
  CoreState& own_;
  bool opened_ = false;
  bool ready_ = false;
  std::vector<std::function<void()>> waiting_;
  std::optional<std::string> password_;
  bool password_dirty_ = false;
  bool unflushed_ = false;
  int credential_ops_ = 0;
  // The password whose failed write the status line has told of: the retries at later flushes
  // fail the same way and say nothing over what the client shows by then.
  std::optional<std::string> told_unsaved_;
};

}  // namespace vexa
