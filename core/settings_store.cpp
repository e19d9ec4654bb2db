#include "core/settings_store.hpp"

#include <fmt/format.h>

#include "core/context.hpp"
#include "platform/credential_store.hpp"
#include "ui/element_names.hpp"

namespace vexa {

namespace {
// The credential entry: the password key scoped to the record's name.
std::string credential_key(const Context& ctx) {
  return ctx.state.conectiontoken_param_setup6 + "/" + std::string(SettingsStore::password_key);
}
}  // namespace

std::string SettingsStore::failure_message(std::string_view status) {
  return fmt::format("エラーが発生しました.記憶域設定をご確認ください.({})", status);
}

void SettingsStore::open() {
  if (opened_) return;
  opened_ = true;
  if (!ctx_.svc.credentials) {
    // With no credential store there is no answer to wait for, so the password counts as absent at
    // once.
    ready_ = true;
    return;
  }
  ctx_.svc.credentials->read(
      credential_key(ctx_), [this](std::optional<std::string> password, std::string error) {
        // A write made while the read was on its way is newer than what the store held.
        if (!password_dirty_ && error.empty() && password && !password->empty())
          password_ = std::move(password);
        ready_ = true;
        // Moved out before the calls, so a callback that calls when_ready() cannot change the list
        // being walked; ready_ is already true, so its request runs at once.
        auto waiting = std::move(waiting_);
        waiting_.clear();
        for (auto& then : waiting) then();
      });
}

void SettingsStore::when_ready(std::function<void()> then) {
  if (!then) return;
  // Before open() no read is under way that would drain the queue, so the callback runs
  // immediately.
  if (ready_ || !opened_) {
    then();
  } else {
    waiting_.push_back(std::move(then));
  }
}

std::optional<platform::StoredValue> SettingsStore::get(std::string_view key) const {
  if (key == password_key) {
    if (!password_) return std::nullopt;
    return platform::StoredValue(*password_);
  }
  if (!ctx_.svc.record) return std::nullopt;
  return ctx_.svc.record->get(key);
}

std::optional<std::string> SettingsStore::get_text(std::string_view key) const {
  auto v = get(key);
  if (!v) return std::nullopt;
  if (const auto* s = std::get_if<std::string>(&*v)) return *s;
  return std::nullopt;
}

std::optional<double> SettingsStore::get_number(std::string_view key) const {
  auto v = get(key);
  if (!v) return std::nullopt;
  if (const auto* d = std::get_if<double>(&*v)) return *d;
  return std::nullopt;
}

void SettingsStore::set(std::string_view key, std::string_view text) {
  if (key == password_key) {
    password_ = std::string(text);
    password_dirty_ = true;
    return;
  }
  if (ctx_.svc.record) ctx_.svc.record->set(key, std::string(text));
  unflushed_ = true;
}

void SettingsStore::set(std::string_view key, double number) {
  if (key == password_key) {
    // Only texts are passwords; a number is kept as its text, never written to the record.
    set(key, std::string_view(fmt::format("{}", number)));
    return;
  }
  if (ctx_.svc.record) ctx_.svc.record->set(key, number);
  unflushed_ = true;
}

void SettingsStore::show_failure(std::string_view status) {
  // The store's messages keep the status line's current format.
  ctx_.screen[el::prompt].set_text(failure_message(status));
}

platform::FlushResult SettingsStore::flush_quietly() {
  platform::FlushResult r{false, "no settings store"};
  if (ctx_.svc.record) r = ctx_.svc.record->flush();
  if (!r.ok) return r;
  unflushed_ = false;
  own_.res = r.status;
  commit_password();
  return r;
}

platform::FlushResult SettingsStore::flush() {
  auto r = flush_quietly();
  if (!r.ok) show_failure(r.status);
  return r;
}

void SettingsStore::commit_password() {
  if (!password_dirty_) return;
  password_dirty_ = false;
  auto* credentials = ctx_.svc.credentials;
  if (!credentials) {
    password_dirty_ = true;
    show_failure("no credential store");
    return;
  }
  auto done = [this, written = *password_](bool ok, std::string error) {
    --credential_ops_;
    if (ok) {
      told_unsaved_.reset();
      return;
    }
    password_dirty_ = true;  // the next flush tries again
    if (told_unsaved_ == written) return;
    told_unsaved_ = written;
    show_failure(error.empty() ? "credential store" : error);
  };
  ++credential_ops_;
  // An emptied password leaves no entry behind.
  if (password_->empty()) {
    credentials->remove(credential_key(ctx_), done);
  } else {
    credentials->write(credential_key(ctx_), *password_, done);
  }
}

}  // namespace vexa
