// A minimal fiber for tests and fuzzers: a body that runs on a stack of its
// own, on the thread that resumes it, until it yields back or ends. Built on
// POSIX ucontext, with the switches announced to AddressSanitizer so that it
// follows the stacks; where ucontext is missing, QORM_TEST_HAS_FIBERS is 0.
#ifndef QORMCOMMON_TEST_SUPPORT_FIBER_H_
#define QORMCOMMON_TEST_SUPPORT_FIBER_H_

#if defined(__unix__) || defined(__APPLE__)
#define QORM_TEST_HAS_FIBERS 1
#else
#define QORM_TEST_HAS_FIBERS 0
#endif

#if QORM_TEST_HAS_FIBERS

#include <ucontext.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QORM_TEST_FIBER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(QORM_TEST_FIBER_ASAN)
#define QORM_TEST_FIBER_ASAN 1
#endif
#if defined(QORM_TEST_FIBER_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
// Valgrind, when its headers are there, is told of the stacks too.
#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define QORM_TEST_FIBER_VALGRIND 1
#endif
#endif

namespace qormtest {

class Fiber {
 public:
  explicit Fiber(std::function<void()> body, std::size_t stackSize = 256 * 1024)
      : _body(std::move(body)),
        _stack(new unsigned char[stackSize]),
        _stackSize(stackSize) {
    getcontext(_context.get());
    _context->uc_stack.ss_sp = _stack.get();
    _context->uc_stack.ss_size = _stackSize;
    _context->uc_link = _caller.get();
    makecontext(_context.get(), &Fiber::Entry, 0);
#if defined(QORM_TEST_FIBER_VALGRIND)
    _valgrindStack =
        VALGRIND_STACK_REGISTER(_stack.get(), _stack.get() + _stackSize);
#endif
  }

  ~Fiber() {
#if defined(QORM_TEST_FIBER_VALGRIND)
    VALGRIND_STACK_DEREGISTER(_valgrindStack);
#endif
  }

  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;

  // Runs the body until it yields or ends. True while it has not ended.
  bool Resume() {
    if (_finished) return false;
    Fiber* const outer = _current;
    _current = this;
    if (!_started) {
      _started = true;
      _starting = this;
    }
    void* fakeStack = nullptr;
    StartSwitch(&fakeStack, _stack.get(), _stackSize);
    swapcontext(_caller.get(), _context.get());
    FinishSwitch(fakeStack, nullptr, nullptr);
    _current = outer;
    return !_finished;
  }

  // From inside a body: back to the Resume that runs it.
  static void Yield() {
    Fiber* const self = _current;
    StartSwitch(&self->_fakeStack, self->_callerStack, self->_callerStackSize);
    swapcontext(self->_context.get(), self->_caller.get());
    FinishSwitch(self->_fakeStack, &self->_callerStack,
                 &self->_callerStackSize);
  }

  bool Finished() const { return _finished; }

  // Once the body has ended: overwrites its whole stack, so that anything
  // still pointing into it reads `byte`s.
  void FillStack(unsigned char byte) {
    if (!_finished) return;
#if defined(QORM_TEST_FIBER_ASAN)
    __asan_unpoison_memory_region(_stack.get(), _stackSize);
#endif
#if defined(QORM_TEST_FIBER_VALGRIND)
    (void)VALGRIND_MAKE_MEM_UNDEFINED(_stack.get(), _stackSize);
#endif
    std::memset(_stack.get(), byte, _stackSize);
  }

 private:
  static void Entry() {
    Fiber* const self = _starting;
    FinishSwitch(nullptr, &self->_callerStack, &self->_callerStackSize);
    self->_body();
    self->_finished = true;
    // The fiber's stack is done with: its fake frames may go.
    StartSwitch(nullptr, self->_callerStack, self->_callerStackSize);
  }  // returns to uc_link, the caller of the last Resume

  static void StartSwitch(void** fakeStack, const void* bottom,
                          std::size_t size) {
#if defined(QORM_TEST_FIBER_ASAN)
    __sanitizer_start_switch_fiber(fakeStack, bottom, size);
#else
    (void)fakeStack;
    (void)bottom;
    (void)size;
#endif
  }

  static void FinishSwitch(void* fakeStack, const void** bottom,
                           std::size_t* size) {
#if defined(QORM_TEST_FIBER_ASAN)
    __sanitizer_finish_switch_fiber(fakeStack, bottom, size);
#else
    (void)fakeStack;
    (void)bottom;
    (void)size;
#endif
  }

  std::function<void()> _body;
  std::unique_ptr<unsigned char[]> _stack;
  std::size_t _stackSize;
  // On the heap: some ABIs' ucontext_t (riscv64's) ends in a zero-size
  // array, which ISO C++ allows in no member of a class.
  std::unique_ptr<ucontext_t> _context{new ucontext_t()};
  std::unique_ptr<ucontext_t> _caller{new ucontext_t()};
  bool _started = false;
  bool _finished = false;
  void* _fakeStack = nullptr;
  const void* _callerStack = nullptr;
  std::size_t _callerStackSize = 0;
#if defined(QORM_TEST_FIBER_VALGRIND)
  unsigned _valgrindStack = 0;
#endif

  static inline thread_local Fiber* _current = nullptr;
  static inline thread_local Fiber* _starting = nullptr;
};

}  // namespace qormtest

#endif  // QORM_TEST_HAS_FIBERS

#endif  // QORMCOMMON_TEST_SUPPORT_FIBER_H_
