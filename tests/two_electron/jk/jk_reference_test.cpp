/*
 * Compares J and K assembled by the consumers with a direct reference calculation over the same
 * shells and density. The block pairs listed by ATPR are combined into quartets, quartet_of
 * computes each one exactly, weights it and reorders it into the batch layout, and consume_batch
 * adds it to the arrays of an Assembly. Contributions pile up over all calls, so
 * symmetrised_result is read only after the last quartet. Both tests leave the strips empty, which
 * sends the results to the atom blocks.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/two_electron_reference.hpp"
#include "two_electron/jk/jk_consumers.hpp"
#include "two_electron/jk/jk_fixture.hpp"
#include "two_electron/pairs/atom_pairs.hpp"
#include "two_electron/pairs/pair_fixture.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {
namespace {

// J and K of the one-centre and two-centre classes from exact integrals, through the consumers:
// the builders hand over every quartet of block pairs once, each integral weighted by 1/2 for a
// block paired with itself and by 1/2 when bra and ket are the same pair; the consumers update one
// triangle; J = A + A^T. That must be the plain J_ij = sum (ij|kl) D_kl and K_ij = sum (ik|jl) D_kl.

using reference::TwoElectronShell;

// centres and kinds run in parallel, one entry for each atom. Atoms of the same kind share one
// list of blocks and block pairs.
struct Molecule {
  testing::PairBasisFixture basis;
  std::vector<reference::Point> centres;
  std::vector<int> kinds;

  // The reference shells of the split blocks, functions in the integrals' component order.
  std::vector<TwoElectronShell> shells() const { return testing::reference_shells(basis, centres); }
};

Molecule one_atom() {
  Molecule m;
  m.basis.add(0, 0, {4.0, 0.9}, {0.5, 0.6});
  m.basis.add(0, 1, {1.7, 0.4}, {0.6, 0.5});
  m.basis.add(0, 1, {1.1, 0.3}, {0.4, 0.7}, {0.55, 0.6});  // sp
  m.basis.add(0, 2, {0.8}, {1.0});
  m.basis.add(0, 3, {0.6}, {1.0});
  m.centres = {{0.3, -0.2, 0.1}};
  m.kinds = {0};
  return m;
}

// One quartet of two block pairs of atoms a (bra) and b (ket), weighted, in the batch layout.
struct WeightedQuartet {
  std::vector<double> integrals;
  std::array<std::vector<std::int32_t>, 4> first;
  // Refers to the two members above. Moving the struct keeps the vectors' storage and with it
  // these references; a copy's batch would stay on the source's vectors.
  IntegralBatch batch;
};

// The entries of s index both shells and shell_first, in the order i, j, k, l. The shells must
// have the function counts that bra_type and ket_type stand for, because the loops take their
// ranges from the types while ref is sized by the shells.
WeightedQuartet quartet_of(const std::vector<TwoElectronShell>& shells, const std::vector<int>& shell_first,
                           std::array<int, 4> s, int bra_type, int ket_type, double weight) {
  WeightedQuartet q;
  const auto ref =
      reference::quartet(shells[static_cast<std::size_t>(s[0])], shells[static_cast<std::size_t>(s[1])],
                         shells[static_cast<std::size_t>(s[2])], shells[static_cast<std::size_t>(s[3])],
                         reference::exact_boys());
  const QuartetShape shape = quartet_shape(1, bra_type, ket_type);
  const int ni = shape.sizes[0], nj = shape.sizes[1], nk = shape.sizes[2], nl = shape.sizes[3];
  q.integrals.resize(shape.integral_count());
  // The reference runs fastest over a, then b, c, d; the batch over b, then a, d, c. With sizes 6,
  // 3, 1, 1 the integral a = 1, b = 2 moves from 1 + 6 x 2 = 13 to 2 + 3 x 1 = 5.
  for (int a = 0; a < ni; ++a)
    for (int b = 0; b < nj; ++b)
      for (int c = 0; c < nk; ++c)
        for (int d = 0; d < nl; ++d)
          q.integrals[static_cast<std::size_t>(b + nj * (a + ni * (d + nl * c)))] =
              weight * ref[static_cast<std::size_t>(a + ni * (b + nj * (c + nk * d)))];
  for (std::size_t x = 0; x < 4; ++x) q.first[x] = {shell_first[static_cast<std::size_t>(s[x])]};
  q.batch.shape = shape;
  q.batch.bra_type = bra_type;
  q.batch.ket_type = ket_type;
  // Bound only now that the vector has its final size, since a later resize could move the
  // storage.
  q.batch.integrals = q.integrals;
  for (std::size_t x = 0; x < 4; ++x) q.batch.first[x] = q.first[x];
  return q;
}

// Owns the densities, results and scratch space that its context refers to, for one J and one K
// request. A copy's context would still write into the source's arrays.
struct Assembly {
  int nbf;
  std::vector<double> density, atom_density, strip_density, strip_results, atom_results, scratch_d, scratch_r;
  std::vector<std::int32_t> member, function_atom, atom_offset;
  std::vector<JkRequest> requests{{jkty_density_matrix, JkKind::coulomb, 1001, 0, 0},
                                  {jkty_density_matrix, JkKind::exchange, 1002, 0, 0}};
  NearPairFlags near;
  JkBuildContext context;

  // Atoms of `per_atom` functions; all strips empty (the one-centre pass) unless `whole_strip`.
  Assembly(int atoms, int per_atom, bool whole_strip, const std::vector<double>& full_density)
      : nbf(atoms * per_atom), density(full_density), scratch_d(225), scratch_r(225), near(atoms) {
    const int m = per_atom;
    member.assign(static_cast<std::size_t>(nbf), whole_strip ? 1 : 0);
    for (int f = 0; f < nbf; ++f) function_atom.push_back(f / m + 1);
    for (int a = 0; a < atoms; ++a) atom_offset.push_back(a * m);
    // Element (p, q) of atom t is stored at p + m (q + m t). With m = 10, element (2, 3) of atom 1
    // sits at 2 + 10 x 13 = 132 and comes from row 12, column 13 of the density.
    atom_density.assign(static_cast<std::size_t>(m * m * atoms), 0.0);
    for (int t = 0; t < atoms; ++t)
      for (int q = 0; q < m; ++q)
        for (int p = 0; p < m; ++p)
          atom_density[static_cast<std::size_t>(p + m * (q + m * t))] =
              density[static_cast<std::size_t>(t * m + p + nbf * (t * m + q))];
    // The strip arrays span all nbf columns even when member is all zero, so the same bindings
    // serve both settings of whole_strip.
    strip_density = density;
    strip_results.assign(requests.size() * static_cast<std::size_t>(nbf * nbf), 0.0);
    atom_results.assign(requests.size() * atom_density.size(), 0.0);
    for (int i = 1; i <= atoms; ++i)
      for (int j = 1; j <= atoms; ++j) near(i, j) = 1;
    // The context is bound last, after the vectors it refers to have reached their final sizes.
    context.requests = requests;
    context.layout = {member, 0, function_atom, atom_offset, m};
    context.densities.strip =
        ConstMatrixView(strip_density.data(), static_cast<std::size_t>(nbf), static_cast<std::size_t>(nbf));
    context.densities.atom_blocks = atom_density;
    context.strip_results = strip_results;
    context.strip_rows = context.strip_columns = static_cast<std::size_t>(nbf);
    context.atom_block_results = atom_results;
    context.near_pairs = &near;
    context.scratch = {scratch_d, scratch_r};
  }

  // Request r's result as a full matrix A (strip and atom blocks), then A + A^T.
  std::vector<double> symmetrised_result(std::size_t r, int per_atom) const {
    const auto n = static_cast<std::size_t>(nbf);
    std::vector<double> a(strip_results.begin() + static_cast<std::ptrdiff_t>(r * n * n),
                          strip_results.begin() + static_cast<std::ptrdiff_t>((r + 1) * n * n));
    const std::size_t m = static_cast<std::size_t>(per_atom), block = atom_density.size();
    // Puts each atom block back on its diagonal block: for two atoms of 10 functions, element 132
    // goes to row 12, column 13, which is index 12 + 20 x 13 = 272.
    for (std::size_t t = 0; t < n / m; ++t)
      for (std::size_t q = 0; q < m; ++q)
        for (std::size_t p = 0; p < m; ++p)
          a[t * m + p + n * (t * m + q)] += atom_results[r * block + p + m * (q + m * t)];
    // A diagonal element comes out doubled, s(i, i) = 2 a(i, i); the 1/2 weight of a block paired
    // with itself makes up for it.
    std::vector<double> s(n * n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) s[i + n * j] = a[i + n * j] + a[j + n * i];
    return s;
  }
};

// Both (i, j) and (j, i) read the same random value: (4, 1) and (1, 4) take v[1 + 4 nbf]. The
// symmetry is therefore exact, which updating a single triangle depends on.
std::vector<double> symmetric_density(int nbf, unsigned seed) {
  const std::vector<double> v = testing::random_values(static_cast<std::size_t>(nbf * nbf), seed);
  std::vector<double> d(v.size());
  for (int i = 0; i < nbf; ++i)
    for (int j = 0; j < nbf; ++j)
      d[static_cast<std::size_t>(i + nbf * j)] =
          v[static_cast<std::size_t>(std::min(i, j) + nbf * std::max(i, j))];
  return d;
}

// Greatest absolute value, 0 for an empty vector. It sets the scale of the tolerances, so elements
// that are small through cancellation are not held to their own size.
double largest(const std::vector<double>& v) {
  double x = 0;
  for (double e : v) x = std::max(x, std::abs(e));
  return x;
}

TEST(JkFromExactIntegrals, OneCentreClassGivesJAndK) {
  const Molecule mol = one_atom();
  const PairBasis basis = mol.basis.basis(mol.kinds);
  const AtomPairLists lists = ATPR(basis);
  const std::vector<TwoElectronShell> shells = mol.shells();
  // Block numbers from the pair list index this vector and shells directly, which works because
  // there is one atom and both are in block order.
  std::vector<int> shell_first;
  for (const PairBlock& b : basis.kinds[0].blocks) shell_first.push_back(b.first_function);
  const int nbf = mol.basis.functions();
  const std::vector<double> D = symmetric_density(nbf, 17);
  Assembly assembly(1, nbf, false, D);
  // At these levels the aaaa consumer forms J and K alike.
  assembly.context.levels = {1, 1, 0};
  const KindPairs& k = lists.kinds[0];
  for (std::size_t P = 0; P < k.pairs.size(); ++P)
    for (std::size_t Q = 0; Q <= P; ++Q) {
      const BlockPair &bra = k.pairs[P], &ket = k.pairs[Q];
      // For an s block alone, with integral v and density D, the weight is 0.5 x 0.5 x 0.5 =
      // 0.125. J gets 2 x 0.125 v D twice, once for the bra and once for the ket, so 0.5 v D, and
      // A + A^T makes it v D. K reaches the same through four terms of 0.125 v D.
      const double weight = (bra.first_block == bra.second_block ? 0.5 : 1.0) *
                            (ket.first_block == ket.second_block ? 0.5 : 1.0) * (P == Q ? 0.5 : 1.0);
      WeightedQuartet q = quartet_of(shells, shell_first,
                                     {bra.first_block, bra.second_block, ket.first_block, ket.second_block},
                                     bra.type, ket.type, weight);
      consume_batch(JkConsumer::aaaa, q.batch, q.integrals, 0, assembly.context);
    }
  const reference::CoulombExchange expected = reference::coulomb_exchange(shells, D, reference::exact_boys());
  const std::vector<double> J = assembly.symmetrised_result(0, nbf), K = assembly.symmetrised_result(1, nbf);
  // Each tolerance is absolute but scaled by the largest element of its own reference matrix,
  // since J and K can differ in size.
  const double j_tolerance = 1e-13 * largest(expected.coulomb),
               k_tolerance = 1e-13 * largest(expected.exchange);
  for (std::size_t e = 0; e < J.size(); ++e) {
    ASSERT_NEAR(J[e], expected.coulomb[e], j_tolerance) << e;
    ASSERT_NEAR(K[e], expected.exchange[e], k_tolerance) << e;
  }
}

// Two atoms: the one-centre class on each and the (aa|bb) class once per atom pair give the J of a
// block-diagonal density on the atoms' diagonal blocks.
TEST(JkFromExactIntegrals, TwoCentreCoulombClass) {
  Molecule mol;
  for (int atom = 0; atom < 2; ++atom) {
    mol.basis.add(atom, 0, {3.0, 0.6}, {0.5, 0.6});
    mol.basis.add(atom, 1, {1.2}, {1.0});
    mol.basis.add(atom, 2, {0.7}, {1.0});
  }
  mol.centres = {{0.2, 0.1, -0.3}, {1.1, -0.9, 0.8}};
  // Both atoms have the same blocks, so one kind and one pair list serve for both.
  mol.kinds = {0, 0};
  const PairBasis basis = mol.basis.basis(mol.kinds);
  const AtomPairLists lists = ATPR(basis);
  const std::vector<TwoElectronShell> shells = mol.shells();
  const int per_atom = 10, nbf = 20, blocks = 3;
  // Lists atom 0's blocks and then atom 1's: s, p and d start at 0, 1, 4 and at 10, 11, 14.
  std::vector<int> shell_first;
  for (int atom = 0; atom < 2; ++atom)
    for (const PairBlock& b : basis.kinds[0].blocks)
      shell_first.push_back(b.first_function + atom * per_atom);
  std::vector<double> D = symmetric_density(nbf, 23);
  // The density between the atoms must vanish because no quartet with a mixed pair is fed in.
  // Otherwise the reference J on a diagonal block would include (aa|ab) D_ab terms that the
  // assembly lacks.
  for (int i = 0; i < nbf; ++i)
    for (int j = 0; j < nbf; ++j)
      if (i / per_atom != j / per_atom) D[static_cast<std::size_t>(i + nbf * j)] = 0.0;
  Assembly assembly(2, per_atom, false, D);
  // At these levels aaaa and aabb form J without K, so only request 0 is compared below.
  assembly.context.levels = {2, 0, 0};
  const KindPairs& k = lists.kinds[0];
  auto self = [](const BlockPair& p) { return p.first_block == p.second_block ? 0.5 : 1.0; };
  // Turns block numbers within an atom into positions in shells: block 2 of atom 1 is shell 2 + 3
  // x 1 = 5.
  auto shells_of = [&](int atom, const BlockPair& p) {
    return std::array<int, 2>{p.first_block + blocks * atom, p.second_block + blocks * atom};
  };
  for (int atom = 0; atom < 2; ++atom)
    for (std::size_t P = 0; P < k.pairs.size(); ++P)
      for (std::size_t Q = 0; Q <= P; ++Q) {
        const auto bra = shells_of(atom, k.pairs[P]), ket = shells_of(atom, k.pairs[Q]);
        WeightedQuartet q =
            quartet_of(shells, shell_first, {bra[0], bra[1], ket[0], ket[1]}, k.pairs[P].type,
                       k.pairs[Q].type, self(k.pairs[P]) * self(k.pairs[Q]) * (P == Q ? 0.5 : 1.0));
        consume_batch(JkConsumer::aaaa, q.batch, q.integrals, 0, assembly.context);
      }
  // Q runs over all pairs here and P == Q gets no extra 1/2, since bra and ket sit on different
  // atoms and are never the same pair. One order of the atoms is enough, as a quartet adds to the
  // blocks of both. For s blocks the weight is 0.25: 2 x 0.25 v D, doubled by A + A^T, gives v D.
  for (std::size_t P = 0; P < k.pairs.size(); ++P)
    for (std::size_t Q = 0; Q < k.pairs.size(); ++Q) {
      const auto bra = shells_of(1, k.pairs[P]), ket = shells_of(0, k.pairs[Q]);
      WeightedQuartet q = quartet_of(shells, shell_first, {bra[0], bra[1], ket[0], ket[1]}, k.pairs[P].type,
                                     k.pairs[Q].type, self(k.pairs[P]) * self(k.pairs[Q]));
      consume_batch(JkConsumer::aabb, q.batch, q.integrals, 0, assembly.context);
    }
  const reference::CoulombExchange expected = reference::coulomb_exchange(shells, D, reference::exact_boys());
  const std::vector<double> J = assembly.symmetrised_result(0, per_atom);
  const double tolerance = 1e-13 * largest(expected.coulomb);
  // Elements between the atoms are skipped: the reference has them, but they need integrals with
  // mixed pairs.
  for (int i = 0; i < nbf; ++i)
    for (int j = 0; j < nbf; ++j)
      if (i / per_atom == j / per_atom) {
        ASSERT_NEAR(J[static_cast<std::size_t>(i + nbf * j)],
                    expected.coulomb[static_cast<std::size_t>(i + nbf * j)], tolerance)
            << i << " " << j;
      }
  // With empty strips J has to arrive through the atom blocks, so these must not be all zero.
  EXPECT_EQ(largest(assembly.atom_results) > 0, true);
}

}  // namespace
}  // namespace torvex
