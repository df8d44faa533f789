#include "standin/orbitals.hpp"

#include "standin/job_input.hpp"

namespace torvex::standin {

int solve_job_orbitals(const std::string& dir, bool) {
  throw InputError(dir + ": orbitals not built yet");
}

}  // namespace torvex::standin
