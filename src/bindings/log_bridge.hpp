// The bridge from the logging facade to Python's logging module.
#pragma once

namespace selvarin::bindings {

// Binds the logging facade to Python's `logging`, with the facade's threshold at debug so that
// trace records never reach Python. Records of the target "a::b::c" go to the logger "a.b.c";
// each logger and its enabled levels are looked up once and cached, and the facade's target
// filter answers from that cache. Raises the fault exception (throws PythonError) when a bridge
// is already installed or `logging` cannot be imported.
void install_log_bridge();

// The fork handlers of the cached loggers' lock.
void lock_loggers_for_fork();
void unlock_loggers_after_fork();
void restart_loggers_in_child();

}  // namespace selvarin::bindings
