#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "state/job_state.hpp"

namespace torvex::testing {

// Small point groups written out as symtry.lis files, with molecules that have their symmetry.

using Matrix3 = std::array<double, 9>;  // rows listed: m[3 * i + j] = R(i, j)

struct FileOperation {
  std::array<int, 3> codes{};
  double theta = 0, phi = 0;  // of the axis or the plane's normal
  std::string name;
  Matrix3 matrix{};
};

struct FileType {
  std::string name;
  int images = 1;
  std::vector<double> characters;
};

struct FileAtom {
  std::array<double, 3> xyz{};
  double mass = 1;
  bool dummy = false;
};

struct SymmetryFile {
  std::string group;
  std::vector<FileOperation> operations;
  std::vector<int> irrep_dimensions;
  std::vector<FileType> types;
};

inline Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
  Matrix3 c{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) c[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    }
  }
  return c;
}

/// Rotation by angle w about the unit axis n (right-handed), times -1 when improper.
inline Matrix3 rotation(std::array<double, 3> n, double w, bool improper = false) {
  const double c = std::cos(w), s = std::sin(w), t = 1 - c;
  Matrix3 r{t * n[0] * n[0] + c,        t * n[0] * n[1] - s * n[2], t * n[0] * n[2] + s * n[1],
            t * n[0] * n[1] + s * n[2], t * n[1] * n[1] + c,        t * n[1] * n[2] - s * n[0],
            t * n[0] * n[2] - s * n[1], t * n[1] * n[2] + s * n[0], t * n[2] * n[2] + c};
  if (improper) {
    for (double& x : r) x = -x;
  }
  return r;
}

/// Reflection through the plane with unit normal n.
inline Matrix3 reflection(std::array<double, 3> n) {
  Matrix3 r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[3 * i + j] = (i == j ? 1.0 : 0.0) - 2 * n[i] * n[j];
  }
  return r;
}

inline FileOperation operation(std::string name, int order, std::array<double, 3> axis, const Matrix3& m) {
  FileOperation op;
  op.codes = {order, 1, 1};
  op.theta = std::acos(std::max(-1.0, std::min(1.0, axis[2])));
  op.phi = std::atan2(axis[1], axis[0]);
  op.name = std::move(name);
  op.matrix = m;
  return op;
}

inline const Matrix3 unit3{1, 0, 0, 0, 1, 0, 0, 0, 1};

/// C2v: E, C2(z), sigma(xz), sigma(yz).
inline SymmetryFile c2v_file() {
  SymmetryFile f;
  f.group = "C2v";
  f.operations = {operation("E", 1, {0, 0, 1}, unit3),
                  operation("C2", 2, {0, 0, 1}, rotation({0, 0, 1}, std::numbers::pi)),
                  operation("sigma_v1", 2, {0, 1, 0}, reflection({0, 1, 0})),
                  operation("sigma_v2", 2, {1, 0, 0}, reflection({1, 0, 0}))};
  f.irrep_dimensions = {1, 1, 1, 1};
  f.types = {{"A1", 1, {1, 1, 1, 1}},
             {"A2", 1, {1, 1, -1, -1}},
             {"B1", 1, {1, -1, 1, -1}},
             {"B2", 1, {1, -1, -1, 1}}};
  return f;
}

/// C3 about z: E, C3, C3^2; E is a complex pair (real row, imaginary row).
inline SymmetryFile c3_file() {
  const double w = 2 * std::numbers::pi / 3;
  SymmetryFile f;
  f.group = "C3";
  f.operations = {operation("E", 1, {0, 0, 1}, unit3), operation("C3", 3, {0, 0, 1}, rotation({0, 0, 1}, w)),
                  operation("C3^2", 3, {0, 0, 1}, rotation({0, 0, 1}, 2 * w))};
  f.irrep_dimensions = {1, 2};
  f.types = {{"A", 1, {1, 1, 1}},
             {"E+", 2, {1, std::cos(w), std::cos(2 * w)}},
             {"E-", 0, {0, std::sin(w), std::sin(2 * w)}}};
  return f;
}

/// C3v about z with a mirror plane xz: E, C3, C3^2, and the three planes.
inline SymmetryFile c3v_file() {
  const double w = 2 * std::numbers::pi / 3;
  SymmetryFile f;
  f.group = "C3v";
  f.operations = {operation("E", 1, {0, 0, 1}, unit3), operation("C3", 3, {0, 0, 1}, rotation({0, 0, 1}, w)),
                  operation("C3^2", 3, {0, 0, 1}, rotation({0, 0, 1}, 2 * w))};
  for (int k = 0; k < 3; ++k) {
    const std::array<double, 3> normal{-std::sin(k * w / 2 * 1.0), std::cos(k * w / 2 * 1.0), 0};
    f.operations.push_back(operation("sigma_v" + std::to_string(k + 1), 2, normal, reflection(normal)));
  }
  f.irrep_dimensions = {1, 1, 2};
  // The partners of E project with the diagonal elements of its (x, y) matrices.
  std::vector<double> ea, eb;
  for (const auto& op : f.operations) {
    ea.push_back(op.matrix[0]);
    eb.push_back(op.matrix[4]);
  }
  f.types = {{"A1", 1, {1, 1, 1, 1, 1, 1}}, {"A2", 1, {1, 1, 1, -1, -1, -1}}, {"Ea", 1, ea}, {"Eb", 1, eb}};
  return f;
}

/// Td with the C2 axes along x, y, z: the 24 operations built from their generators.
inline SymmetryFile td_file() {
  SymmetryFile f;
  f.group = "Td";
  struct Op {
    std::string name;
    std::array<double, 3> axis;
    Matrix3 m;
  };
  std::vector<Op> ops{{"E", {0, 0, 1}, unit3}};
  auto add = [&](const std::string& name, std::array<double, 3> axis, const Matrix3& m) {
    for (auto& known : ops) {
      double d = 0;
      for (int i = 0; i < 9; ++i) d += std::abs(known.m[i] - m[i]);
      if (d < 1e-9) return;
    }
    ops.push_back({name, axis, m});
  };
  const double s3 = 1 / std::sqrt(3.0);
  const double s2 = 1 / std::sqrt(2.0);
  const std::array<std::array<double, 3>, 4> c3_axes{
      {{s3, s3, s3}, {-s3, -s3, s3}, {-s3, s3, -s3}, {s3, -s3, -s3}}};
  for (auto& n : c3_axes) {
    add("C3", n, rotation(n, 2 * std::numbers::pi / 3));
    add("C3", n, rotation(n, 4 * std::numbers::pi / 3));
  }
  for (int k = 0; k < 3; ++k) {
    std::array<double, 3> n{0, 0, 0};
    n[static_cast<std::size_t>(k)] = 1;
    add("C2", n, rotation(n, std::numbers::pi));
    // S4 = sigma_h C4: rotation by w then reflection through the plane normal to n.
    add("S4", n, multiply(reflection(n), rotation(n, std::numbers::pi / 2)));
    add("S4", n, multiply(reflection(n), rotation(n, 3 * std::numbers::pi / 2)));
  }
  const std::array<std::array<double, 3>, 6> normals{
      {{s2, -s2, 0}, {s2, s2, 0}, {s2, 0, -s2}, {s2, 0, s2}, {0, s2, -s2}, {0, s2, s2}}};
  for (auto& n : normals) add("sigma_d", n, reflection(n));
  for (auto& op : ops) {
    int order = op.name == "E" ? 1 : op.name == "C3" ? 3 : op.name == "S4" ? 4 : 2;
    f.operations.push_back(operation(op.name, order, op.axis, op.m));
  }
  // Characters by class, read off the class of each operation: E, 8C3, 3C2, 6S4, 6sigma_d.
  auto chi = [&](std::array<double, 5> by_class) {
    std::vector<double> row;
    for (auto& op : f.operations) {
      const int c = op.name == "E" ? 0 : op.name == "C3" ? 1 : op.name == "C2" ? 2 : op.name == "S4" ? 3 : 4;
      row.push_back(by_class[static_cast<std::size_t>(c)]);
    }
    return row;
  };
  f.irrep_dimensions = {1, 1, 2, 3, 3};
  // Degenerate partners project with the diagonal elements of their matrices: T2 is (x, y, z),
  // T1 the same times the determinant, E the pair (2zz - xx - yy)/sqrt6, (xx - yy)/sqrt2 of
  // quadratic forms Q, acted on as R Q R^T.
  auto diagonal = [&](int k, bool axial) {
    std::vector<double> row;
    for (const auto& op : f.operations) {
      const Matrix3& m = op.matrix;
      const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                         m[2] * (m[3] * m[7] - m[4] * m[6]);
      row.push_back(m[static_cast<std::size_t>(4 * k)] * (axial ? det : 1.0));
    }
    return row;
  };
  auto quadratic = [&](const std::array<double, 3>& q) {
    std::vector<double> row;
    for (const auto& op : f.operations) {
      const Matrix3& m = op.matrix;
      // tr(Q R Q R^T) for diagonal Q: sum_ij q_i q_j R_ij^2.
      double t = 0;
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
          t += q[static_cast<std::size_t>(i)] * q[static_cast<std::size_t>(j)] * m[3 * i + j] * m[3 * i + j];
      }
      row.push_back(t);
    }
    return row;
  };
  const double r6 = 1 / std::sqrt(6.0), r2 = 1 / std::sqrt(2.0);
  f.types = {{"A1", 1, chi({1, 1, 1, 1, 1})},
             {"A2", 1, chi({1, 1, 1, -1, -1})},
             {"Ea", 1, quadratic({-r6, -r6, 2 * r6})},
             {"Eb", 1, quadratic({r2, -r2, 0})},
             {"T1a", 1, diagonal(0, true)},
             {"T1b", 1, diagonal(1, true)},
             {"T1c", 1, diagonal(2, true)},
             {"T2a", 1, diagonal(0, false)},
             {"T2b", 1, diagonal(1, false)},
             {"T2c", 1, diagonal(2, false)}};
  return f;
}

/// The text of symtry.lis for these atoms (real atoms first, then dummies) and group.
inline std::string symmetry_file_text(const std::vector<FileAtom>& atoms, const SymmetryFile& f) {
  std::string text = " symmetry of the test molecule\n";
  text += "  " + std::to_string(atoms.size()) + "\n";
  char line[200];
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t a = 0; a < atoms.size(); ++a) {
      if (atoms[a].dummy != (pass == 1)) continue;
      std::snprintf(line, sizeof line, "%5zu %22.15f %22.15f %22.15f\n", a + 1, atoms[a].xyz[0],
                    atoms[a].xyz[1], atoms[a].xyz[2]);
      text += line;
    }
  }
  text += "Point group = " + f.group + "\n";
  text += "Number of operations = " + std::to_string(f.operations.size()) + "\n";
  for (const auto& op : f.operations) {
    std::snprintf(line, sizeof line, "%5d%5d%5d%20.16f%20.16f  %-8s\n", op.codes[0], op.codes[1], op.codes[2],
                  op.theta, op.phi, op.name.c_str());
    text += line;
    for (int i = 0; i < 3; ++i) {
      std::snprintf(line, sizeof line, " %22.17f %22.17f %22.17f\n", op.matrix[3 * i], op.matrix[3 * i + 1],
                    op.matrix[3 * i + 2]);
      text += line;
    }
  }
  text += "Irreducible representations: " + std::to_string(f.irrep_dimensions.size()) + "\n";
  for (int d : f.irrep_dimensions) text += " " + std::to_string(d);
  text += "\n Character table\n";
  for (const auto& t : f.types) {
    text += t.name + " " + std::to_string(t.images) + "\n";
    for (double c : t.characters) {
      std::snprintf(line, sizeof line, " %.17g", c);
      text += line;
    }
    text += "\n";
  }
  return text;
}

/// Puts the atoms into the job: geometry, masses, and the four kind columns (all 1 for real atoms).
inline void set_atoms(JobState& job, const std::vector<FileAtom>& atoms) {
  job.sizes.natoms = static_cast<std::int32_t>(atoms.size());
  for (std::size_t a = 1; a <= atoms.size(); ++a) {
    for (std::size_t k = 1; k <= 3; ++k) job.atom_geometry.xyz(a, k) = atoms[a - 1].xyz[k - 1];
    job.geometry_extras.atom_masses(a) = atoms[a - 1].mass;
    for (std::size_t k = 1; k <= 4; ++k) job.atom_table.table(a, k) = atoms[a - 1].dummy ? 0 : 1;
  }
}

/// Methane-like: a carbon at the origin and hydrogens on the C3 axes of td_file().
inline std::vector<FileAtom> methane() {
  const double h = 1.19;
  return {{{0, 0, 0}, 12}, {{h, h, h}, 1}, {{-h, -h, h}, 1}, {{-h, h, -h}, 1}, {{h, -h, -h}, 1}};
}

inline std::vector<FileAtom> water() {
  return {{{0, 0, 0.12}, 16}, {{0, 1.43, -0.98}, 1}, {{0, -1.43, -0.98}, 1}};
}

/// NH3-like: a nitrogen on z and three hydrogens below it, each in one mirror plane of c3v_file().
inline std::vector<FileAtom> ammonia() {
  std::vector<FileAtom> atoms{{{0, 0, 0.13}, 14}};
  for (int k = 0; k < 3; ++k) {
    const double w = 2 * std::numbers::pi / 3 * k;
    atoms.push_back({{1.77 * std::cos(w), 1.77 * std::sin(w), -0.6}, 1});
  }
  return atoms;
}

}  // namespace torvex::testing
