// Running out of memory as a C-style failure: a body that may throw
// std::bad_alloc runs, and the throw becomes errno = ENOMEM and the failure
// value the caller names, so that no exception leaves the function.
#pragma once

#include <cerrno>
#include <new>
#include <type_traits>

// What body() returns; when it throws std::bad_alloc, what on_no_memory()
// returns (as body's type), with errno set to ENOMEM after on_no_memory ran,
// so that a warning it prints cannot change it. Other exceptions pass.
template <typename OnNoMemory, typename Body>
std::invoke_result_t<Body&> or_enomem_with(OnNoMemory&& on_no_memory, Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    std::invoke_result_t<Body&> failure = on_no_memory();
    errno = ENOMEM;
    return failure;
  }
}

// The same with a fixed failure value (nullptr, std::nullopt, false, -1).
template <typename Failure, typename Body>
std::invoke_result_t<Body&> or_enomem(const Failure& failure, Body&& body) {
  return or_enomem_with([&failure]() -> std::invoke_result_t<Body&> { return failure; }, body);
}
