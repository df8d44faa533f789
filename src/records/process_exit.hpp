#pragma once

namespace torvex {

/// Thrown to end the process with `status` once everything that must be printed has been printed.
/// The process entry catches it, closes every unit and exits; tests catch it to check a failure
/// in-process. Nothing is written after it is thrown.
struct ProcessExit {
  int status;
};

}  // namespace torvex
