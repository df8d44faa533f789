#pragma once

#include <gtest/gtest.h>

#include "records/process_exit.hpp"

// Runs `call` and expects it to end the process through the fatal path (status 1).
#define EXPECT_FATAL(call)                     \
  do {                                         \
    try {                                      \
      call;                                    \
      ADD_FAILURE() << #call " returned";      \
    } catch (const ::torvex::ProcessExit& e) { \
      EXPECT_EQ(e.status, 1);                  \
    }                                          \
  } while (0)
