#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>

#include "integrals/potential/pair_loop.hpp"
#include "potential_fixture.hpp"

// Random block pairs of every type up to f, at contraction depths 1 and 3, over grid-like
// clusters of points near the pair, a few bohr off and far away, in mode 2, so that the runs take
// the table, its large-T scaling and the far form. The reference is the textbook recursion fed
// with the Boys values the kernels take for each primitive pair and point: the far form
// F_m(T) = (2m-1)!! / (2T)^m sqrt(pi/T) / 2 in a far run, the table elsewhere. The two then differ
// by rounding alone, which the tolerance (1e-13 of the largest integral of the block pair at the
// point) leaves room for: a handful of terms of the recursion, each within a few ulp.
namespace torvex::test {
namespace {

using RunKinds = std::vector<std::vector<RunKind>>;  // (primitive pair, point) of the last list

struct Shape {
  int l;
  bool sp;
};
constexpr Shape shapes[] = {{0, false}, {1, false}, {0, true}, {2, false}, {3, false}};

OwnedBlock random_block(Shape shape, int depth, std::mt19937& rng) {
  std::uniform_real_distribution<double> exponent(0.0, 1.0), coefficient(0.2, 1.0);
  std::vector<double> e, c, cp;
  // Tight to diffuse, the most diffuse last as in the package; every primitive pair survives.
  for (int k = 0; k < depth; ++k) e.push_back(0.12 * std::pow(9.0, depth - 1 - k) * (1.0 + exponent(rng)));
  for (int k = 0; k < depth; ++k) c.push_back(coefficient(rng));
  if (shape.sp)
    for (int k = 0; k < depth; ++k) cp.push_back(coefficient(rng));
  return make_block(shape.sp ? 0 : shape.l, e, c, cp);
}

// 16 clusters of 8 points, the last of 5 (so that the kernels' point loops end on a partial
// stretch), each cluster within 0.4 bohr of its centre: four at the pair, six 4 to 9 bohr off,
// six 16 to 30 bohr off; or, `distant`, all 12 to 27 bohr off, so that the tighter pairs are far
// from the whole batch. (An f pair's integrals there fall off with high
// powers of the distance, and the recursion, the textbook one too, loses digits to cancellation:
// (f|f) of depth 3 differs by 3.5e-13 there; the distant batch takes block pairs up to a total
// l of 4.)
std::vector<std::array<double, 3>> clustered_points(const std::array<double, 3>& middle, std::mt19937& rng,
                                                    bool distant = false) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<std::array<double, 3>> p;
  for (int g = 0; g < 16; ++g) {
    const double distance = distant ? 12.0 + g : g < 4 ? 0.8 : g < 10 ? 4.0 + (g - 4) : 16.0 + 2.4 * (g - 10);
    std::array<double, 3> direction{u(rng), u(rng), u(rng)};
    const double norm = std::hypot(direction[0], direction[1], direction[2]);
    for (int k = 0; k < 8; ++k) {
      std::array<double, 3> x;
      for (int d = 0; d < 3; ++d) x[d] = middle[d] + distance * direction[d] / norm + 0.4 * u(rng);
      p.push_back(x);
    }
  }
  p.resize(p.size() - 3);
  return p;
}

double far_form(int m, double T) {
  double f = std::sqrt(M_PI / T) / 2.0;
  for (int k = 1; k <= m; ++k) f *= (2 * k - 1) / (2.0 * T);
  return f;
}

// The kind of run that primitive pair (p, P) met at point i in the list that the loop left in
// the scratch, none when the list screened it out.
std::optional<RunKind> run_kind(const PairLoopScratch& s, double p, const std::array<double, 3>& P, int i) {
  for (int k = 0; k < s.pairs.count; ++k) {
    if (s.pairs.p[k] != p || s.pairs.centre[0][k] != P[0] || s.pairs.centre[1][k] != P[1] ||
        s.pairs.centre[2][k] != P[2])
      continue;
    int r = 0;
    while (s.runs.ends[k][r] <= i) ++r;
    return s.runs.kinds[k][r];
  }
  return std::nullopt;
}

// The reference of component (ci, cj) at point C, each primitive pair with the Boys values that
// `kind` names for it.
template <class Kind>
double reference_value(const PotentialRig& rig, const OwnedBlock& a, int ci, const std::array<double, 3>& A,
                       const OwnedBlock& b, int cj, const std::array<double, 3>& B,
                       const std::array<double, 3>& C, Kind&& kind) {
  const auto& components = rig.sizes->tables.components;
  double sum = 0.0;
  for (std::size_t ka = 0; ka < a.exponents.size(); ++ka)
    for (std::size_t kb = 0; kb < b.exponents.size(); ++kb) {
      const double x = a.exponents[ka], y = b.exponents[kb], p = x + y;
      std::array<double, 3> P;
      for (int d = 0; d < 3; ++d) P[d] = (x * A[d] + y * B[d]) / p;
      const std::optional<RunKind> k = kind(p, P);
      if (!k) continue;
      const reference::BoysFunction boys = [&](int m, double T) {
        return *k == RunKind::far ? far_form(m, T) : rig.table(m, T);
      };
      // One primitive pair: the reference over blocks of one primitive each.
      OwnedBlock pa = a, pb = b;
      pa.exponents = {x};
      pa.coefficients = {a.coefficients[ka]};
      pa.p_coefficients = a.sp ? std::vector{a.p_coefficients[ka]} : std::vector<double>{};
      pb.exponents = {y};
      pb.coefficients = {b.coefficients[kb]};
      pb.p_coefficients = b.sp ? std::vector{b.p_coefficients[kb]} : std::vector<double>{};
      sum += reference_integral(pa, ci, A, pb, cj, B, C, components, boys);
    }
  return sum;
}

// The worst error of the block pair in column `column` over the points, relative to the largest
// reference value of the pair at each point.
template <class Kind>
double worst_relative_error(const PotentialRig& rig, const std::vector<std::array<double, 3>>& points,
                            const TestAtom& i, int bi, const TestAtom& j, int bj, Kind&& kind) {
  const int col = rig.scratch->columns(bi, bj);
  EXPECT_NE(col, BlockPairColumns::not_computed);
  if (col == BlockPairColumns::not_computed) return 1.0;
  const OwnedBlock& a = i.owned[bi];
  const OwnedBlock& b = j.owned[bj];
  const int ti = i.blocks[bi].type, tj = j.blocks[bj].type;
  double worst = 0.0;
  for (std::size_t p = 0; p < points.size(); ++p) {
    const auto kind_here = [&](double e, const std::array<double, 3>& P) {
      return kind(e, P, static_cast<int>(p));
    };
    std::vector<double> expected(static_cast<std::size_t>(ti * tj));
    double largest = 0.0;
    for (int cj = 0; cj < tj; ++cj)
      for (int ci = 0; ci < ti; ++ci) {
        const double e = reference_value(rig, a, ci, i.centre, b, cj, j.centre, points[p], kind_here);
        expected[static_cast<std::size_t>(ci + ti * cj)] = e;
        largest = std::max(largest, std::abs(e));
      }
    for (int c = 0; c < ti * tj; ++c) {
      const double value = rig.ints[static_cast<std::size_t>(batch_points * (col + c)) + p];
      worst = std::max(worst, std::abs(value - expected[static_cast<std::size_t>(c)]) / largest);
    }
  }
  return worst;
}

// Whether every run of the list in the scratch holds only points its Boys form is good for:
// T = p |P - C|^2 beyond the far cut in a far run, T >= 1 in a scaled one; and whether the runs
// of every pair end at the last point.
bool runs_are_sound(const PairLoopScratch& s, const std::vector<std::array<double, 3>>& points,
                    double far_cut) {
  for (int k = 0; k < s.pairs.count; ++k) {
    int start = 0;
    for (int r = 0; r < s.runs.count[k]; ++r) {
      const int end = s.runs.ends[k][r];
      for (int i = start; i < end; ++i) {
        double r2 = 0.0;
        for (int d = 0; d < 3; ++d)
          r2 += std::pow(s.pairs.centre[d][k] - points[static_cast<std::size_t>(i)][d], 2);
        const double T = s.pairs.p[k] * r2;
        if (s.runs.kinds[k][r] == RunKind::far && !(T > far_cut)) return false;
        if (s.runs.kinds[k][r] == RunKind::scaled && !(T >= 1.0)) return false;
      }
      start = end;
    }
    if (start != static_cast<int>(points.size())) return false;
  }
  return true;
}

class RandomPairs : public ::testing::TestWithParam<int> {};

// Two centres: one block on each atom, so that the list and runs in the scratch are the pair's.
TEST_P(RandomPairs, TwoCentresAgreeWithTheReferenceToRounding) {
  const int depth = GetParam();
  std::mt19937 rng(101 + depth);
  std::uniform_real_distribution<double> u(-1.5, 1.5);
  std::array<int, 3> kinds{};
  int far_everywhere = 0;
  for (const bool distant : {false, true})
    for (const Shape first : shapes)
      for (const Shape second : shapes) {
        if (distant && first.l + second.l > 4) continue;
        TestAtom a = make_atom(0, {u(rng), u(rng), u(rng)}, {random_block(first, depth, rng)});
        TestAtom b = make_atom(1, {u(rng), u(rng), u(rng)}, {random_block(second, depth, rng)});
        PotentialRig rig({&a, &b});
        std::array<double, 3> middle;
        for (int d = 0; d < 3; ++d) middle[d] = 0.5 * (a.centre[d] + b.centre[d]);
        const auto points = clustered_points(middle, rng, distant);
        const PointBatch batch = make_batch(points, 8);
        rig.distances = batch_distances(batch, std::vector<Point>{a.centre, b.centre});
        double r2 = 0.0;
        for (int d = 0; d < 3; ++d) r2 += std::pow(a.centre[d] - b.centre[d], 2);
        NAIMF(a.shells(), b.shells(), r2, rig.call(batch, 2));
        for (int k = 0; k < rig.scratch->pairs.count; ++k) {
          for (int r = 0; r < rig.scratch->runs.count[k]; ++r)
            ++kinds[static_cast<std::size_t>(rig.scratch->runs.kinds[k][r])];
          far_everywhere += rig.scratch->runs.count[k] == 1 && rig.scratch->runs.kinds[k][0] == RunKind::far;
        }
        EXPECT_TRUE(runs_are_sound(*rig.scratch, points, rig.settings.boys.far_cut));
        const auto kind = [&](double p, const std::array<double, 3>& P, int i) {
          return run_kind(*rig.scratch, p, P, i);
        };
        EXPECT_LT(worst_relative_error(rig, points, a, 0, b, 0, kind), 1e-13)
            << a.blocks[0].type << " with " << b.blocks[0].type;
      }
  EXPECT_GT(kinds[0], 0);
  EXPECT_GT(kinds[1], 0);
  EXPECT_GT(kinds[2], 0);
  EXPECT_GT(far_everywhere, 0);
}

// One centre: every block pair bj <= bi of an atom with all five shapes, over points around it
// and over a distant batch (there without the f block, as at two centres). There the runs follow
// T = p d^2, d the distance of the point group's nearest point to the atom.
TEST_P(RandomPairs, OneCentreAgreesWithTheReferenceToRounding) {
  const int depth = GetParam();
  std::mt19937 rng(203 + depth);
  for (const bool distant : {false, true}) {
    std::vector<OwnedBlock> blocks;
    for (const Shape s : shapes)
      if (!distant || s.l < 3) blocks.push_back(random_block(s, depth, rng));
    TestAtom a = make_atom(0, {0.3, -0.7, 0.4}, blocks);
    PotentialRig rig({&a});
    const auto points = clustered_points(a.centre, rng, distant);
    const PointBatch batch = make_batch(points, 8);
    rig.distances = batch_distances(batch, std::vector<Point>{a.centre});
    NAIAT(a.shells(), rig.call(batch, 2));
    const double far_cut = rig.settings.boys.far_cut;
    const auto kind = [&](double p, const std::array<double, 3>&, int i) -> std::optional<RunKind> {
      const double t = p * rig.distances.distance2[static_cast<std::size_t>(i / 8)];
      return t < 1.0 ? RunKind::general : t > far_cut ? RunKind::far : RunKind::scaled;
    };
    for (int bi = 0; bi < static_cast<int>(a.blocks.size()); ++bi)
      for (int bj = 0; bj <= bi; ++bj)
        EXPECT_LT(worst_relative_error(rig, points, a, bi, a, bj, kind), 1e-13)
            << a.blocks[bi].type << " with " << a.blocks[bj].type << (distant ? ", distant" : "");
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, RandomPairs, ::testing::Values(1, 3));

}  // namespace
}  // namespace torvex::test
