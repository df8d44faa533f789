#include "programs/onee/onee.hpp"

namespace torvex {

void ONEE(JobState& job) {
  (void)job;
}

}  // namespace torvex
