#include "programs/gradient/der1a.hpp"

namespace torvex {

void DER1A(JobState& job) {
  (void)job;
}

}  // namespace torvex
