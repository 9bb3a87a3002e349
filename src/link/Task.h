#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace zvk {

template <typename T>
class Task;

namespace detail {

// At its end a task resumes whoever awaited it, without growing the stack.
struct FinalAwaiter {
  bool await_ready() const noexcept { return false; }
  template <typename Promise>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> done) const noexcept {
    const std::coroutine_handle<> next = done.promise().continuation;
    return next ? next : std::noop_coroutine();
  }
  void await_resume() const noexcept {}
};

struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;
  std::suspend_always initial_suspend() const noexcept { return {}; }
  FinalAwaiter final_suspend() const noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <typename T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object();
  template <typename U>
  void return_value(U&& result) {
    value.emplace(std::forward<U>(result));
  }
  T Result() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object();
  void return_void() const noexcept {}
  void Result() const {
    if (error) std::rethrow_exception(error);
  }
};

}  // namespace detail

/// A sequence of steps that may wait (for a controller's answer, for a pause) without holding a
/// thread: it starts when it is awaited or a Loop runs it, and hands its result, or its
/// exception, to whoever awaits it. Where nothing it awaits has to wait (a client that answers
/// at once), it runs to its end where it is started (see RunToEnd).
///
/// Await into a named variable or a plain expression, never inside braces: GCC 12 destroys the
/// result of a co_await inside a braced initializer twice.
template <typename T = void>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  explicit Task(Handle handle) : handle_(handle) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }

  // Awaiting a task runs it, and resumes the awaiting one when it has ended.
  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
    handle_.promise().continuation = awaiting;
    return handle_;
  }
  T await_resume() { return handle_.promise().Result(); }

  /// For whoever drives it from outside a task: starts it (it runs until its first real wait),
  /// tells whether it has ended, and gives its result (or throws what it threw).
  void Start(std::coroutine_handle<> whenDone = {}) {
    handle_.promise().continuation = whenDone;
    handle_.resume();
  }
  bool Done() const { return handle_.done(); }
  T Result() { return handle_.promise().Result(); }

 private:
  Handle handle_;
};

template <typename T>
Task<T> detail::Promise<T>::get_return_object() {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}

inline Task<void> detail::Promise<void>::get_return_object() {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

/// Runs a task that never has to wait (everything it awaits answers at once) to its end, and
/// gives its result. Throws std::logic_error when it waited after all: it needed a Loop.
template <typename T>
T RunToEnd(Task<T> task) {
  task.Start();
  if (!task.Done()) throw std::logic_error("a task waited outside a loop");
  return task.Result();
}

}  // namespace zvk
