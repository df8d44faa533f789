// The grid Q file in both its forms: the fit sets of Q mode 0 and the Q blocks of Q mode 1, for
// water in STO-3G on the coarse grid, as the stand-in writes them for the job. Changed word by word
// or cut short, a file gives finite Q blocks on the first block of the grid, or ends the run with
// status 1.
//
// The first byte picks the form (bit 0). Bytes 1 to 4 may cut the file: when byte 1 is below 32 it
// ends at the position of bytes 2 to 4. Then each group of four bytes sets one word: three bytes
// the position, one byte the value (bit 0: an integer of the boundary values, else a real one;
// bits 1-7 which).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "program_run.hpp"
#include "pseudospectral/grid_values/image_values.hpp"
#include "records/units.hpp"
#include "standin/grid_fit_sets.hpp"
#include "standin/job_builder.hpp"
#include "state_layout.hpp"

namespace {

using namespace torvex;

constexpr int fit_unit = q_file_unit_base + 1;  // grid number 1
constexpr int q_unit = q_file_unit_base + 2;    // grid number 2

/// The job and the two files, made once.
struct Prepared {
  std::unique_ptr<JobState> job;
  standin::GridBlock block;
  std::string fit_sets, q_blocks;
};

const Prepared& prepared() {
  static const Prepared p = [] {
    Prepared made;
    std::ofstream("water.xyz") << "3\nwater\nO 0.0 0.0 0.1173\nH 0.0 0.7572 -0.4692\nH 0.0 -0.7572 -0.4692\n";
    standin::JobRequest request;
    request.xyz_file = "water.xyz";
    request.basis = "sto-3g";
    request.grid = "coarse";
    standin::BuiltJob built = standin::build_job(request);
    JobState& job = *built.state;
    const auto sets = standin::grid_fit_sets(job, built.grid);
    standin::store_fit_sets(job, fit_unit, sets);
    close_unit(fit_unit);
    // The Q file of the first block only: what the reader of the first image takes.
    const std::vector<standin::GridBlock> first(built.grid.begin(), built.grid.begin() + 1);
    standin::write_q_file(job, first, fit_unit, q_unit);
    close_all_units();
    made.fit_sets = fuzz::read_bytes("fort.31");
    made.q_blocks = fuzz::read_bytes("fort.32");
    made.block = built.grid.front();
    made.job = std::move(built.state);
    return made;
  }();
  return p;
}

std::string changed(std::string file, const std::uint8_t* data, std::size_t size) {
  if (file.size() < 16) return file;
  if (size >= 4 && data[0] < 32) file.resize((data[1] | data[2] << 8 | data[3] << 16) % file.size());
  const std::vector<std::int32_t> integers = fuzz::integer_values();
  const std::vector<double> reals = fuzz::real_values();
  for (std::size_t at = 4; at + 4 <= size && file.size() >= 16; at += 4) {
    const std::size_t position = (data[at] | data[at + 1] << 8 | data[at + 2] << 16) % (file.size() - 8);
    const std::uint8_t value = data[at + 3];
    if ((value & 1) != 0) {
      const std::int32_t v = integers[(value >> 1) % integers.size()];
      std::memcpy(file.data() + position, &v, sizeof v);
    } else {
      const double v = reals[(value >> 1) % reals.size()];
      std::memcpy(file.data() + position, &v, sizeof v);
    }
  }
  return file;
}

void read_q(const Prepared& p, bool fitted) {
  auto job = make_job_state();
  *job = *p.job;
  job->grid_types.grid_number(1) = fitted ? 1 : 2;
  job->grid_block_lists.q_mode(1) = fitted ? 0 : 1;
  const GridBasisSet basis = grid_basis_set(*job, ShellSet::basis);
  const FitContext context = fit_context(*job, basis);
  const standin::GridBlock& b = p.block;
  const auto m = to_size(b.npts);
  const GridPoints points{std::span<const double>(b.x).first(m), std::span<const double>(b.y).first(m),
                          std::span<const double>(b.z).first(m)};
  ImageValues values(basis);
  image_values(*job, basis, context, 1, points, std::span<const double>(b.w).first(m), values);
  for (int a = 0; a < job->sizes.natoms; ++a)
    for (int j = 0; j < values.Q.blocks(a); ++j) {
      if (!values.Q.has(a, j)) continue;
      const ConstMatrixView q = std::as_const(values.Q).get(a, j);
      for (std::size_t c = 0; c < q.columns(); ++c)
        for (std::size_t g = 0; g < m; ++g) fuzz::require_finite(q(g, c), "a Q element");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  fuzz::enter_scratch_folder();
  const Prepared& p = prepared();
  const bool fitted = (data[0] & 1) != 0;
  const std::string file = changed(fitted ? p.fit_sets : p.q_blocks, data + 1, size - 1);
  fuzz::write_input(fitted ? "fort.31" : "fort.32", reinterpret_cast<const std::uint8_t*>(file.data()),
                    file.size());
  fuzz::run_reader([&] { read_q(p, fitted); });
  return 0;
}
