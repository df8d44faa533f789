#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace torvex::testing {

using Force = std::array<double, 3>;  // kT per angstrom

/// A gradient run's zwq.log as the solver writes it: the reaction-field block, the point-charge
/// block and, when `cavity` is given, the cavity block; one force record per listed atom.
inline std::string zwq_gradient_log(double poisson, const std::vector<Force>& field,
                                    const std::vector<Force>& charges,
                                    const std::vector<Force>* cavity = nullptr, double cavity_energy = 0.0) {
  auto energy = [](char mark, double e) {
    char line[64];
    std::snprintf(line, sizeof line, "%c%11.5f  kT\n", mark, e);
    return std::string(line);
  };
  auto records = [](const std::vector<Force>& f) {
    std::string text;
    for (std::size_t i = 0; i < f.size(); ++i) {
      char line[128];
      std::snprintf(line, sizeof line, "%4zu %.10f %.10f %.10f\n", i + 1, f[i][0], f[i][1], f[i][2]);
      text += line;
    }
    return text;
  };
  std::string log = "PB reaction field\n----\n" + energy('p', poisson) +
                    "----\ndedq reaction field forces\n" + "atom fx fy fz\n" + records(field) +
                    "\n----\npoint-charge forces\n" + records(charges) + "\n\n----\n\n";
  if (cavity != nullptr)
    log += "Hydrophobic cavity\n" + energy('h', cavity_energy) + "----\ndedq cavity forces\natom fx fy fz\n" +
           records(*cavity);
  return log;
}

}  // namespace torvex::testing
