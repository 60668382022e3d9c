// The user timer-tick interrupt (vector 0x1C): who is called on every tick of
// timer channel 0, and how a handler chains to the one it replaced.
#pragma once

namespace nuv {

// A handler is a plain function with a context pointer; a null entry is the
// empty vector slot.
struct tick_handler {
  void (*entry)(void* context) = nullptr;
  void* context = nullptr;

  explicit operator bool() const { return entry != nullptr; }
  // Calls the handler as the interrupt would.
  void operator()() const {
    if (entry != nullptr) entry(context);
  }
  friend bool operator==(const tick_handler&, const tick_handler&) = default;
};

class tick_vector {
 public:
  virtual tick_handler current_handler() = 0;
  virtual void set_handler(tick_handler handler) = 0;

 protected:
  ~tick_vector() = default;
};

// The vector as the machine has it at start-up: its handler does nothing.
class idle_tick_vector final : public tick_vector {
 public:
  tick_handler current_handler() override { return handler_; }
  void set_handler(tick_handler handler) override { handler_ = handler; }

 private:
  static void idle(void*) {}
  tick_handler handler_{&idle_tick_vector::idle, nullptr};
};

}  // namespace nuv
