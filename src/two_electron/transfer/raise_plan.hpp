#pragma once

// The two-centre transfer of ps..fd as a chain of raises, planned at compile time.
//
// A partial product [c, e | T; r, s, k] is the product formed so far: c of the first shell's
// component, e of the second's, over the Hermite index T, with the factors rA^r rB^s h^k of the
// input groups still to be consumed (deg c + deg e + |T| + r + s + 2k = la + lb). One raise in
// direction d applies one factor (X + rA V_d) or (X - rB V_d) of the product to it, by the
// Hermite relation X H_t = H_(t+1) + t h H_(t-1):
//   [c + 1_d, e | T; r, s, k] = [c, e | T + 1_d; r, s, k] + T_d [c, e | T - 1_d; r, s, k + 1]
//                               + V_d [c, e | T; r + 1, s, k]
//   [c, e + 1_d | T; r, s, k] = [c, e | T + 1_d; r, s, k] + T_d [c, e | T - 1_d; r, s, k + 1]
//                               - V_d [c, e | T; r, s + 1, k]
// [0, 0 | T; r, s, k] is input block T of the group H_|T| rA^r rB^s h^k, and the product of
// components (c, e) is F(c, e) [c, e | 0; 0, 0, 0]. The raises commute; the plan forms each
// component from the one that lacks its last letter (xy from x by a raise in y) and the first
// shell's to its full degree before the second's, and it forms only the values that the products
// need (a dd pair 246 a row and an fd pair 617, where the closed form sums 648 and 2 016 terms).
// The steps come in the order of a walk from each product to its inputs, values first needed
// first; each value takes a scratch slot from its step to its last reader, so that a row's live
// values stay few (27 slots for dd, 25 for fp).
//
// The fd plan runs as seven pieces, FD2C1 to FD2C7, whose steps follow the schedule of value
// classes below: the first shell raised to f for the groups with rB, then for those without, the
// one stored second-shell raise, and last the products, each formed with the two raises that lead
// to it. The values are the walk's; the schedule holds more of them at once (179 slots).

#include <array>
#include <cstdint>

#include "two_electron/tables/integral_tables.hpp"

namespace torvex {

/// What a step reads or writes: an input block of the pair, a scratch slot or an output product.
struct RaisePlace {
  enum class Kind : std::uint8_t { input, scratch, output };
  Kind kind = Kind::input;
  std::int16_t index = 0;
};

/// One raise: target = up +- V_d same + down_factor down (the last term absent when T_d = 0).
struct RaiseStep {
  RaisePlace target, up, same, down;
  std::uint8_t direction = 0;
  std::int8_t down_factor = 0;
  bool second_centre = false;  // -V_d
};

/// The planned raises of one pair type, and the scratch slots a row needs. The steps run in
/// pieces: piece p is steps piece_first[p] .. piece_first[p + 1] - 1 (one piece but for fd).
struct RaisePlan {
  static constexpr int capacity = 640;  // fd needs 617 steps
  static constexpr int max_pieces = 7;
  std::array<RaiseStep, capacity> steps{};
  int step_count = 0;
  int slot_count = 0;
  int piece_count = 1;
  std::array<int, max_pieces + 1> piece_first{};
  bool complete = true;  // every operand formed before it is read, every step in the capacity and,
                         // for fd, every value in its class of the schedule with the class's count
};

/// A class of partial products [c, e | T; r, s, k] of one row: the degrees of c, e and T, and s
/// and k (r follows from the sum rule).
struct RaiseClass {
  int c = 0;
  int e = 0;
  int s = 0;
  int k = 0;
  int t = 0;
  constexpr bool operator==(const RaiseClass&) const = default;
};

/// One row of the fd schedule: the piece (0 for FD2C1 .. 6 for FD2C7), the class and the number
/// of its values that the 60 products need.
struct ScheduleRow {
  int piece = 0;
  RaiseClass value_class;
  int values = 0;
};

/// The fd schedule, in the order in which the steps run. The last piece forms each product
/// together with its [c, 0 | T; 0, 0, 0] (T of degree 2) and [c, 1_b | T; 0, 0, 0] (T of degree
/// 1), product by product, so that these 120 values live from one step to the next only.
inline constexpr std::array<ScheduleRow, 32> fd_schedule = {{
    {0, {1, 0, 1, 0, 3}, 20}, {0, {1, 0, 1, 0, 2}, 14}, {0, {1, 0, 2, 0, 2}, 10}, {0, {1, 0, 1, 1, 1}, 9},
    {0, {1, 0, 1, 0, 1}, 9},  {0, {1, 0, 2, 0, 1}, 6},  {1, {1, 0, 2, 1, 0}, 3},  {1, {1, 0, 1, 1, 0}, 3},
    {1, {1, 0, 2, 0, 0}, 3},  {1, {2, 0, 1, 0, 2}, 25}, {1, {2, 0, 1, 1, 0}, 6},  {1, {2, 0, 1, 0, 1}, 18},
    {1, {2, 0, 2, 0, 1}, 10}, {1, {2, 0, 2, 0, 0}, 6},  {2, {3, 0, 2, 0, 0}, 10}, {2, {3, 0, 1, 0, 1}, 30},
    {2, {1, 0, 0, 0, 3}, 25}, {2, {1, 0, 0, 1, 1}, 9},  {3, {1, 0, 0, 1, 0}, 3},  {3, {1, 0, 0, 2, 0}, 3},
    {3, {1, 0, 0, 0, 2}, 18}, {3, {1, 0, 0, 1, 2}, 18}, {3, {1, 0, 0, 0, 4}, 33}, {4, {2, 0, 0, 0, 3}, 46},
    {4, {2, 0, 0, 1, 1}, 18}, {4, {2, 0, 0, 0, 2}, 36}, {5, {2, 0, 0, 1, 0}, 6},  {5, {3, 0, 0, 1, 0}, 10},
    {5, {3, 1, 1, 0, 0}, 30}, {6, {3, 0, 0, 0, 2}, 60}, {6, {3, 1, 0, 0, 1}, 60}, {6, {3, 2, 0, 0, 0}, 60},
}};
/// The pair type that runs in the pieces of the schedule.
inline constexpr int scheduled_pair_type = 8;

namespace raise_detail {

// A planned value; the values of one stage (c, e) are chained, so that a search runs over its stage.
struct Value {
  CartesianPowers T;
  int s = 0;
  int k = 0;
  int previous = -1;
};

// Position among the components of all degrees up to that of p.
constexpr int cumulative_position(CartesianPowers p) {
  return hermite_cumulative_count(p.degree()) + standard_position(p);
}

// The last letter of a non-zero component: its last direction with a non-zero power.
constexpr int last_direction(CartesianPowers p) {
  return p.z > 0 ? 2 : p.y > 0 ? 1 : 0;
}

constexpr std::size_t at(int i) {
  return static_cast<std::size_t>(i);
}

class Planner {
 public:
  explicit constexpr Planner(int pair_type) : pair_type_(pair_type), angular_(pair_angular[pair_type]) {
    for (int& last : stage_last_) last = -1;
  }

  constexpr RaisePlan plan() {
    const int nb = hermite_component_count(angular_.lb);
    for (int ia = 0; ia < hermite_component_count(angular_.la); ++ia)
      for (int ib = 0; ib < nb; ++ib) {
        RaiseStep step =
            raise(standard_component(angular_.la, ia), standard_component(angular_.lb, ib), {}, 0, 0);
        step.target = {RaisePlace::Kind::output, static_cast<std::int16_t>(ia * nb + ib)};
        append(step, {angular_.la, angular_.lb, 0, 0, 0});
      }
    plan_.piece_first[1] = plan_.step_count;
    if (pair_type_ == scheduled_pair_type) follow_schedule();
    assign_slots();
    return plan_;
  }

 private:
  // The place of [c, e | T; r, s, k], planning its step (after those it needs) on first demand.
  // Until the slots are assigned, a scratch place holds the value's number.
  constexpr RaisePlace need(CartesianPowers c, CartesianPowers e, CartesianPowers T, int s, int k) {
    if (c.degree() == 0 && e.degree() == 0) return input(T, s, k);
    const int stage =
        cumulative_position(c) * hermite_cumulative_count(angular_.lb + 1) + cumulative_position(e);
    for (int v = stage_last_[at(stage)]; v >= 0; v = values_[at(v)].previous) {
      const Value& value = values_[at(v)];
      if (value.T == T && value.s == s && value.k == k) return scratch(v);
    }
    RaiseStep step = raise(c, e, T, s, k);
    if (value_count_ == RaisePlan::capacity) {
      plan_.complete = false;
      return {};
    }
    values_[at(value_count_)] = {T, s, k, stage_last_[at(stage)]};
    stage_last_[at(stage)] = value_count_;
    step.target = scratch(value_count_++);
    append(step, {c.degree(), e.degree(), s, k, T.degree()});
    return step.target;
  }

  // The raise that forms [c, e | T; r, s, k]: the second shell's last letter while e has one, then
  // the first shell's. Every operand keeps the sum rule: the first shell's `same` operand, with
  // c one degree lower and s, k as they were, carries rA one power higher.
  constexpr RaiseStep raise(CartesianPowers c, CartesianPowers e, CartesianPowers T, int s, int k) {
    const bool second = e.degree() > 0;
    const int d = last_direction(second ? e : c);
    const CartesianPowers c1 = second ? c : c.shifted(d, -1), e1 = second ? e.shifted(d, -1) : e;
    RaiseStep step;
    step.direction = static_cast<std::uint8_t>(d);
    step.second_centre = second;
    step.up = need(c1, e1, T.shifted(d, 1), s, k);
    if (T[d] > 0) {
      step.down_factor = static_cast<std::int8_t>(T[d]);
      step.down = need(c1, e1, T.shifted(d, -1), s, k + 1);
    }
    step.same = need(c1, e1, T, second ? s + 1 : s, k);
    return step;
  }

  constexpr void append(const RaiseStep& step, RaiseClass value_class) {
    if (plan_.step_count == RaisePlan::capacity) {
      plan_.complete = false;
      return;
    }
    classes_[at(plan_.step_count)] = value_class;
    plan_.steps[at(plan_.step_count++)] = step;
  }

  // Reorders the steps by the rows of the fd schedule, each row's steps in the order of the walk,
  // and cuts them into the schedule's pieces. Every operand of a row lies in an earlier row, or
  // (in the last piece) earlier in the walk, so the order stays one in which each value is formed
  // before it is read; assign_slots checks it.
  constexpr void follow_schedule() {
    std::array<RaiseStep, RaisePlan::capacity> ordered{};
    int placed = 0;
    for (const ScheduleRow& row : fd_schedule) {
      if (placed == plan_.step_count) break;
      int values = 0;
      for (int i = 0; i < plan_.step_count; ++i)
        if (classes_[at(i)] == row.value_class) {
          ordered[at(placed++)] = plan_.steps[at(i)];
          ++values;
        }
      if (values != row.values) plan_.complete = false;
      plan_.piece_first[at(row.piece + 1)] = placed;
    }
    if (placed != plan_.step_count) plan_.complete = false;
    plan_.steps = ordered;
    plan_.piece_count = fd_schedule.back().piece + 1;
  }

  static constexpr RaisePlace scratch(int value) {
    return {RaisePlace::Kind::scratch, static_cast<std::int16_t>(value)};
  }

  // Input block T of the group H_|T| rA^r rB^s h^k, r by the sum rule.
  constexpr RaisePlace input(CartesianPowers T, int s, int k) {
    const TermTuple group{T.degree(), s, angular_.L() - T.degree() - s - 2 * k, k};
    int first = 0;
    for (const TermTuple& term : two_centre_terms(pair_type_)) {
      if (term == group)
        return {RaisePlace::Kind::input, static_cast<std::int16_t>(first + standard_position(T))};
      first += hermite_component_count(term.t);
    }
    plan_.complete = false;
    return {};
  }

  // Values to slots: a value takes a free slot at its step and gives it back after the step that
  // reads it last.
  constexpr void assign_slots() {
    std::array<int, RaisePlan::capacity> last_read{};
    for (int i = 0; i < plan_.step_count; ++i)
      for (const RaisePlace* operand : operands(plan_.steps[at(i)]))
        if (operand->kind == RaisePlace::Kind::scratch) last_read[at(operand->index)] = i;
    std::array<int, RaisePlan::capacity> slot_of{};
    std::array<bool, RaisePlan::capacity> formed{};
    std::array<int, RaisePlan::capacity> free_slots{};
    int free_count = 0;
    for (int i = 0; i < plan_.step_count; ++i) {
      RaiseStep& step = plan_.steps[at(i)];
      std::array<int, 3> released{};
      int released_count = 0;
      for (RaisePlace* operand : operands(step)) {
        if (operand->kind != RaisePlace::Kind::scratch) continue;
        const int value = operand->index;
        if (!formed[at(value)]) plan_.complete = false;
        operand->index = static_cast<std::int16_t>(slot_of[at(value)]);
        // up, same and down name different values; each is released once.
        if (last_read[at(value)] == i) released[at(released_count++)] = slot_of[at(value)];
      }
      if (step.target.kind == RaisePlace::Kind::scratch) {
        const int slot = free_count > 0 ? free_slots[at(--free_count)] : plan_.slot_count++;
        slot_of[at(step.target.index)] = slot;
        formed[at(step.target.index)] = true;
        step.target.index = static_cast<std::int16_t>(slot);
      }
      for (int r = 0; r < released_count; ++r) free_slots[at(free_count++)] = released[at(r)];
    }
  }

  static constexpr std::array<RaisePlace*, 3> operands(RaiseStep& step) {
    return {&step.up, &step.same, &step.down};
  }

  int pair_type_;
  PairAngular angular_;
  RaisePlan plan_;
  std::array<Value, RaisePlan::capacity> values_{};
  std::array<RaiseClass, RaisePlan::capacity> classes_{};  // the class of each step's value
  int value_count_ = 0;
  std::array<int, std::size_t{20} * 10> stage_last_{};  // c up to degree 3 (20), e up to 2 (10)
};

}  // namespace raise_detail

/// The plan of pair type 1..8.
template <int pair_type>
inline constexpr RaisePlan raise_plan = raise_detail::Planner(pair_type).plan();

}  // namespace torvex
