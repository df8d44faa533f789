#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "records/process_exit.hpp"

namespace torvex::testing {

/// Runs `failure`, which must end the process, and returns its exit status (-1 if it returned).
inline int exit_status_of(const std::function<void()>& failure) {
  try {
    failure();
  } catch (const ProcessExit& exit) {
    return exit.status;
  }
  ADD_FAILURE() << "the call returned";
  return -1;
}

}  // namespace torvex::testing

// Runs `call` and expects it to end the process through the fatal path (status 1).
#define EXPECT_FATAL(call)                               \
  do {                                                   \
    try {                                                \
      call;                                              \
      ADD_FAILURE() << #call " returned";                \
    } catch (const ::torvex::ProcessExit& fatal_exit_) { \
      EXPECT_EQ(fatal_exit_.status, 1);                  \
    }                                                    \
  } while (0)
