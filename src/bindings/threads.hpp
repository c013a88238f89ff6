// The threads of the process, the locks they take and what keeps both whole across exit and
// fork: the rules every change to them keeps, on one page.
//
// Kinds of thread that run our code
// - A binding call: a Python thread inside a method of the module. It holds the interpreter lock
//   unless the method releases it (below).
// - A release scope (py::ReleaseGil): a binding call that released the lock for core work. It
//   touches no Python object until it takes the lock back; a log record on it takes back the
//   state the scope saved (py::HoldGil).
// - A pool worker: a thread of the worker pool. The pool's worker hook marks it when the pool
//   starts it and makes its Python thread state then; it holds the lock only inside a HoldGil
//   scope, with that state. A thread of the pool's library that joins a parallel step later (the
//   library shares its threads between pools) is a worker while it runs the step, and makes its
//   state on its first record.
// - The finalising thread: once the interpreter has begun to finalise, the one thread that
//   still holds the lock or releases it. It runs pool work on its own, as a forked child does.
//
// The locks, outermost first. A thread takes them only in this order, and none is held across
// a call into CPython unless it says so.
// 1. The interpreter lock, and CPython's own locks behind it (on 3.13 its runtime lock, which
//    PyThreadState_New takes and os.fork holds across fork()). Under it: Python code, binding
//    calls, the log bridge's records.
// 2. The observation imports' lock (estimation/observation.cpp): guards the engine's sensor and
//    observation stores from an import's first load to their emptying. Under it: engine calls
//    only; no Python code, no log record. It may be waited for with the interpreter lock held.
// 3. The pool's build lock (support/pool.cpp): one build of the pool at a time, the worker hook
//    included. Under it: the arena lock, and the worker hook (Python thread states, which take
//    CPython's runtime lock). No fork handler takes it.
// 4. The pool's arena lock: held while the pool's library makes the arena and starts its
//    threads, which a fork must not split. Under it: the pool's library only.
// 5. The cached loggers' lock (bindings/log_bridge.cpp): readers for a lookup, the writer (with
//    the interpreter lock held) for an insert. Under it: nothing.
// 6. The engine's store locks (saal/engine/src/store_lock.hpp): each store's own reader-writer
//    lock around a store call. Under them: nothing.
// The lock that serialises a fit's engine calls (estimation/batch_least_squares.cpp) is taken
// by fit tasks around engine calls alone, and the interpreter's exit bookkeeping
// (bindings/py/gil.cpp) takes no lock: it counts, and waits for counts.
//
// Exit. From the atexit hook on, a thread state is made only inside a build of the pool that
// keeps finalisation from beginning. Once the interpreter finalises, no thread but the
// finalising one enters the pool's library (a daemon thread inside a call, a worker taking its
// next range stop there for good), since the exit that follows tears it down; a thread that
// CPython ends when it takes the lock back is parked instead of unwound (py::call_python).
//
// Fork. os.fork holds the interpreter lock (on 3.13 the runtime lock too) and Python's
// before-fork hooks have run; then the handlers run:
// - before the fork, in this order: the imports' lock, the pool's arena lock, the loggers' lock
//   (install_fork_handlers, below), then the engine's store locks (registered by the engine as
//   it is loaded, so before ours: handlers registered earlier run later before a fork). Each
//   waits only for holders that need nothing the forking thread holds.
// - after it, in the parent: the engine's, then ours in the reverse order.
// - after it, in the child: the engine's store locks start afresh; then ours: the loggers' lock
//   starts afresh, the pool is marked forked (its steps run on the calling thread), the
//   imports' lock is let go, the exit's counts and the fit lock start afresh. The identifiers'
//   read-ahead (support/uuid.cpp) registers its own child handler, which takes no lock.
// - The pool's library keeps locks of its own, which no handler can take: it is entered only
//   under the arena lock while a fork may split its first use (the count of the processors is
//   read as the extension is loaded), and the child of a process whose pool exists never
//   enters it.
#pragma once

namespace selvarin::bindings {

// Registers the module's fork handlers, once per process, in the order above. Called by the
// module initialiser before anything can start a thread.
void install_fork_handlers();

}  // namespace selvarin::bindings
