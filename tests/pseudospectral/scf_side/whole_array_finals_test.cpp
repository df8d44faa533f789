#include "pseudospectral/scf_side/whole_array_finals.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "support/output_capture.hpp"
#include "two_electron/setup/setup_job.hpp"

namespace torvex {
namespace {

using fixture::s_shell;
using fixture::shell;

constexpr int npts = 7;

double wave(int seed, std::size_t g, std::size_t k) {
  return std::sin(0.37 * seed + 0.21 * static_cast<double>(g) + 0.9 * static_cast<double>(k)) + 0.1 * seed;
}

// Block (i, j, kind) of ncol columns, every one of its 128 rows set to wave(seed).
void fill(BlockMemory& memory, int i, int j, int kind, int ncol, int seed) {
  const MatrixView block = memory.NEWBLK(i, j, kind, ncol, block_rows, false);
  for (std::size_t k = 0; k < block.columns(); ++k)
    for (std::size_t g = 0; g < block.rows(); ++g) block(g, k) = wave(seed, g, k);
}

double value(const BlockMemory& memory, int i, int j, int kind, std::size_t g, std::size_t k) {
  return memory.find(i, j, kind, to_size(k + 1), npts)(g, k);
}

class CoulombVectorSteps : public testing::OutputTest {};

// The chain against its sums written out, with kinds left absent (made as copies) and the print
// before and after; then the far field's terms put in first.
TEST_F(CoulombVectorSteps, TheChainCombinesAndNegatesWhatIsPresent) {
  BlockMemory memory(64, 3, 2);
  std::map<int, std::vector<double>> before;
  for (int k : {41, 42, 43, 44, 46, 47, 49}) {
    fill(memory, 2, 1, k, 1, k);
    for (std::size_t g = 0; g < npts; ++g) before[k].push_back(value(memory, 2, 1, k, g, 0));
  }
  SUMCRP(memory, 2, npts, 2);
  for (std::size_t g = 0; g < npts; ++g) {
    const auto w = [&, g](int k) { return before.at(k)[g]; };
    EXPECT_NEAR(value(memory, 2, 1, 41, g, 0), -(w(41) + w(42) + w(43) + w(47)), 1e-14);
    EXPECT_NEAR(value(memory, 2, 1, 44, g, 0), -(w(44) + w(46) + w(49)), 1e-14);
    EXPECT_EQ(value(memory, 2, 1, 45, g, 0), w(46));  // made as a copy
    EXPECT_EQ(value(memory, 2, 1, 48, g, 0), w(47));
  }
  EXPECT_FALSE(memory.has(1, 1, 41));  // Hamiltonian 1 has no vectors: nothing made
  const std::string text = printed();
  std::size_t lines = 0;
  for (auto at = text.find(" sum crpt(ig,i,ih) fin"); at != std::string::npos;
       at = text.find(" sum crpt(ig,i,ih) fin", at + 1))
    ++lines;
  EXPECT_EQ(lines, 20u);

  // The far potentials: X (128, nc = 2, sets), Y (128, natom = 3, sets); set h for Hamiltonian h.
  std::vector<double> x(128 * 2 * 2), y(128 * 3 * 2);
  for (std::size_t t = 0; t < x.size(); ++t) x[t] = 0.01 * static_cast<double>(t % 97) - 0.3;
  for (std::size_t t = 0; t < y.size(); ++t) y[t] = 0.02 * static_cast<double>(t % 89) - 0.5;
  const auto at = [](const std::vector<double>& v, std::size_t g, int col, int set, int count) {
    return v[g + 128 * (to_size(col - 1) + to_size(count) * to_size(set - 1))];
  };
  for (const MultipoleSwitch far : {MultipoleSwitch{0, 1, 2, 2}, MultipoleSwitch{1, 2, 2, 1}}) {
    BlockMemory fresh(64, 3, 2);
    SUMCRPMPOL(fresh, far, 3, npts, 2, y, x, 2);
    const int nh = far.on == 1 ? 1 : 2;
    EXPECT_EQ(fresh.has(2, 1, 41), nh == 2);
    for (int h = 1; h <= nh; ++h) {
      const int set = far.on == 1 ? far.set : h;
      for (std::size_t g = 0; g < npts; ++g) {
        double whole = at(x, g, 1, set, 2) + (far.jcor > 1 ? at(x, g, 2, set, 2) : 0.0);
        for (int a = 1; a <= 3; ++a) whole += at(y, g, a, set, 3);
        EXPECT_NEAR(value(fresh, h, 1, 41, g, 0), -whole, 1e-13) << h << " " << g;
      }
      EXPECT_FALSE(fresh.has(h, 1, 44));
    }
    EXPECT_NE(printed().find(" sum bef mults crpt(ig,i,ih) "), std::string::npos);
  }

  // ADDCAT makes an absent vector from zero and adds into a present one.
  BlockMemory one(64, 3, 1);
  ADDCAT(one, 3, 2, 1, 2, 16, npts, y);
  ADDCAT(one, 3, 3, 1, 1, 16, npts, y);
  for (std::size_t g = 0; g < npts; ++g)
    EXPECT_NEAR(value(one, 1, 1, 16, g, 0), at(y, g, 2, 2, 3) + at(y, g, 3, 1, 3), 1e-15);
}

TEST_F(CoulombVectorSteps, TheSuperblockChainTakesEveryBlockAndAllRows) {
  for (const bool gvb : {false, true}) {
    const int nham = 3, nh = gvb ? 2 : 3, nb = 2;
    SuperblockAccumulators sums(nh, nb + 1);
    for (int k = 1; k <= 10; ++k)
      for (int h = 1; h <= nh; ++h)
        for (int b = 1; b <= nb + 1; ++b) {
          const std::span<double> v = sums.column(k, h, b);
          for (std::size_t g = 0; g < v.size(); ++g) v[g] = wave(k + 10 * h + 100 * b, g, 0);
        }
    const SuperblockAccumulators before = sums;
    SUMCRPBIG(sums, nb, nham, gvb, 2);
    for (int h = 1; h <= nh; ++h)
      for (int b = 1; b <= nb + 1; ++b)
        for (std::size_t g : {std::size_t{0}, std::size_t{127}}) {
          const auto w = [&](int k) { return before.column(k, h, b)[g]; };
          if (b > nb) {  // beyond the blocks asked for: untouched
            EXPECT_EQ(sums.column(1, h, b)[g], w(1));
            continue;
          }
          EXPECT_NEAR(sums.column(1, h, b)[g], -(w(1) + w(2) + w(3) + w(7) + w(8)), 1e-12);
          EXPECT_NEAR(sums.column(4, h, b)[g], -(w(4) + w(5) + w(6) + w(9) + w(10)), 1e-12);
          EXPECT_NEAR(sums.column(2, h, b)[g], w(2) + w(3), 1e-12);
          EXPECT_NEAR(sums.column(10, h, b)[g], w(9) + w(10), 1e-12);
        }
    EXPECT_FALSE(printed().empty());
  }
}

// Two atoms: an s and a p block on the first, an s on the second, each with a p derivative
// block of its s parent in the gradient case. Every block of level 1 and block set 1.
class WholeArrayFinals : public testing::OutputTest {
 protected:
  void make(bool derivative) {
    job_ = fixture::setup_job({{{0, 0, 0}, {s_shell({1.0}, {1.0}), shell(3, {0.8}, {1.0})}},
                               {{1.1, 0.2, 0.3}, {s_shell({2.0}, {1.0})}}},
                              {6, 1});
    if (derivative)
      for (int a : {1, 2}) {
        const int d = job_->shell_table.nsbl(to_size(a)) + 1;
        job_->shell_table.nsbl1(to_size(a)) = d;
        job_->shell_table.nblkf(to_size(a), to_size(d)) = 3;
        job_->shell_table.mama(to_size(a), to_size(d)) = 1;
      }
    blocks_ = std::make_unique<BuildBlocks>(*job_);
    for (int a = 1; a <= 2; ++a) {
      rows_.push_back(BLIND(*blocks_, a));
      Atom& atom = atoms_[to_size(a - 1)];
      for (int b = 1; b <= blocks_->blocks(a); ++b) {
        atom.functions.push_back(blocks_->functions(a, b));
        atom.parents.push_back(blocks_->parent(a, b));
        fill(memory_, a, b, 1, blocks_->functions(a, b), 10 * a + b);      // R
        fill(memory_, a, b, 2, blocks_->functions(a, b), 10 * a + b + 5);  // Q
      }
      const std::size_t n = atom.functions.size();
      atom.levels.assign(n, 1);
      atom.sets.assign(n, 1);
      atom.flags.assign(n, 0);
      atom.maxima.assign(n, 1.0);
      views_.push_back({a, atom.functions, atom.levels, atom.maxima, atom.maxima, atom.sets, atom.flags,
                        atom.parents, blocks_->basis_blocks(a)});
    }
    for (int k : {41, 42, 43, 47, 48}) fill(memory_, 1, 1, k, 1, k);
    length_ = to_size(rows_[0].length() + rows_[1].length());
  }
  CoulombFinalImage image() {
    return {memory_, views_, [](int, int, int, int) { return 1.0; }, 1, 0.0, 0.1, 0.5};
  }
  // The slot (b1, b2, k) of atom a's row in the whole array.
  std::size_t slot(int a, int b1, int b2, int k) const {
    return (a == 2 ? to_size(rows_[0].length()) : 0) + to_size(rows_[to_size(a - 1)].offset(b1, b2, k));
  }
  double potential(int kind, std::size_t g) const { return value(memory_, 1, 1, kind, g, 0); }
  double r(int a, int b, std::size_t g, int f) const { return value(memory_, a, b, 1, g, to_size(f)); }
  double q(int a, int b, std::size_t g, int f) const { return value(memory_, a, b, 2, g, to_size(f)); }

  // The two terms of the gradient form for row atom a and partner c, direction x.
  double partner_term(std::span<const double> values, int a, int c, int x) const {
    double sum = 0;
    for (int b = 1; b <= blocks_->basis_blocks(a); ++b)
      for (int h = 0; h < blocks_->functions(a, b); ++h)
        for (std::size_t g = 0; g < npts; ++g)
          sum += -0.5 * q(c, blocks_->blocks(c), g, x) * r(a, b, g, h) *
                 values[slot(a, b, 1, c) + to_size(h)] * potential(41, g);
    return sum;
  }
  double row_term(std::span<const double> values, int a, int c, int x) const {
    double sum = 0;
    for (int b = 1; b <= blocks_->basis_blocks(c); ++b)
      for (int t = 0; t < blocks_->functions(c, b); ++t)
        for (std::size_t g = 0; g < npts; ++g)
          sum += -0.5 * r(a, blocks_->blocks(a), g, x) * q(c, b, g, t) *
                 values[slot(a, 1, b, c) + to_size(t)] * potential(41, g);
    return sum;
  }

  struct Atom {
    std::vector<int> functions, parents, levels, sets, flags;
    std::vector<double> maxima;
  };
  std::unique_ptr<BuildBlocks> blocks_;
  BlockMemory memory_{64, 2, 1};
  std::array<Atom, 2> atoms_;
  std::vector<AtomProductBlocks> views_;
  std::vector<AtomRow> rows_;
  std::size_t length_ = 0;
};

// Element (i, j) of slot (b1, b2, k) of atom a's row against the sums written out: the pairs of
// the atom itself take, with the blocks in their own order, the one-atom potentials (jcor 4:
// 48 and 42; with the far field at jcor 1 the atom's own far column), and every pair the whole
// potential 41 from the other side's Q (jcor 4: 48 too for two atoms).
TEST_F(WholeArrayFinals, EveryAtomRowTakesItsProductsAtItsOffset) {
  make(false);
  std::vector<double> far(128 * 2 * 2);
  for (std::size_t t = 0; t < far.size(); ++t) far[t] = 0.03 * static_cast<double>(t % 53) - 0.7;
  struct Case {
    int jcor;
    int multipole;
  };
  for (const Case c : {Case{1, 0}, Case{4, 0}, Case{1, 1}}) {
    SCOPED_TRACE(c.jcor * 10 + c.multipole);
    std::vector<double> values(length_, 0.0);
    const CoulombFinalSwitches switches{c.jcor, 0, 0, 1, false, c.multipole, 2, far};
    FINALSBIG(image(), switches, npts, {values, rows_});
    EXPECT_FALSE(memory_.has(1, 1, 16));
    for (int a = 1; a <= 2; ++a)
      for (int k = 1; k <= 2; ++k)
        for (int b1 = 1; b1 <= blocks_->basis_blocks(a); ++b1)
          for (int b2 = 1; b2 <= blocks_->basis_blocks(k); ++b2)
            for (int i = 0; i < blocks_->functions(a, b1); ++i)
              for (int j = 0; j < blocks_->functions(k, b2); ++j) {
                double expected = 0;
                for (std::size_t g = 0; g < npts; ++g) {
                  double whole = potential(41, g) + (c.jcor >= 4 && k != a ? potential(48, g) : 0.0);
                  expected -= q(k, b2, g, j) * whole * r(a, b1, g, i);
                  if (k != a) continue;
                  double own = c.jcor >= 4 ? potential(48, g) + potential(42, g) : 0.0;
                  if (c.multipole == 1) own += far[g + 128 * (to_size(a - 1) + 2)];
                  expected -= q(a, b1, g, i) * own * r(a, b2, g, j);
                }
                const std::size_t at = slot(a, b1, b2, k) + to_size(i + blocks_->functions(a, b1) * j);
                EXPECT_NEAR(values[at], expected, 1e-12) << a << k << b1 << b2 << i << j;
              }
  }
}

// The gradient form at jcor 1 (the whole potential V = 41 only) against the sums written out, for
// every row atom a and partner c, d(x) the p derivative block of an s parent (columns x, y, z):
//   g(c) += -1/2 sum_g Q_d(c)(g) sum_b,h R_b,h(a)(g) W(b, 1, c)(h, 0) V(g)
//   g(a) += -1/2 sum_g R_d(a)(g) sum_b,t Q_b,t(c)(g) W(1, b, c)(0, t) V(g)
// W(b1, b2, c) the slots of a's row, b over the basis blocks.
TEST_F(WholeArrayFinals, TheGradientFormMeetsTheWeightsOfTheRows) {
  make(true);
  std::vector<double> values(length_, 0.0);
  for (std::size_t t = 0; t < values.size(); ++t) values[t] = 0.1 + 0.05 * static_cast<double>(t);
  Gradient gradient;
  const CoulombFinalSwitches switches{1, 0, 0, 1, true, 0, 1, {}};
  FINALSBIG(image(), switches, npts, {values, rows_}, &gradient, std::sqrt(3.0));
  std::array<std::array<double, 3>, 2> expected{};
  for (int a = 1; a <= 2; ++a)
    for (int c = 1; c <= 2; ++c)
      for (int x = 0; x < 3; ++x) {
        expected[to_size(c - 1)][to_size(x)] += partner_term(values, a, c, x);
        expected[to_size(a - 1)][to_size(x)] += row_term(values, a, c, x);
      }
  for (int a = 0; a < 2; ++a)
    for (int x = 0; x < 3; ++x)
      EXPECT_NEAR(gradient(a, x), expected[to_size(a)][to_size(x)], 1e-12) << a << x;

  // QJRATGDEB on the pair (Q side 2, R side 1) into the first atom's row: its two terms alone.
  Gradient one;
  PotentialChoice whole;
  whole.first_kind = 41;
  whole.first_scale = 1.0;
  const ContractionTarget weights = [&](int b1, int b2) {
    return MatrixView(values.data() + slot(1, b2, b1, 2), to_size(blocks_->functions(1, b2)),
                      to_size(blocks_->functions(2, b1)));
  };
  QJRATGDEB(memory_, views_[1], views_[0], false, 1, npts, 1, whole, 0.0, {weights, &one, std::sqrt(3.0)});
  for (int x = 0; x < 3; ++x) {
    EXPECT_NEAR(one(1, x), partner_term(values, 1, 2, x), 1e-12);
    EXPECT_NEAR(one(0, x), row_term(values, 1, 2, x), 1e-12);
  }
}

}  // namespace
}  // namespace torvex
