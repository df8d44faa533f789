/*
 * Prints alpha and then beta to the job output, each behind its own flag, turning the indices of a
 * printed entry into an offset in a flat array whose first index runs fastest.
 */
#include "print/polarisability_print.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "records/format_item.hpp"
#include "runtime/output.hpp"

namespace torvex {

namespace {

constexpr std::array<std::string_view, 3> axes = {"x", "y", "z"};

struct Component {
  std::string_view label;
  int i, j, k;  // 0 = x, 1 = y, 2 = z
};

// The components printed, in their order; the last one only with the hyperpolarisability flag 2.
constexpr std::array<Component, 10> components = {{
    {"beta(x,x,x)=", 0, 0, 0},
    {"beta(y,y,y)=", 1, 1, 1},
    {"beta(z,z,z)=", 2, 2, 2},
    {"beta(x,y,y)=", 0, 1, 1},
    {"beta(x,z,z)=", 0, 2, 2},
    {"beta(y,x,x)=", 1, 0, 0},
    {"beta(y,z,z)=", 1, 2, 2},
    {"beta(z,x,x)=", 2, 0, 0},
    {"beta(z,y,y)=", 2, 1, 1},
    {"beta(x,y,z)=", 0, 1, 2},
}};

}  // namespace

void POLAROUT(int polarisability_flag, int hyperpolarisability_flag, std::span<const double, 9> alpha,
              std::span<const double, 27> beta) {
  if (polarisability_flag == 1) {
    out().list("--------polarizability (in AU)-----------");
    out().list(" ");
    // One statement: the format's three entries a line take row i of the tensor.
    std::vector<FormatItem> items;
    // The outer loop is the row, so the items come as xx, xy, xz, yx and so on, although alpha is
    // stored by columns: for i = 0, j = 2 the value is alpha[6], printed after "alpha(x z)=".
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = 0; j < 3; ++j) {
        items.emplace_back(axes[i]);
        items.emplace_back(axes[j]);
        items.emplace_back(alpha[i + 3 * j]);
      }
    }
    out().write_formatted("(3('alpha(',A1,1X,A1,')=',1X,F11.3,2X))", items);
    out().list(" ");
  }
  if (hyperpolarisability_flag < 1) return;

  // The offset is i + 3j + 9k, so b(0, 1, 2) reads beta[21].
  auto b = [&](int i, int j, int k) {
    return beta[static_cast<std::size_t>(i) + 3 * static_cast<std::size_t>(j) +
                9 * static_cast<std::size_t>(k)];
  };
  out().list("----first hyperpolarizability (in AU)-------");
  out().list(" ");
  // Just the exact value 2 adds the last entry; 1 or 3 prints nine. This drops the entry by
  // position, so beta(x,y,z) has to stay at the end of the table.
  const std::size_t printed = hyperpolarisability_flag == 2 ? components.size() : components.size() - 1;
  for (std::size_t c = 0; c < printed; ++c) {
    const Component& component = components[c];
    out().format("(A,F11.3)", component.label, b(component.i, component.j, component.k));
  }
  out().format("(A,F11.3)", "sum beta(x)=", b(0, 0, 0) + b(0, 1, 1) + b(0, 2, 2));
  out().format("(A,F11.3)", "sum beta(y)=", b(1, 0, 0) + b(1, 1, 1) + b(1, 2, 2));
  out().format("(A,F11.3)", "sum beta(z)=", b(2, 0, 0) + b(2, 1, 1) + b(2, 2, 2));
  out().list(" ");
}

}  // namespace torvex
