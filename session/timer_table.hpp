#pragma once
// The 25 repeating timers, made in one place with their owner's handler and interval: the first
// thing the start-up routine does, so the platform's timer service is the one it runs on.

namespace vexa {

class App;

class Timers {
 public:
  explicit Timers(App& app) : app_(app) {}
  // Makes every timer of the state in table order, each with its handler; none runs yet.
  void make();

 private:
  App& app_;
};

}  // namespace vexa
