#pragma once

#include <gtest/gtest.h>

#include "records/process_exit.hpp"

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
