/*
 * Prepares the atomic initial guess of a molecule: it settles which basis the guess uses, loads an
 * atom's guess basis, counts the orbitals of each atom and splits the molecule into fragments with
 * their occupations. Results pass on in the returned structs, with JobState as read-only input.
 * SETATINF has to run before FROGFORMAL, which needs its list of transition metals to cut the
 * connection table. FROGFORMAL fills the fragment index, charges and multiplicities, then hands
 * the same struct to GETNOFRAG for the orbital counts. Atom and fragment numbers are 1-based,
 * while the vectors holding their data are 0-based.
 */
#include "scf/atomic_guess.hpp"

#include <algorithm>
#include <cctype>

#include "basis/basis_bookkeeping.hpp"
#include "molecule/fragments.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "text/input_text.hpp"

namespace torvex {

namespace {

constexpr int not_given = 999;
constexpr int max_guess_primitives = 150;
constexpr std::size_t basis_name_width = 16;

/// Extra p orbitals of the elements whose valence s shell has an empty p shell beside it.
int extra_p_orbitals(int z) {
  // Both ends of a range are included: z = 4 gives 3, z = 5 falls through to 0.
  constexpr std::pair<int, int> ranges[] = {{3, 4},   {11, 12}, {19, 30}, {37, 48},
                                            {55, 57}, {72, 80}, {87, 89}};
  for (const auto& [first, last] : ranges)
    if (z >= first && z <= last) return 3;
  return 0;
}
// Both ends count here too, so 57 and 89 stand as ranges of one element. The atoms found this way
// are the ones FROGFORMAL separates from their neighbours.
bool is_transition_metal(int z) {
  constexpr std::pair<int, int> ranges[] = {{21, 30}, {39, 48}, {57, 57}, {72, 80}, {89, 89}};
  for (const auto& [first, last] : ranges)
    if (z >= first && z <= last) return true;
  return false;
}
/// A real atom has one of its first four atom flags set; dummy atoms have none.
bool is_real_atom(const JobState& job, int a) {
  for (std::size_t k = 1; k <= 4; ++k)
    if (job.atom_table.table(to_size(a), k) != 0) return true;
  return false;
}
std::vector<std::int32_t> real_atom_flags(const JobState& job) {
  std::vector<std::int32_t> flags;
  for (int a = 1; a <= job.sizes.natoms; ++a) flags.push_back(is_real_atom(job, a) ? 1 : 0);
  return flags;
}

// Brings a name to one fixed form, so that two names can be compared as plain strings: cut or
// blank-padded to 16 characters, in lower case, with '#' turned into '*'. "6-31G#" becomes
// "6-31g*" followed by ten blanks.
std::string basis_name(std::string_view text) {
  std::string s(text.substr(0, std::min(text.size(), basis_name_width)));
  s.resize(basis_name_width, ' ');
  for (char& c : s) {
    // std::tolower is undefined for negative values other than EOF, so the character passes
    // through unsigned char first.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '#') c = '*';
  }
  return s;
}
// The view points into `s`, which must outlive it. For an all-blank string find_last_not_of gives
// npos, and npos + 1 wraps to 0, so the result is empty.
std::string_view trimmed(const std::string& s) {
  return std::string_view(s).substr(0, s.find_last_not_of(' ') + 1);
}

// Copies values for a report with the no-value marker replaced; the stored vectors keep their 999.
std::vector<std::int32_t> shown(std::span<const int> values, int blank_value, int shown_as) {
  std::vector<std::int32_t> v;
  for (const int x : values) v.push_back(x == blank_value ? shown_as : x);
  return v;
}

}  // namespace

GuessBasisChoice KEYGSS0(const JobState& job, int unit) {
  GuessBasisChoice choice;
  const std::string current = basis_name(job.basis_names.basis_set_name.view());
  choice.basis = current;
  WordList words;
  const int start = KEYFIND2(words, "guess  ", false, unit);
  if (start == 0) {
    GIVEUP();
    out().list(unit == 12 ? " error reading wavefunction from .in file"
                          : " error reading wavefunction from .gss file");
    out().list(" start of $guess section not found");
    SPLAT();
  }
  // Words after the header are optional. Without them the job's own basis stays chosen and project
  // ends up 0.
  if (start < words.stored()) {
    // "basgss" with no name after it names nothing: the line is refused as well.
    if (words(start + 1).rfind("basgss", 0) != 0 || start + 2 > words.stored())
      fatal(" invalid &guess line ");
    choice.basis = basis_name(words(start + 2));
  }
  // Both names went through basis_name, so a difference in case, trailing blanks or '#' against
  // '*' does not ask for a projection.
  choice.project = choice.basis != current ? 1 : 0;
  if (job.print_levels[PrintLevel::atomic_guess] > 1) {
    out().list(" current basis ......... ", trimmed(current));
    out().list(" initial guess basis ... ", trimmed(choice.basis));
  }
  if (choice.project == 1) {
    out().list(" Project from guess basis.. ", trimmed(choice.basis));
    out().list(" to current basis set ..... ", trimmed(current));
  }
  return choice;
}

GuessBasis GSSBAS(const JobState& job, BasisLibraryReader& library, int atom, std::string_view name) {
  GuessBasis guess;
  guess.basis = library.READBS(basis_request(job, atom, name));
  const LibraryBasis& b = guess.basis;
  if (b.nashg() > max_guess_primitives)
    fatal(" too many primitives in the guess basis of atom ", atom, b.nashg(), max_guess_primitives);
  if (job.print_levels[PrintLevel::atomic_guess] > 3) {
    out().list();
    out().list(" ncong ", b.ncong());
    out().list(" nashg(ia) ", b.nashg());
    out().list("    zash      coef      lash iftru kss");
    for (int k = 0; k < b.nashg(); ++k)
      out().format("(F12.5, F12.7, 3I5)", b.exponents[to_size(k)], b.coefficients[to_size(k)],
                   b.type_codes[to_size(k)], b.first_function[to_size(k)], b.contraction_tags[to_size(k)]);
    out().list(" lpmaxg(ia) ", b.ecp_first_projection);
    out().list(" lpcorg(ia) ", b.ecp_second);
    out().list();
  }
  const std::vector<std::int32_t> sizes(b.shell_primitives.begin(), b.shell_primitives.end());
  guess.contraction_map = SETJCONT(max_guess_primitives, sizes);
  return guess;
}

AtomicOrbitalCounts SETATINF(const JobState& job) {
  const int natoms = job.sizes.natoms;
  const auto z = std::span<const std::int32_t>(job.atom_geometry.atomic_number.values).first(to_size(natoms));
  const auto core =
      std::span<const std::int32_t>(job.ecp_atom_data.ecp_count_2.values).first(to_size(natoms));
  const std::vector<std::int32_t> flags = real_atom_flags(job);
  const CoreCounts c = COUNTCOR2(z, flags, core, job.int_options[IntOption::ecp_core_rounding] == 1);
  AtomicOrbitalCounts counts{c.core, c.minimal, c.core_total, 0, {}};
  const int level = job.print_levels[PrintLevel::atomic_guess];
  if (level >= 2) {
    out().list();
    out().list(" Atomic orbitals info ");
    out().list(" Atom  Inner Total ECP ");
    out().list("       Orbs  Orbs  Orbs ");
    for (int a = 1; a <= natoms; ++a)
      out().format("(16I5)", a, counts.inner[to_size(a - 1)], counts.inner_valence[to_size(a - 1)]);
  }
  for (int a = 1; a <= natoms; ++a) {
    const int extra = flags[to_size(a - 1)] != 0 ? extra_p_orbitals(z[to_size(a - 1)]) : 0;
    // The extra p orbitals enter only this total; the per-atom counts stay without them. An atom
    // with z = 3 adds its own count plus 3.
    counts.inner_valence_total += counts.inner_valence[to_size(a - 1)] + extra;
    if (level > 2)
      out().list(" AZA ", a, counts.inner_valence[to_size(a - 1)], extra, counts.inner_valence_total);
  }
  if (level >= 2) {
    out().list(" Total number of inner shell   orbitals ", counts.inner_total);
    out().list(" Total number of inner+valence orbitals ", counts.inner_valence_total);
  }
  // Going up through the atoms keeps the list ascending. Dummy atoms are left out even if their
  // atomic number lies in a metal range.
  for (int a = 1; a <= natoms; ++a)
    if (flags[to_size(a - 1)] != 0 && is_transition_metal(z[to_size(a - 1)]))
      counts.transition_metals.push_back(a);
  return counts;
}

FragmentOccupations FROGFORMAL(const JobState& job, const AtomicOrbitalCounts& counts) {
  const int natoms = job.sizes.natoms;
  const AtomChargesSpins& given = job.atom_charges_spins;
  // Each sum holds the marker until the first given value turns it into a real sum. If no atom has
  // a value the marker remains and the matching check below is skipped.
  int qsum = not_given, msum = not_given;
  for (int a = 1; a <= natoms; ++a) {
    const int q = given.formal_charge(to_size(a)), m = given.multiplicity(to_size(a));
    if (q != not_given) qsum = (qsum == not_given ? 0 : qsum) + q;
    // A multiplicity m stands for m - 1 open-shell orbitals: atoms with 3 and 2 add 2 + 1 = 3, the
    // number compared with open_shell.
    if (m != not_given) msum = (msum == not_given ? 0 : msum) + (m - 1);
  }
  if (qsum != not_given && qsum != job.gvb_counts.molecular_charge)
    fatal("Sum of formal charge <> total molecular charge", qsum, job.gvb_counts.molecular_charge);
  if (msum != not_given && msum != job.orbital_counts.open_shell)
    fatal("Number of fragment open shell orbs <> molecular open shell orbs", msum,
          job.orbital_counts.open_shell);

  // The connection table, with every bond between a transition metal and another atom cut.
  const std::vector<std::int32_t> flags = real_atom_flags(job);
  std::vector<std::int32_t> bonded(to_size(natoms) * to_size(natoms));
  auto metal = [&](int a) {
    return std::find(counts.transition_metals.begin(), counts.transition_metals.end(), a) !=
           counts.transition_metals.end();
  };
  for (int b = 1; b <= natoms; ++b)
    for (int a = 1; a <= natoms; ++a) {
      int bond = job.fragment_data.forced_near_pairs(to_size(a), to_size(b));
      // The cut overrides the table entry, forced pairs included. Two metals, or two atoms that
      // are not metals, keep their entry because metal() agrees for both.
      if (flags[to_size(a - 1)] != 0 && flags[to_size(b - 1)] != 0 && metal(a) != metal(b)) bond = 10;
      bonded[to_size(a - 1) + to_size(natoms) * to_size(b - 1)] = bond;
    }
  const Fragments found =
      FRAG(flags, BasicMatrixView<const std::int32_t>(bonded.data(), to_size(natoms), to_size(natoms)));
  FragmentOccupations f;
  f.count = found.count;
  f.fragment = found.fragment;
  const int level = job.print_levels[PrintLevel::atomic_guess];
  if (level >= 3) {
    out().list(" Number of fragments found ", f.count);
    out().list(" Fragment index ");
    out().format("(16I5)", std::vector<std::int32_t>(f.fragment.begin(), f.fragment.end()));
  }
  f.charge.assign(to_size(f.count), not_given);
  f.multiplicity.assign(to_size(f.count), not_given);
  for (int a = 1; a <= natoms; ++a) {
    const int k = f.fragment[to_size(a - 1)];
    // Atoms without a fragment, such as dummies with -1, would index before the start of the
    // vectors.
    if (k < 1) continue;
    int& q = f.charge[to_size(k - 1)];
    int& m = f.multiplicity[to_size(k - 1)];
    if (given.formal_charge(to_size(a)) != not_given)
      q = (q == not_given ? 0 : q) + given.formal_charge(to_size(a));
    // Unpaired spins add up from a singlet start: atoms with multiplicities 2 and 3 give 1 + 1 + 2
    // = 4.
    if (given.multiplicity(to_size(a)) != not_given)
      m = (m == not_given ? 1 : m) + given.multiplicity(to_size(a)) - 1;
  }
  if (level >= 3) {
    out().list(" Formal charge on each fragment ");
    out().format("(16I5)", shown(f.charge, not_given, 0));
    out().list(" Formal multiplet on each fragment ");
    out().format("(16I5)", shown(f.multiplicity, not_given, 1));
  }
  // GETNOFRAG reads count, fragment, charge and multiplicity, so it can run only after all four
  // are filled.
  GETNOFRAG(job, f);
  return f;
}

// Counts a fragment's electrons as its nuclear charges less the electrons taken over by core
// potentials and less its formal charge. It first pairs them as far as possible, then opens pairs
// until the requested multiplicity is reached.
void GETNOFRAG(const JobState& job, FragmentOccupations& f) {
  f.doubly.assign(to_size(f.count), 0);
  f.singly.assign(to_size(f.count), 0);
  std::vector<int> electrons(to_size(f.count), 0);
  // A fragment without a given charge counts as neutral; a charge of +1 starts the count at -1.
  for (int k = 1; k <= f.count; ++k)
    electrons[to_size(k - 1)] = f.charge[to_size(k - 1)] == not_given ? 0 : -f.charge[to_size(k - 1)];
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    const int k = f.fragment[to_size(a - 1)];
    if (k >= 1)
      electrons[to_size(k - 1)] +=
          job.atom_geometry.atomic_number(to_size(a)) - job.ecp_atom_data.ecp_count_2(to_size(a));
  }
  for (int k = 1; k <= f.count; ++k) {
    const auto u = to_size(k - 1);
    const int n = electrons[u];
    f.singly[u] = n % 2 != 0 ? 1 : 0;
    f.doubly[u] = (n - f.singly[u]) / 2;
    const int m = f.multiplicity[u];
    if (m != not_given && m - 1 != f.singly[u]) {
      // Two more single orbitals cost one pair, which keeps the electron count. With n = 7 and m =
      // 4, singly 1 and doubly 3 give d = 2 and become 3 and 2, still 7 electrons. For n = 8 and m
      // = 2, d is 1, which no splitting of pairs can reach.
      const int d = (m - 1) - f.singly[u];
      if (d % 2 != 0) fatal(" Can't satisfy spin on fragment ", k);
      f.singly[u] += d;
      f.doubly[u] -= d / 2;
    }
  }
  if (job.print_levels[PrintLevel::atomic_guess] >= 4) {
    out().list(" No. of doubly orbitals on each fragment");
    out().format("(16I5)", std::vector<std::int32_t>(f.doubly.begin(), f.doubly.end()));
    out().list(" No. of singly orbitals on each fragment");
    out().format("(16I5)", std::vector<std::int32_t>(f.singly.begin(), f.singly.end()));
  }
  int doubly = 0, singly = 0;
  for (int k = 0; k < f.count; ++k) {
    doubly += f.doubly[to_size(k)];
    singly += f.singly[to_size(k)];
  }
  const OrbitalCounts& c = job.orbital_counts;
  // Fragments are filled independently of each other, so agreement with the molecule shows only in
  // the totals. `core` serves here as the molecule's number of doubly occupied orbitals.
  if (doubly != c.core || singly != c.open_shell) {
    GIVEUP();
    out().list(" Wrong number of occupied orbitals found");
    if (doubly != c.core) {
      out().list("doubly occ found   ", doubly);
      out().list("doubly occ desired ", c.core);
    }
    if (singly != c.open_shell) {
      out().list("singly occ found   ", singly);
      out().list("singly occ desired ", c.open_shell);
    }
    SPLAT();
  }
}

}  // namespace torvex
