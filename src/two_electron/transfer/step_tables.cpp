#include "two_electron/transfer/step_tables.hpp"
#include "state/fixed_table.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace torvex {

namespace {

// A node of the construction: shape (a, b, e) and the powers of the factors it still carries.
struct Node {
  int a, b, e, nb, na, k;
  constexpr bool operator==(const Node&) const = default;
};

constexpr int node_blocks(const Node& node) {
  return hermite_component_count(node.a) * hermite_component_count(node.b) * hermite_component_count(node.e);
}

// The layout order within a phase: e, then nb, then na descending.
constexpr bool before(const Node& p, const Node& q) {
  if (p.e != q.e) return p.e > q.e;
  if (p.nb != q.nb) return p.nb > q.nb;
  return p.na > q.na;
}

struct Children {
  Node up, same, down;
};
constexpr Children children(const Node& n) {
  if (n.b >= 1)
    return {{n.a, n.b - 1, n.e + 1, n.nb, n.na, n.k},
            {n.a, n.b - 1, n.e, n.nb + 1, n.na, n.k},
            {n.a, n.b - 1, n.e - 1, n.nb, n.na, n.k + 1}};
  return {{n.a - 1, 0, n.e + 1, n.nb, n.na, n.k},
          {n.a - 1, 0, n.e, n.nb, n.na + 1, n.k},
          {n.a - 1, 0, n.e - 1, n.nb, n.na, n.k + 1}};
}

struct Phase {
  std::vector<Node> nodes;
  std::vector<int> position;
  int blocks = 0;
  constexpr int where(const Node& node) const {
    for (std::size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i] == node) return position[i];
    return -1;
  }
};

// The construction: close the needed nodes under their children from the final node, group them
// into phases (first centre a = 1..la, then second centre b = 1..lb), lay each phase out in order
// and emit its steps last node first, a swap between phases.
constexpr std::vector<TransferStep> build_steps(int pair_type, int* first_blocks, int* second_blocks) {
  const auto [la, lb] = pair_angular[pair_type];
  std::vector<Node> needed{{la, lb, 0, 0, 0, 0}};
  for (std::size_t i = 0; i < needed.size(); ++i) {
    const Node n = needed[i];
    if (n.a == 0 && n.b == 0) continue;
    const Children c = children(n);
    for (const Node& child : {c.up, c.same, c.down}) {
      if (child.e < 0) continue;
      if (std::find(needed.begin(), needed.end(), child) == needed.end()) needed.push_back(child);
    }
  }
  // The input: the pair's term list in its stored order.
  Phase input;
  for (const TermTuple& term : two_centre_terms(pair_type)) {
    input.nodes.push_back({0, 0, term.t, term.nb, term.na, term.k});
    input.position.push_back(input.blocks);
    input.blocks += hermite_component_count(term.t);
  }
  std::vector<Phase> phases;
  for (int a = 1; a <= la; ++a) {
    Phase phase;
    for (const Node& n : needed)
      if (n.b == 0 && n.a == a) phase.nodes.push_back(n);
    phases.push_back(phase);
  }
  for (int b = 1; b <= lb; ++b) {
    Phase phase;
    for (const Node& n : needed)
      if (n.b == b) phase.nodes.push_back(n);
    phases.push_back(phase);
  }
  std::vector<TransferStep> steps;
  int blocks[2] = {input.blocks, 0};
  const Phase* previous = &input;
  for (std::size_t p = 0; p < phases.size(); ++p) {
    Phase& phase = phases[p];
    std::sort(phase.nodes.begin(), phase.nodes.end(), before);
    for (const Node& n : phase.nodes) {
      phase.position.push_back(phase.blocks);
      phase.blocks += node_blocks(n);
    }
    if (p > 0) steps.push_back({});
    for (std::size_t i = phase.nodes.size(); i-- > 0;) {
      const Node& n = phase.nodes[i];
      const Children c = children(n);
      steps.push_back({100 * n.a + 10 * n.b + n.e, phase.position[i], n.e >= 1 ? previous->where(c.down) : 0,
                       previous->where(c.up), previous->where(c.same)});
    }
    // Phase p writes the second buffer when p is even, the first when it is odd.
    int& room = blocks[(p + 1) % 2];
    room = std::max(room, phase.blocks);
    previous = &phase;
  }
  // The input's buffer is reused by later phases; its room is the largest of them.
  *first_blocks = blocks[0];
  *second_blocks = blocks[1];
  return steps;
}

template <int pair_type>
struct BuiltTable {
  static constexpr std::size_t count = [] {
    int f = 0, s = 0;
    return build_steps(pair_type, &f, &s).size();
  }();
  static constexpr auto steps = [] {
    int f = 0, s = 0;
    const std::vector<TransferStep> built = build_steps(pair_type, &f, &s);
    std::array<TransferStep, count> table{};
    std::copy(built.begin(), built.end(), table.begin());
    return table;
  }();
  static constexpr std::pair<int, int> buffers = [] {
    int f = 0, s = 0;
    build_steps(pair_type, &f, &s);
    return std::pair{f, s};
  }();
  static StepTable table() { return {steps, buffers.first, buffers.second}; }
};

// The raise of one node; `sign` is +1 on the first centre, -1 on the second.
void raise_node(const TransferStep& step, double sign, MatrixView target, ConstMatrixView source,
                ConstMatrixView v) {
  const std::size_t n = target.rows();
  if (n == 0) return;
  const int a = step.a(), b = step.b(), e = step.e();
  const bool second = b >= 1;
  // The raised component runs over degree `raised`; the fixed one (alpha, on the second centre).
  const int raised = second ? b : a;
  const int fixed_count = second ? hermite_component_count(a) : 1;
  const int nr = hermite_component_count(raised), nr1 = hermite_component_count(raised - 1);
  const int ne = hermite_component_count(e), ne_up = hermite_component_count(e + 1);
  const int ne_down = e >= 1 ? hermite_component_count(e - 1) : 0;
  for (int fixed = 0; fixed < fixed_count; ++fixed)
    for (int r = 0; r < nr; ++r) {
      const CartesianPowers c = standard_component(raised, r);
      const int d = c.first_direction();
      const int pi = standard_position(c.shifted(d, -1));
      const double* vd = v.column(static_cast<std::size_t>(d)).data();
      for (int hh = 0; hh < ne; ++hh) {
        const CartesianPowers h = standard_component(e, hh);
        const CartesianPowers h_up = h.shifted(d, 1), h_down = h.shifted(d, -1);
        const int hd = h[d];
        const std::size_t out = to_size(step.out_block + (fixed * nr + r) * ne + hh);
        const std::size_t up = to_size(step.up_block + (fixed * nr1 + pi) * ne_up + standard_position(h_up));
        const std::size_t same = to_size(step.same_block + (fixed * nr1 + pi) * ne + hh);
        double* __restrict o = target.column(out).data();
        const double* __restrict u = source.column(up).data();
        const double* __restrict s = source.column(same).data();
        if (hd == 0) {
          for (std::size_t i = 0; i < n; ++i) o[i] = u[i] + sign * vd[i] * s[i];
        } else {
          const std::size_t down =
              to_size(step.down_block + (fixed * nr1 + pi) * ne_down + standard_position(h_down));
          const double* __restrict w = source.column(down).data();
          const double f = hd;
          for (std::size_t i = 0; i < n; ++i) o[i] = u[i] + sign * vd[i] * s[i] + f * w[i];
        }
      }
    }
}

}  // namespace

bool StepTable::ends_in_first() const {
  return std::ranges::count_if(steps, [](const TransferStep& s) { return s.swap(); }) % 2 == 1;
}

StepTable transfer_step_table(int pair_type) {
  switch (pair_type) {
    case 9:
      return BuiltTable<9>::table();
    case 10:
      return BuiltTable<10>::table();
    case 11:
      return BuiltTable<11>::table();
    case 12:
      return BuiltTable<12>::table();
    case 13:
      return BuiltTable<13>::table();
    case 14:
      return BuiltTable<14>::table();
    default:
      return {};
  }
}

void LOWERA2C(const TransferStep& step, MatrixView target, ConstMatrixView source, ConstMatrixView v) {
  raise_node(step, 1.0, target, source, v);
}

void LOWERB2C(const TransferStep& step, MatrixView target, ConstMatrixView source, ConstMatrixView v) {
  raise_node(step, -1.0, target, source, v);
}

void RUNSTEPS(MatrixView first, MatrixView second, ConstMatrixView v, int table_index) {
  const StepTable table = transfer_step_table(table_index + 9);
  MatrixView source = first, target = second;
  for (const TransferStep& step : table.steps) {
    if (step.swap()) {
      std::swap(source, target);
      continue;
    }
    if (step.second_centre())
      LOWERB2C(step, target, source, v);
    else
      LOWERA2C(step, target, source, v);
  }
}

}  // namespace torvex
