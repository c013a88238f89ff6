// Releasing the interpreter lock around pure core work.
#pragma once

#include "bindings/py/object.hpp"

namespace selvarin::py {

// Releases the interpreter lock for its lifetime. While it is released the code in its scope
// must not touch any Python object, reference count or borrow flag: only core values that the
// binding converted beforehand.
class ReleaseGil {
 public:
  ReleaseGil() noexcept : state_(PyEval_SaveThread()) {}
  ~ReleaseGil() { PyEval_RestoreThread(state_); }
  ReleaseGil(const ReleaseGil&) = delete;
  ReleaseGil& operator=(const ReleaseGil&) = delete;

 private:
  PyThreadState* state_;
};

// Runs `work` with the interpreter lock released and returns its result.
template <class Work>
decltype(auto) without_gil(Work&& work) {
  ReleaseGil released;
  return work();
}

}  // namespace selvarin::py
