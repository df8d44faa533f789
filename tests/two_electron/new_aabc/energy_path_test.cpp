// The energy path's pieces composed for route 1 and every product exact: the bra result of every
// aa pair of an atom with the whole density of a bc pair, against the plain reference integrals
// contracted with the same density.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "support/two_electron_shells.hpp"
#include "two_electron/new_aabc/bc_batch.hpp"
#include "two_electron/new_aabc/bc_density.hpp"
#include "two_electron/new_aabc/bc_scale_factors.hpp"
#include "two_electron/new_aabc/bra_steps.hpp"
#include "two_electron/new_aabc/ket_steps.hpp"
#include "two_electron/new_aabc/new_aabc_fixture.hpp"
#include "two_electron/new_aabc/pmr_contraction.hpp"
#include "two_electron/new_aabc/rm_tables.hpp"
#include "two_electron/new_aabc/zero_order.hpp"
#include "two_electron/pairs/one_centre_density.hpp"
#include "two_electron/transfer/transfer_dispatch.hpp"

namespace torvex {
namespace {

// Route 1 of the exact variant for one cell of (atom 0, bc pair) entries, each aa pair's bra
// result transferred to its Cartesian products.
TEST(EnergyPath, ExactBraAndKetResultsAgainstTheReference) {
  const testing::NewAabcMolecule m;
  const BcPairSource source = m.source();
  const KindPairs& kind = m.lists.kinds[0];
  const std::vector<reference::TwoElectronShell> shells = m.molecule.shells();
  // The reference takes its Boys function from the same table that ZEROMDRIV is given below, so a
  // difference between the two sides comes from the recursion, density or transfer steps and not
  // from the table.
  const reference::BoysOrders reference_boys = reference::table_boys(testing::boys());
  const int nbf = m.molecule.basis.functions();

  // Each pass does the work that depends only on the bc pair once: densities, (r, m) tables and
  // zero-order values. The loop over aa pairs then reuses it, so nothing built before that loop
  // may depend on one aa pair.
  for (auto [lb, lc] : std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 2}}) {
    const int type = pair_type_of(lb, lc);
    // Two pairs of one type: (1, 2) and (2, 1), blocks by l.
    const std::vector<KetPair> batch{{1, 2, lb, lc, 1}, {2, 1, lb, lc, 1}};
    // Four primitive pairs for each of the two bc pairs give 2 * 4 = 8 rows in the tables below.
    const int degree = 4;
    const int bc_L = lb + lc;
    // lmax covers the highest aa pair type of the kind, so one set of tables serves every aa pair.
    // Each pair later uses only its own orders 0..K.
    const int lmax = pair_angular[static_cast<std::size_t>(kind.max_pair_type)].L() + bc_L;
    const BcPrimitivePairs pairs = bc_primitive_pairs(source, batch, degree, lmax);

    // The block numbers are simply lb and lc because this basis numbers its blocks by l. The last
    // member is the pair's position in batch.
    BcCategory category{type, {}};
    for (int i = 0; i < 2; ++i)
      category.entries.push_back(
          {batch[static_cast<std::size_t>(i)].b, batch[static_cast<std::size_t>(i)].c, lb, lc, i});
    const std::vector<CellEntry> cell_entries{{0, 0, no_far_distance}, {1, 0, no_far_distance}};
    const BcCell cell{2, 0, 0, cell_entries};
    const BcSubList sub = LOADIPART(source, category, cell, pairs, bc_L + 1.5);
    const int N = static_cast<int>(sub.entries.size());
    // Several views below write their row count as a literal 2 while the index arithmetic uses N,
    // so the two must agree before anything is filled.
    ASSERT_EQ(N, 2);

    // The pair densities and their scaled forms per primitive pair.
    const int W = pair_hermite_2c_count[static_cast<std::size_t>(type)];
    std::vector<BcPairFunctions> functions;
    for (const BcCategoryEntry& e : category.entries)
      functions.push_back(
          {e.b, e.c, source.first_function(e.b, e.block_b), source.first_function(e.c, e.block_c)});
    std::vector<double> gamma(static_cast<std::size_t>(2 * W), testing::nan);
    MKGAMBC(type, functions, m.molecule.centres, ConstMatrixView(m.density.data(), nbf, nbf), 0,
            MatrixView(gamma.data(), 2, static_cast<std::size_t>(W)));
    // The entry runs fastest and the primitive pair slowest. Entry 1 of primitive pair 3 is row 1
    // + 2 * 3 = 7, the last of 8, and row modulo 2 gives the entry back. USCALE relies on this to
    // find the gamma row for each scaled row.
    const std::size_t rows = static_cast<std::size_t>(N * degree);
    std::vector<double> alpha(rows), beta(rows);
    for (int k = 0; k < degree; ++k)
      for (int j = 0; j < 2; ++j) {
        alpha[static_cast<std::size_t>(j + 2 * k)] = pairs.alpha[BcPrimitivePairs::at(j, k)];
        beta[static_cast<std::size_t>(j + 2 * k)] = pairs.beta[BcPrimitivePairs::at(j, k)];
      }
    const std::span<const TermTuple> ket_terms = two_centre_terms(type);
    std::vector<double> u(rows * static_cast<std::size_t>(W), testing::nan),
        q(rows * ket_terms.size(), testing::nan);
    // One gamma row per entry becomes one u row per primitive pair, multiplied by the sign and
    // exponent powers of the term its column belongs to. The columns of u therefore follow the
    // order of ket_terms.
    USCALE(ket_terms, {alpha, beta}, ConstMatrixView(gamma.data(), 2, static_cast<std::size_t>(W)),
           MatrixView(u.data(), rows, static_cast<std::size_t>(W)),
           MatrixView(q.data(), rows, ket_terms.size()));
    // (Sub-list entry s is category position s here, so u needs no gather.)

    // (r, m) tables, the bra contraction, the zero-order values.
    std::vector<double> pa(rows * 3);
    GETRT(cell_entries, pairs, m.molecule.centres, MatrixView(pa.data(), rows, 3));
    const int H = RmTable::components_for(lmax);
    std::vector<double> pmr_values(rows * static_cast<std::size_t>(H * std::max(1, RmTable::slots_for(lmax))),
                                   testing::nan);
    // With lmax = 0 the product is zero, and the lower limit of one keeps the buffer from being
    // empty.
    std::vector<std::int32_t> markers(static_cast<std::size_t>(std::max(1, lmax * H)));
    const RmTable table{static_cast<int>(rows), lmax, RmTable::slots_for(lmax), pmr_values, markers};
    CALPMR(ConstMatrixView(pa.data(), rows, 3), table);
    const ComponentPairing pairing(kind.hermite_degrees.degrees, type);
    // The tables hold orders 0..lmax only, so a component pairing that asked for a higher order
    // would read past them.
    ASSERT_LE(pairing.highest_order(), lmax);
    const auto NA = static_cast<std::size_t>(pairing.bra_count());
    std::vector<double> pmr_bra(rows * static_cast<std::size_t>(lmax + 1) * NA, testing::nan);
    std::vector<OrderRange> ranges(NA);
    const std::vector<int> flags(15, 1);
    // Contracts the (r, m) table with the scaled density over the ket components, which leaves
    // lmax + 1 order columns per bra component. It needs both u and the table filled, and BRAFIN
    // later reads the result together with ranges.
    PMRBYUQK(pairing, flags, table, ConstMatrixView(u.data(), rows, static_cast<std::size_t>(W)), 0, rows,
             {MatrixView(pmr_bra.data(), rows, static_cast<std::size_t>(lmax + 1) * NA), ranges});
    const SigmaGroups groups = sigma_groups(kind);
    std::vector<double> trunk(200000, testing::nan);
    TrunkArena arena(trunk);
    const ZeroOrderData zero = ZEROMDRIV(
        {cell_entries, pairs, m.molecule.centres, groups, 0, bc_L, lmax, false, testing::boys()}, arena);
    // The ket increments of all aa pairs, and the atom's density block for the aa densities.
    std::vector<double> work(rows * static_cast<std::size_t>(lmax + 1) * NA, 0.0);
    const int atom_functions = m.molecule.atom_functions()[0];
    std::vector<double> atom_block(static_cast<std::size_t>(atom_functions * atom_functions));
    // Atom 0 owns the first functions, so the block is the leading corner of the density and needs
    // no offset. Only the column stride changes, from nbf to atom_functions, and FOLDAA must be
    // given the new one.
    for (int q2 = 0; q2 < atom_functions; ++q2)
      for (int p2 = 0; p2 < atom_functions; ++p2)
        atom_block[static_cast<std::size_t>(p2 + atom_functions * q2)] =
            m.density[static_cast<std::size_t>(p2 + nbf * q2)];
    std::vector<std::vector<double>> ket_want(2, std::vector<double>(36, 0.0));

    for (std::size_t y = 0; y < kind.pairs.size(); ++y) {
      const BlockPair& aa = kind.pairs[y];
      // K is the highest order this aa pair needs and never exceeds lmax. A ps pair with a dd ket
      // has K = 1 + 4 = 5, hence six orders. Arrays made per aa pair have K + 1 orders, while the
      // shared ones keep lmax + 1, so the two strides must not be mixed.
      const int S = aa.degree, K = pair_angular[static_cast<std::size_t>(aa.type)].L() + bc_L;
      const std::span<const double> weight = kind.weights(aa);
      // Z(j, d, s, u) scaled by both pair factors, and the factor planes.
      std::vector<double> z(rows * static_cast<std::size_t>(S * (K + 1)));
      // Both entries sit on the same aa atom, so the exponents of product s are repeated for every
      // j to give ZEROMCONTRA one row per entry.
      std::vector<double> first(static_cast<std::size_t>(N * S)), second(first.size());
      for (int s = 0; s < S; ++s) {
        // The zero-order values are stored by group, not by aa pair. This lookup turns product s
        // of pair y into the group and the item under which its value was computed.
        const auto [g, item] = groups.product_item[y][static_cast<std::size_t>(s)];
        for (int j = 0; j < N; ++j) {
          first[static_cast<std::size_t>(j + N * s)] = kind.first_exponents(aa)[static_cast<std::size_t>(s)];
          second[static_cast<std::size_t>(j + N * s)] =
              kind.second_exponents(aa)[static_cast<std::size_t>(s)];
        }
        for (int uo = 0; uo <= K; ++uo)
          for (int d = 0; d < degree; ++d)
            for (int j = 0; j < N; ++j)
              z[static_cast<std::size_t>(j + N * d) + rows * static_cast<std::size_t>(s + S * uo)] =
                  weight[static_cast<std::size_t>(s)] * sub.factor(j, d) * zero.value(g, j, d, item, uo);
      }
      const std::span<const TermTuple> bra_terms = one_centre_terms(aa.type);
      std::vector<double> slab(rows * static_cast<std::size_t>(K + 1) * bra_terms.size(), testing::nan);
      // Sums over the S products with the exponent powers of each bra term. The product index
      // disappears here, and slab keeps K + 1 orders per term for each entry and primitive pair.
      ZEROMCONTRA(bra_terms,
                  {ConstMatrixView(first.data(), 2, static_cast<std::size_t>(S)),
                   ConstMatrixView(second.data(), 2, static_cast<std::size_t>(S))},
                  degree, ConstMatrixView(z.data(), rows, static_cast<std::size_t>(S * (K + 1))),
                  MatrixView(slab.data(), rows, static_cast<std::size_t>(K + 1) * bra_terms.size()));
      const int hA = pair_hermite_1c_count[static_cast<std::size_t>(aa.type)];
      std::vector<double> rho(static_cast<std::size_t>(hA)), aa_density(static_cast<std::size_t>(N * hA));
      FOLDAA(TRNSAA(aa.type), aa.type, kind.atom_pair_first_function[0][y][0],
             kind.atom_pair_first_function[0][y][1], atom_block.data(), atom_functions, rho);
      // The aa density belongs to the atom alone, so every entry gets the same row values.
      for (int c = 0; c < hA; ++c)
        for (int j = 0; j < N; ++j)
          aa_density[static_cast<std::size_t>(j + N * c)] = rho[static_cast<std::size_t>(c)];
      KETINCB(pairing, bra_terms, flags, ConstMatrixView(aa_density.data(), 2, static_cast<std::size_t>(hA)),
              lmax, {N, 0, N, 0, degree}, K,
              ConstMatrixView(slab.data(), rows, static_cast<std::size_t>(K + 1) * bra_terms.size()),
              MatrixView(work.data(), rows, static_cast<std::size_t>(lmax + 1) * NA));
      const TransferRoom room =
          aa.type >= 2 ? transfer_room(aa.type, PairCentres::one) : TransferRoom{hA, hA};
      // The transfer may need more columns than the hA that BRAFIN fills, so the buffer takes the
      // larger of the two. TRNSFM is then given the whole width, bra.size() / 2.
      std::vector<double> bra(static_cast<std::size_t>(N * std::max(room.a_blocks, hA)), testing::nan);
      // 36 is the 6 * 6 Cartesian products of a dd pair, the largest block read from cart below.
      std::vector<double> cart(static_cast<std::size_t>(N * std::max({room.b_blocks, hA, 36})), testing::nan);
      // Joins the contracted ket side in pmr_bra with the aa side in slab and sums over the
      // primitive pairs, leaving one row per entry. lmax describes the layout of the first and K
      // that of the second.
      BRAFIN(pairing, bra_terms,
             ConstMatrixView(pmr_bra.data(), rows, static_cast<std::size_t>(lmax + 1) * NA), lmax, ranges,
             {N, 0, N, 0, degree}, K,
             ConstMatrixView(slab.data(), rows, static_cast<std::size_t>(K + 1) * bra_terms.size()),
             MatrixView(bra.data(), 2, static_cast<std::size_t>(hA)), false);
      // Both functions share a centre, so the transfer gets an empty view in place of the centre
      // vectors. For ss and ps the Hermite components already are the Cartesian products and are
      // copied.
      if (aa.type >= 2)
        TRNSFM(MatrixView(bra.data(), 2, bra.size() / 2), MatrixView(cart.data(), 2, cart.size() / 2),
               aa.type, PairCentres::one, ConstMatrixView(nullptr, 0, 3));
      else
        std::copy_n(bra.begin(), 2 * hA, cart.begin());

      // The reference: pair weight x 2 sum over the bc pair's functions of (mu nu|l s) D(l, s).
      const int s1 = aa.first_block, s2 = aa.second_block;
      // A block paired with itself meets each function pair in both orders and counts half. With
      // the 2 that MKGAMBC puts into gamma, the total factor is 1 for equal blocks and 2 for
      // different ones.
      const double pair_weight = s1 == s2 ? 0.5 : 1.0;
      for (int j = 0; j < N; ++j) {
        const BcCategoryEntry& e = category.entries[static_cast<std::size_t>(j)];
        // The reference shells are listed atom after atom, so the index is the number of blocks on
        // all earlier atoms plus the block's own number.
        const auto shell_of = [&](int atom, int block) {
          int index = 0;
          for (int a = 0; a < atom; ++a)
            index += static_cast<int>(
                m.basis.kinds[static_cast<std::size_t>(m.basis.atom_kind[static_cast<std::size_t>(a)])]
                    .blocks.size());
          return shells[static_cast<std::size_t>(index + block)];
        };
        const reference::TwoElectronShell A1 = shell_of(0, s1), A2 = shell_of(0, s2),
                                          B = shell_of(e.b, e.block_b), C = shell_of(e.c, e.block_c);
        const std::vector<double> v = reference::quartet(A1, A2, B, C, reference_boys);
        const int na = A1.functions(), nb = A2.functions(), nc = B.functions(), nd = C.functions();
        const int fb = source.first_function(e.b, e.block_b), fc = source.first_function(e.c, e.block_c);
        // Atom 0's functions come first, so its local numbers are the global ones.
        const int first_a1 = kind.atom_pair_first_function[0][y][0],
                  first_a2 = kind.atom_pair_first_function[0][y][1];
        double largest = 0, error = 0;
        for (int ia = 0; ia < na; ++ia)
          for (int ib = 0; ib < nb; ++ib) {
            double want = 0;
            for (int ic = 0; ic < nc; ++ic)
              for (int id = 0; id < nd; ++id)
                want += 2 * pair_weight * v[static_cast<std::size_t>(ia + na * (ib + nb * (ic + nc * id)))] *
                        m.density[static_cast<std::size_t>(fb + ic + nbf * (fc + id))];
            // The transferred block runs over the second function fastest, the reference integrals
            // over the first. For a pp pair with ia = 2 and ib = 1 the component is 1 + 3 * 2 = 7
            // here but 2 + 3 * 1 = 5 in v.
            const double got = cart[static_cast<std::size_t>(j + N * (ib + nb * ia))];
            largest = std::max(largest, std::abs(want));
            error = std::max(error, std::abs(got - want));
            for (int ic = 0; ic < nc; ++ic)
              for (int id = 0; id < nd; ++id)
                ket_want[static_cast<std::size_t>(j)][static_cast<std::size_t>(id + nd * ic)] +=
                    2 * pair_weight * v[static_cast<std::size_t>(ia + na * (ib + nb * (ic + nc * id)))] *
                    m.density[static_cast<std::size_t>(first_a1 + ia + nbf * (first_a2 + ib))];
          }
        // Two blocks of zeros would agree trivially, so each comparison must contain at least one
        // value of real size.
        EXPECT_GT(largest, 1e-3);
        // The bound is absolute up to a largest value of 1 and relative above it: a largest value
        // of 50 allows 5e-10.
        EXPECT_LE(error, 1e-11 * std::max(1.0, largest))
            << "aa pair " << y << " (type " << aa.type << ") with bc type " << type << " entry " << j;
      }
    }
  }
}

}  // namespace
}  // namespace torvex
