#pragma once

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "basis/block.hpp"
#include "integrals/ecp/ecp_tables.hpp"
#include "integrals/ecp/radial.hpp"
#include "numerics/matrix_view.hpp"

namespace torvex {

/// The ECP input of one atom as the job holds it: the local angular momentum L (-1: no ECP), the
/// core electrons, the number of terms of each block (block 0 the local part U_L, block l+1 the
/// semilocal part U_l - U_L), and all terms d r^(n-2) exp(-zeta r^2) block after block.
struct EcpAtomPotential {
  int local_l = -1;
  int core_electrons = 0;
  std::vector<int> block_terms;
  std::vector<int> powers;
  std::vector<double> exponents;
  std::vector<double> coefficients;
};

/// The potential of the current centre (SETVEFF): its terms block after block, block j holding
/// terms block_start[j] .. block_start[j + 1] - 1 (block 0 the local part, block l + 1 projector l).
struct EcpCentreTerms {
  std::vector<double> power;
  std::vector<double> coefficient;
  std::vector<double> exponent;
  std::array<int, 17> block_start{};
  int lmax = 0;  // number of semilocal projectors
  double min_exponent = 1e10, max_exponent = -1e10;

  int local_first() const { return block_start[0]; }
  int local_end() const { return block_start[1]; }
  int projector_first(int l) const { return block_start[l + 1]; }
  int projector_end(int l) const { return block_start[l + 2]; }
};

/// SETVEFF: loads the potential of one atom. More than four projectors (L > 4) or a power outside
/// 0..2 stop the run: the integrals cover neither.
EcpCentreTerms SETVEFF(const EcpAtomPotential& atom, int atom_number);

/// Functions of the largest block the ECP integrals take (an f block), and the scratch that holds
/// one block pair.
inline constexpr int ecp_max_block = 10;
using EcpBlockStorage = std::array<double, static_cast<std::size_t>(ecp_max_block) * ecp_max_block>;
inline MatrixView ecp_block_view(EcpBlockStorage& storage) {
  return MatrixView(storage.data(), ecp_max_block, ecp_max_block);
}

/// Which parts the integrals include (`ecp_part_selector`).
enum class EcpPart { local = 1, semilocal = -1, both = 0 };

/// One atom as the shell-pair code sees it: position, blocks and its largest block angular
/// momentum (`atom_max_l`: an sp block counts 1).
struct EcpAtom {
  std::array<double, 3> position{};
  std::span<const Block> blocks;
  int max_l = 0;
};

/// The primitive shells of one block or block part as gathered for a pair.
struct GatheredShells {
  std::span<const double> exponents;
  std::span<const double> coefficients;
  int l = 0;  // angular momentum of every shell
};

/// The primitive shells of a block, or of the s (p_part false) or p part of an sp block.
GatheredShells gather_shells(const Block& block, bool p_part);

/// The in-place reductions of one m-slot of projector l = 0, 1, 2, 3 (DCODRV's steps): the values
/// c(lambda, d) at [d][lambda] of a component of a shell of angular momentum `shell_l` become the
/// coefficients of the five terms r^k i_lambda_k at [k][lambda_k].
using SlotValues = std::array<std::array<double, 8>, 5>;
void DCODRS(SlotValues& u, int shell_l, double w);
void DCODRP(SlotValues& u, int shell_l, double w);
void DCODRD(SlotValues& u, int shell_l, double w);
void DCODRF(SlotValues& u, int shell_l, double w);

/// Largest angular momentum of an atom's blocks, at least 0, an sp block counting 1.
int atom_max_l(std::span<const Block> blocks);

/// The ECP integrals <a|U(C)|b> of block pairs over one centre C: the angular set-up of an atom
/// pair (FRSTSHL with the routines DCINL1, DCINL, DCNLP), the loops over primitive pairs and
/// components (ECPSHL), and the local and semilocal integrals of one component pair (CABL, CABNL,
/// CAB). Results are unnormalised component integrals times the contraction coefficients and the
/// component factors `component_norm`.
class EcpShellPairs {
 public:
  EcpShellPairs(const EcpTables& tables, const EcpCentreTerms& terms, EcpPart part,
                std::span<const double, 20> component_norm);

  void set_part(EcpPart part) { part_ = part; }
  EcpPart part() const { return part_; }
  /// When set (>= 0), the semilocal loops keep projector l only (the separable form's ECPNL).
  void keep_only_projector(int l) { only_projector_ = l; }
  /// When set, the two blocks of a pair are never taken for one block (basis against projector
  /// functions of the same atom).
  void distinct_lists(bool distinct) { distinct_lists_ = distinct; }

  /// ABCSUPER: adds block ja of atom a (rows) with block jb of atom b (columns) over centre c into
  /// V, after the atom-pair set-up of FRSTSHL. Blocks beyond f stop the run before anything is set
  /// up.
  void ABCSUPER(int ic, const EcpAtom& c, int ia, const EcpAtom& a, int ja, int ib, const EcpAtom& b, int jb,
                MatrixView V);
  /// ABCSHL: one pair of primitive lists; `part_a`/`part_b` pick the s (false) or p (true) part of an sp
  /// block.
  void ABCSHL(int ic, const EcpAtom& c, int ia, const EcpAtom& a, int ja, bool p_part_a, int ib,
              const EcpAtom& b, int jb, bool p_part_b, MatrixView V);
  /// FRSTSHL: the set-up of the pair state and the angular tables for atoms a and b (largest angular
  /// momenta la, lb) over centre c. The tables depend on the two atoms, the centre and the part
  /// alone, so a call for the pair set up last does nothing, and every block pair of an atom pair
  /// shares one set-up whatever order the blocks come in.
  void FRSTSHL(int ic, const EcpAtom& c, int ia, const EcpAtom& a, int la, int ib, const EcpAtom& b, int lb);
  /// ECPSHL: the primitive and component loops of two gathered lists; same = both from one block.
  /// Over the atom pair of the last FRSTSHL.
  void ECPSHL(const GatheredShells& a, const GatheredShells& b, bool same, MatrixView V);
  /// ECPNL: ECPSHL keeping the semilocal integral of projector l only.
  void ECPNL(const GatheredShells& a, const GatheredShells& b, bool same, MatrixView V, int l);

  int centre_pattern() const { return pattern_; }

 private:
  // The radial integrals of one primitive pair of the current atom pair. They depend on the two
  // exponents alone, so the blocks of an atom pair that share primitives (the derivative blocks one
  // l up and one l down of the same shell, say) share them. The one-Bessel vectors hold their
  // first `count` entries; the two-Bessel vectors of a projector are made for `np` powers, the most
  // the atom pair needs (a longer vector begins with the shorter one).
  struct PrimitiveRadials {
    double alpha = 0, beta = 0;
    int local_count = 0;
    std::array<double, 16> local{};
    std::array<int, 4> one_off_count{};
    std::array<std::array<double, 16>, 4> one_off{};
    std::array<int, 4> np{};
    std::array<std::array<double, 18>, 4> q{};
    std::array<double, 8> e2{};   // FJD's values (projector d)
    std::array<double, 15> e3{};  // FJF's values (projector f)
  };

  // Angular set-up (per atom pair).
  void DCINL1(int p);
  void DCINL(int slot);
  void DCNLP(int l_atom, int slot, const PowerRows& powers, std::vector<double>& W);
  std::vector<double> DCN(int na, int nb, int n) const;
  void DCODRV(int shell_l, double w, int l, const double* dcn, double* out) const;
  std::array<double, 41> DCODRM(int l, const double* A, const double* B) const;

  // FRSTSHL's set-up of each pattern: both atoms off the centre, only a, only b off it.
  void set_up_both_off();
  void set_up_a_off();
  void set_up_b_off();

  // ECPSHL's stages: the reduced angular coefficients of every primitive of both lists (pattern 4,
  // semilocal part), the state of one primitive pair, the integral of the current component pair.
  void reduce_angular(const GatheredShells& a, const GatheredShells& b);
  void start_primitive_pair(double alpha, double beta);
  double component_pair();

  // Integrals of one component pair.
  double CABL();
  std::array<double, 4> CABNL();
  double CAB();
  double local_part();
  double local_on_centre() const;
  double local_at_product_centre() const;
  double semilocal_part(int l);
  double semilocal_on_centre(int l) const;
  double semilocal_one_off(int l);
  void two_bessel_radial(int l, PrimitiveRadials& r) const;
  void one_bessel_terms(int first, int end, double kappa, double dist_term, std::array<double, 16>& r) const;
  /// sum over the terms first .. end - 1 of d GETFA(n + power, alpha + beta + zeta).
  double gaussian_moments(int first, int end, int power) const;
  /// The Bessel argument kappa and the exponent kappa |C-X| of the atom off the centre (patterns 2, 3).
  std::pair<double, double> one_off_argument() const;

  double power_factor(const PowerRows& rows, const Powers& full, const Powers& part) const;

  const EcpTables& tables_;
  const EcpCentreTerms& terms_;
  EcpPart part_;
  std::array<double, 20> norm_{};
  int only_projector_ = -1;
  bool distinct_lists_ = false;

  // What the pair state was last set up for: the atoms, the centre, their angular momenta and the
  // part; `set_up` is false until the first set-up.
  struct PairKey {
    int ic = 0, ia = 0, ib = 0, la = 0, lb = 0;
    EcpPart part = EcpPart::both;
    std::array<double, 3> C{}, A{}, B{};
    bool operator==(const PairKey&) const = default;
  };
  PairKey set_up_for_{};
  bool set_up_ = false;

  // Pair state.
  std::array<double, 3> C_{}, A_{}, B_{};
  double ab2_ = 0;
  int pattern_ = 1;
  int la_ = 0, lb_ = 0;  // atom_max_l of the two atoms
  double ca_ = 0, cb_ = 0;
  std::array<double, 3> uca_{}, ucb_{};
  double alpha_ = 0, beta_ = 0, pc_ = 0, prefactor_ = 1;
  double kappa4_ = 0, kappa_pc_ = 0;
  int n_ = 1, count_ = 1;
  int shell_la_ = 0, shell_lb_ = 0;  // angular momenta of the two current shells
  bool same_atom_ = false;
  int number_i_ = 0, number_j_ = 0;  // ECP numbers of the current components
  Powers pow_i_{}, pow_j_{};
  PowerRows powers_a_{}, powers_b_{};
  std::array<HarmonicValues, 3> harmonics_{};

  // Angular tables.
  struct LocalEntry {
    int slot, lambda, lambda_minus_mu, target;
    double coefficient;
  };
  std::vector<LocalEntry> local_entries_;
  std::array<std::array<int, 20>, 20> local_first_{}, local_end_{};
  // Per component pair and projector, the one-Bessel vector's coefficients (16 positions).
  static constexpr std::size_t one_off_per_projector = 16;
  static constexpr std::size_t one_off_per_pair = 4 * one_off_per_projector;
  std::vector<double> one_off_;  // [na][nb][one_off_per_pair], by ECP numbers
  // Per ECP number, projector, m-slot: the expansion coefficients c(lambda, d) at [d][lambda].
  static constexpr int dcn_slot = 5 * 8;
  std::vector<double> dcn_a_, dcn_b_;  // [number][l][slot][dcn_slot]
  // Per primitive, projector, ECP number, m-slot: five coefficients; sized from the block.
  static constexpr std::size_t angular_per_number = std::size_t{7} * 5;  // 7 m-slots of 5
  static constexpr std::size_t angular_per_projector = 20 * angular_per_number;
  static constexpr std::size_t angular_per_primitive = 4 * angular_per_projector;
  std::vector<double> angular_a_, angular_b_;
  const double* angular_i_ = nullptr;
  const double* angular_j_ = nullptr;

  std::vector<PrimitiveRadials> radials_;  // of the current atom pair
  std::size_t radial_ = 0;                 // the current primitive pair's
};

}  // namespace torvex
