#include "programs/hessian/derivative_rules.hpp"

#include "basis/cartesian_components.hpp"
#include "programs/derivative_matrices/derivative_terms.hpp"

#include <cmath>
#include <vector>

namespace torvex {

namespace {

using Exponents = std::array<int, 3>;

// The parts of a block: (angular momentum, first component). An sp block is an s and a p part.
struct Part {
  int l = 0;
  int first = 0;
};
std::vector<Part> parts_of(int type) {
  switch (type) {
    case 1:
      return {{0, 0}};
    case 3:
      return {{1, 0}};
    case 4:
      return {{0, 0}, {1, 1}};
    case 6:
      return {{2, 0}};
    case 10:
      return {{3, 0}};
    default:
      return {{4, 0}};  // 15
  }
}

double odd_factorial(int n) {  // (2n - 1)!!
  double f = 1.0;
  for (int k = 2 * n - 1; k > 1; k -= 2) f *= k;
  return f;
}

double norm_of(const Exponents& k) {
  const int l = k[0] + k[1] + k[2];
  return std::sqrt(odd_factorial(l) / (odd_factorial(k[0]) * odd_factorial(k[1]) * odd_factorial(k[2])));
}

int index_of(const std::vector<Exponents>& list, const Exponents& k) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == k) return static_cast<int>(i);
  return -1;
}

Exponents shifted(Exponents k, int u, int du, int v, int dv) {
  k[static_cast<std::size_t>(u)] += du;
  k[static_cast<std::size_t>(v)] += dv;
  return k;
}

// The terms of the rule between one parent part and one block part whose momenta differ by 2, 0 or -2.
void second_part_terms(const Part& parent, const Part& block, std::vector<SecondDerivativeTerm>& terms) {
  const int step = block.l - parent.l;
  if (step != 2 && step != 0 && step != -2) return;
  const auto pk = package_component_powers(parent.l);
  const auto bk = package_component_powers(block.l);
  auto add = [&](int pair, int ip, const Exponents& target, double integer) {
    if (integer == 0.0) return;
    for (int e : target)
      if (e < 0) return;
    const int ib = index_of(bk, target);
    if (ib < 0) return;
    terms.push_back({pair, parent.first + ip, block.first + ib,
                     integer * norm_of(pk[static_cast<std::size_t>(ip)]) / norm_of(target)});
  };
  for (int q = 0; q < 6; ++q) {
    const int u = direction_pairs[static_cast<std::size_t>(q)][0];
    const int v = direction_pairs[static_cast<std::size_t>(q)][1];
    for (int ip = 0; ip < static_cast<int>(pk.size()); ++ip) {
      const Exponents& k = pk[static_cast<std::size_t>(ip)];
      const int ku = k[static_cast<std::size_t>(u)], kv = k[static_cast<std::size_t>(v)];
      if (u == v) {
        if (step == 2) add(q, ip, shifted(k, u, 2, v, 0), 1.0);
        if (step == 0) add(q, ip, k, 2.0 * ku + 1.0);
        if (step == -2) add(q, ip, shifted(k, u, -2, v, 0), ku * (ku - 1) / 2.0);
      } else {
        if (step == 2) add(q, ip, shifted(k, u, 1, v, 1), 1.0);
        if (step == 0) {
          add(q, ip, shifted(k, u, 1, v, -1), kv);
          add(q, ip, shifted(k, u, -1, v, 1), ku);
        }
        if (step == -2) add(q, ip, shifted(k, u, -1, v, -1), ku * kv / 2.0);
      }
    }
  }
}

// One selection row of the second-derivative kernels: parent type, block type, stem.
struct SecondRow {
  int ptype;
  int dtype;
  std::string_view name;
};
constexpr SecondRow second_rows[] = {
    {1, 1, "SFROMS2ND"},  {1, 6, "DFROMS2ND"}, {3, 3, "PFROMP2ND"},   {3, 10, "FFROMP2ND"},
    {4, 1, "SFROMS2ND"},  {4, 3, "PFROMP2ND"}, {4, 4, "SPFROMSP2ND"}, {4, 6, "DFROMS2ND"},
    {4, 10, "FFROMP2ND"}, {6, 1, "SFROMD2ND"}, {6, 6, "DFROMD2ND"},   {6, 15, "GFROMD2ND"},
};

struct SecondTable {
  std::vector<std::vector<SecondDerivativeTerm>> terms;
  std::vector<SecondDerivativeKernel> kernels;
  SecondTable() {
    for (const SecondRow& row : second_rows) {
      std::vector<SecondDerivativeTerm> t;
      for (const Part& p : parts_of(row.ptype))
        for (const Part& b : parts_of(row.dtype)) second_part_terms(p, b, t);
      terms.push_back(std::move(t));
    }
    for (std::size_t i = 0; i < std::size(second_rows); ++i)
      kernels.push_back({second_rows[i].name, second_rows[i].ptype, second_rows[i].dtype, terms[i]});
  }
};

const SecondTable& second_table() {
  static const SecondTable table;
  return table;
}

// The sides of the mixed kernels: parent type, block type as classified, letters, and the kind
// of the shared first-derivative term table with the first component of the parent part it reads
// (the p part of an sp parent for its s and d blocks).
struct FirstRow {
  int ptype;
  int dtype;
  std::string_view block_letters;
  std::string_view parent_letters;
  DerivativeKind kind;
  int parent_offset;
};
constexpr FirstRow first_rows[] = {
    {1, 3, "P", "S", DerivativeKind::PFROMS, 0},  {3, 1, "S", "P", DerivativeKind::SFROMP, 0},
    {3, 6, "D", "P", DerivativeKind::DFROMP, 0},  {4, 4, "SP", "SP", DerivativeKind::SPFROMSP, 0},
    {4, 1, "S", "P", DerivativeKind::SFROMP, 1},  {4, 3, "P", "S", DerivativeKind::PFROMS, 0},
    {4, 6, "D", "P", DerivativeKind::DFROMP, 1},  {6, 3, "P", "D", DerivativeKind::PFROMD, 0},
    {6, 10, "F", "D", DerivativeKind::FFROMD, 0},
};

struct FirstTable {
  std::vector<std::vector<FirstDerivativeTerm>> terms;
  std::vector<FirstDerivativeSide> sides;
  FirstTable() {
    // d xy, xz, yz carry sqrt3 relative to xx here, as in the second-derivative kernels.
    const auto weights = term_weight_values(std::sqrt(3.0));
    for (const FirstRow& row : first_rows) {
      std::vector<FirstDerivativeTerm> t;
      for (const DerivativeTerm& term : derivative_terms(row.kind))
        t.push_back({term.direction, row.parent_offset + term.parent, term.derivative,
                     weights[static_cast<std::size_t>(term.weight)]});
      terms.push_back(std::move(t));
    }
    for (std::size_t i = 0; i < std::size(first_rows); ++i)
      sides.push_back({first_rows[i].block_letters, first_rows[i].parent_letters, first_rows[i].ptype,
                       first_rows[i].dtype, terms[i]});
  }
};

const FirstTable& first_table() {
  static const FirstTable table;
  return table;
}

}  // namespace

std::array<int, 3> block_component(int type, int c) {
  int l = 0;
  for (const Part& p : parts_of(type))
    if (c >= p.first) {
      l = p.l;
      c -= p.first;
      break;
    }
  if (type == 4 && c > 0) return package_component_powers(1)[static_cast<std::size_t>(c - 1)];
  return package_component_powers(l)[static_cast<std::size_t>(c)];
}

double component_norm(int type, int c) {
  return norm_of(block_component(type, c));
}

const SecondDerivativeKernel* second_derivative_kernel(int ptype, int dtype) {
  const auto& kernels = second_table().kernels;
  int fallback = -1;
  for (std::size_t i = 0; i < kernels.size(); ++i) {
    if (kernels[i].parent_type != ptype) continue;
    fallback = static_cast<int>(i);  // the last row of a parent type is its l+2 kernel
    if (kernels[i].block_type == dtype) return &kernels[i];
  }
  return fallback < 0 ? nullptr : &kernels[static_cast<std::size_t>(fallback)];
}

std::span<const SecondDerivativeKernel> second_derivative_kernels() {
  return second_table().kernels;
}

const FirstDerivativeSide* first_derivative_side(int ptype, int dtype) {
  const auto& sides = first_table().sides;
  int fallback = -1;
  for (std::size_t i = 0; i < sides.size(); ++i) {
    if (sides[i].parent_type != ptype) continue;
    fallback = static_cast<int>(i);  // the last row of a parent type takes every other block type
    if (ptype != 1 && sides[i].block_type == dtype) return &sides[i];
  }
  return fallback < 0 ? nullptr : &sides[static_cast<std::size_t>(fallback)];
}

}  // namespace torvex
