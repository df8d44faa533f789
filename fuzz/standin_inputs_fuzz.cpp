// The stand-in's inputs: any XYZ file, point-charge file, --set option, job request or basis
// library gives a job or a one-line InputError (or the fatal path with status 1). The first byte
// picks the input; the rest is its text.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "standin/job_builder.hpp"
#include "standin/job_input.hpp"

namespace {

using namespace torvex;
using namespace torvex::standin;

constexpr const char* water_xyz = "3\nwater\nO 0.0 0.0 0.1173\nH 0.0 0.7572 -0.4692\nH 0.0 -0.7572 -0.4692\n";

void write_text(const char* name, const std::string& text) {
  fuzz::write_input(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void require_finite_geometry(const JobState& job) {
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    for (std::size_t k = 1; k <= 3; ++k)
      fuzz::require_finite(job.atom_geometry.xyz(static_cast<std::size_t>(a), k), "an atom coordinate");
  }
  for (int c = 1; c <= job.point_charges.count; ++c)
    fuzz::require_finite(job.point_charges.charge(static_cast<std::size_t>(c)), "a point charge");
}

void build(const JobRequest& request) {
  const BuiltJob job = build_job(request);
  require_finite_geometry(*job.state);
}

JobRequest job_of(std::string xyz, std::string basis, std::string library = "") {
  JobRequest request;
  request.xyz_file = std::move(xyz);
  request.basis = std::move(basis);
  request.library = std::move(library);
  return request;
}

/// The lines of a job request: basis name, symmetry, solvation, charge, then --set options.
JobRequest request_from(const std::string& text) {
  JobRequest request;
  request.xyz_file = "input.xyz";
  request.basis = "sto-3g";
  std::istringstream lines(text);
  std::string line;
  for (int k = 0; std::getline(lines, line); ++k) {
    if (k == 0) request.basis = line;
    if (k == 1) request.symmetry = line;
    if (k == 2) request.solvation = line;
    if (k == 3) request.charge = static_cast<int>(line.empty() ? 0 : line[0]) - '0';
    if (k >= 4) request.settings.push_back(parse_option_setting(line));
  }
  return request;
}

void read_input(int choice, const std::string& text) {
  switch (choice % 6) {
    case 0:
      for (const InputAtom& a : read_xyz("input.xyz"))
        for (double v : {a.x, a.y, a.z}) fuzz::require_finite(v, "an atom coordinate");
      break;
    case 1:
      for (const InputCharge& c : read_point_charges("input.xyz"))
        for (double v : {c.x, c.y, c.z, c.q}) fuzz::require_finite(v, "a point charge");
      break;
    case 2:
      fuzz::require_finite(parse_option_setting(text).value, "an option value");
      break;
    case 3:  // a whole job from this geometry
      build(job_of("input.xyz", "sto-3g"));
      break;
    case 4:  // water with these requests
      write_text("input.xyz", water_xyz);
      build(request_from(text));
      break;
    default:  // water in 6-31g** from this library
      write_text("water.xyz", water_xyz);
      build(job_of("water.xyz", "6-31g**", "input.xyz"));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  fuzz::enter_scratch_folder();
  fuzz::write_input("input.xyz", data + 1, size - 1);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  fuzz::run_reader([&] {
    try {
      read_input(data[0], text);
    } catch (const InputError&) {
    }
  });
  return 0;
}
