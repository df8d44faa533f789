#pragma once

// A job's molecule as the analytic integrals see it, and the one permutation between the job's
// component order and the integrals' within each d and f shell (s, p, sp and g shells keep theirs).

#include <array>
#include <functional>
#include <span>
#include <vector>

#include "basis/block.hpp"
#include "numerics/boys.hpp"
#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"
#include "symmetry/shell_rotations.hpp"
#include "two_electron/classes/one_centre_pair_classes.hpp"
#include "two_electron/setup/overlap_screening.hpp"

namespace torvex {

struct AnalyticMolecule;
struct CoulombExchange;

/// Per function of the integrals' order (0-based): the job's function that holds the same
/// component, shell by shell, atoms and blocks in the job's numbering.
std::vector<int> integral_order_of(std::span<const std::vector<Block>> blocks);

/// The job's atoms, blocks, kinds, centres and elements, with the permutation `order` (integral
/// position -> job function).
struct JobMolecule {
  std::vector<std::vector<Block>> blocks;
  std::vector<int> kinds, elements;
  std::vector<std::array<double, 3>> centres;
  std::vector<int> order;
  double overlap_constant = 0;

  explicit JobMolecule(const JobState& job);
  AnalyticMolecule view() const;

  std::vector<double> to_integral_order(ConstMatrixView density) const;
  CoulombExchange to_job_order(const CoulombExchange& built) const;
};

/// The Boys table of the analytic integrals, made once per process.
const BoysTable& analytic_boys_table();

/// The atom-pair symmetry of the job's skeleton matrices: on when int option 60 is 0 and the job
/// folds over two or more operations; representatives from the job's pair classes, weights the
/// pair factors of `scf`. The spans point into `storage`.
struct JobPairSymmetry {
  std::vector<std::int32_t> representative;
  std::vector<double> factor;
  AtomPairSymmetry view;
};
JobPairSymmetry job_pair_symmetry(const JobState& job, const ScfSymmetry& scf);

/// The ket-pair estimates of the pair screening file (unit 87), every atom's record read after a
/// rewind; when the unit is not open there are none and every ket pair counts as large.
class PairScreeningFile {
 public:
  explicit PairScreeningFile(const JobState& job);
  /// The estimate of KetPairScreening: 0-based atoms and basis-numbering blocks; empty without the
  /// file. The function refers to this object.
  std::function<double(int b, int block_b, int c, int block_c)> estimate() const;

 private:
  std::vector<PairOverlapRow> rows_;  // per atom
};

}  // namespace torvex
