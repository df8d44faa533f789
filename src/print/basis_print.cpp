/*
 * Writes a job's basis tables to the printed output: shells, normalised coefficients, core
 * potential terms and per-atom block counts. PRINTBF, PRINTBF1 and PRINTDF each print a shell list
 * and then call coefficient_table, which leaves the rows to coefficient_rows. The shell-count
 * table passed in (nash, nash1 or nash2) sets how many shells of each atom are listed, while the
 * per-shell values come from the same tables for every set. The job is only read, and all text
 * goes through out(), so the order of the calls is the order of the lines on the page.
 */
#include "print/basis_print.hpp"

#include <initializer_list>
#include <string_view>

#include "runtime/output.hpp"

namespace torvex {

namespace {

using Index = std::size_t;

// Converts a signed loop counter without shifting its base: at(a) goes to the 1-based tables, at(a
// - 1) to the 0-based label arrays. A negative argument would wrap to a huge index, so ranges are
// tested before the call.
Index at(int i) {
  return static_cast<Index>(i);
}

// The atom number is 1-based. The view points into the job's label storage, so it must not outlive
// the job.
std::string_view label_of(const JobState& job, int atom) {
  return job.atom_labels.symbol[at(atom - 1)].view();
}

// Each text becomes one output line. The column heads are stacked this way, so their words read
// down the page.
void lines(std::initializer_list<std::string_view> texts) {
  for (std::string_view text : texts) out().list(text);
}

/// The layout of one coefficient table: its two heading formats.
struct CoefficientHeadings {
  std::string_view heading;
  std::string_view rule;
};

// The three heading sets name the same columns and differ only in their blanks, so the single row
// format in coefficient_rows serves them all.
constexpr CoefficientHeadings set2_coefficients{
    "('atom     l    e    n           z',12X,'rcoef           rmfac      rcoef*rmfac')",
    "('----    ---  ---  ---      ---------',6X,'----------     ----------    -----------')"};
constexpr CoefficientHeadings normal_coefficients{
    "(1X,'atom    l    e    n           z    ',7X,'rcoef           rmfac     rcoef*rmfac')",
    "(1X,'----    ---  ---  ---     ---------',5X,'----------     ----------   -----------')"};
constexpr CoefficientHeadings dealiasing_coefficients{
    "('atom     l    e    n           z',11X,'rcoef           rmfac     rcoef*rmfac')",
    "('----    ---  ---  ---      ---------',5X,'----------     ----------   -----------')"};

/// One line per shell (first component) and one per further component.
void coefficient_rows(const JobState& job, const FixedTable<std::int32_t, 200>& shell_counts) {
  const auto& sizes = job.shell_size_tables;
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    for (int j = 1; j <= shell_counts(at(a)); ++j) {
      int l = job.contraction_tables.l(at(j), at(a));
      // The type is tested before it indexes the size tables. A type outside 1..30 gets no
      // components, so the shell prints no line at all.
      int components = l >= 1 && l <= 30 ? sizes.component_count(at(l)) : 0;
      int first_code = l >= 1 && l <= 31 ? sizes.component_offset(at(l)) : 0;
      int first_function = job.basis_shell_data.nfsh(at(j), at(a));
      double z = job.contraction_tables.z(at(j), at(a));
      double rcoef = job.basis_shell_data.rcoef(at(j), at(a));
      for (int i = 1; i <= components; ++i) {
        int code = first_code + i;
        // Only codes 1 to 165 have a label; any other code prints four blanks, which keeps the A4
        // column in place.
        std::string_view name = code >= 1 && code <= 165
                                    ? job.basis_label_tables.labels_1[at(code - 1)].view()
                                    : std::string_view("    ");
        // Outside the 153 rows and 17 columns read here the factor is taken as 0, so both rmfac
        // and the product print as zero.
        double rmfac = i <= 153 && l <= 17 ? job.angular_tables.cart_norm(at(i), at(l)) : 0.0;
        // Only the first component's line carries the atom, shell, z and rcoef. The later lines
        // skip 11X for 1X,A4,I5,1X and 30X for two F15.6 fields, so the columns stay aligned. With
        // nfsh = 7 and three components, the function numbers are 8, 9 and 10.
        if (i == 1)
          out().format("(1X,A4,I5,1X,A4,I5,4F15.6)", label_of(job, a), j, name, first_function + i, z, rcoef,
                       rmfac, rcoef * rmfac);
        else
          out().format("(11X,A4,I5,30X,2F15.6)", name, first_function + i, rmfac, rcoef * rmfac);
      }
    }
  }
}

void coefficient_table(const JobState& job, std::string_view title, const CoefficientHeadings& headings,
                       const FixedTable<std::int32_t, 200>& shell_counts) {
  lines({title, "        s", "        h    t", "        e    y", "        l    p    f"});
  out().format(headings.heading);
  out().format(headings.rule);
  coefficient_rows(job, shell_counts);
}

// The headings are parameters because the callers space them differently. The count table only
// selects how many leading rows of each atom's column are shown; an atom with count 0 prints
// nothing.
void shell_table(const JobState& job, std::string_view heading, std::string_view rule,
                 const FixedTable<std::int32_t, 200>& shell_counts) {
  lines({" Gaussian Functions - Shell information", "        s    j", "        h    c  i       n",
         "        e    o  s       f", "        l    n  h       s"});
  out().format(heading);
  out().format(rule);
  for (int a = 1; a <= job.sizes.natoms; ++a)
    for (int j = 1; j <= shell_counts(at(a)); ++j)
      out().format("(1X,A4,I5,I5,I3,I3,I5,3F16.7)", label_of(job, a), j,
                   job.shell_derivative_maps.jcont(at(j), at(a)), job.carried.ishl(at(j), at(a)),
                   job.contraction_tables.l(at(j), at(a)), job.basis_shell_data.nfsh(at(j), at(a)),
                   job.contraction_tables.z(at(j), at(a)), job.contraction_tables.coef(at(j), at(a)),
                   job.basis_shell_data.rcoef(at(j), at(a)));
}

}  // namespace

void PRINTBF1(const JobState& job) {
  // One count table serves both calls, so shell j in the first table is the same shell j in the
  // second.
  const auto& nash2 = job.basis_indices.nash2;
  shell_table(job, "('atom     l    t  l  l    h',11X,'z              coef            rcoef')",
              "('----    ---  --- -- --  ---',6X,'----------      ----------       ---------')", nash2);
  coefficient_table(job, " Gaussian Functions - Normalized coefficients", set2_coefficients, nash2);
}

void PRINTBF(const JobState& job) {
  lines({" Basis set name for each atom", " Atom Basis "});
  for (int a = 1; a <= job.sizes.natoms; ++a)
    out().format("(2X,A4,1X,A16)", label_of(job, a), job.basis_names.atom_basis_set_name[at(a - 1)].view());
  // The two tables can differ in length: this one runs over nash, the coefficients below over
  // nash2.
  shell_table(job, "('atom     l    t  l  l    h',10X,'z              coef            rcoef')",
              "('----    ---  --- -- --  ---',5X,'----------      ----------       ---------')",
              job.basis_indices.nash);
  coefficient_table(job, " Gaussian Functions - Normalized coefficients", normal_coefficients,
                    job.basis_indices.nash2);
}

void PRINTDF(const JobState& job) {
  const auto& shells = job.basis_indices.nash1;
  // These rows have neither the ishl nor the coef column of shell_table, so the heads, the rule
  // and the row format are written out here and have to be changed together.
  lines({" Dealiasing Functions - Shell information", "        s    j", "        h    c       n",
         "        e    o       f", "        l    n       s"});
  out().format("('atom     l    t  l    h',11X,'z              rcoef')");
  out().format("('----    ---  --- --  ---',6X,'----------       ---------')");
  for (int a = 1; a <= job.sizes.natoms; ++a)
    for (int j = 1; j <= shells(at(a)); ++j)
      out().format("(1X,A4,I5,I5,I3,I5,2F16.7)", label_of(job, a), j,
                   job.shell_derivative_maps.jcont(at(j), at(a)), job.contraction_tables.l(at(j), at(a)),
                   job.basis_shell_data.nfsh(at(j), at(a)), job.contraction_tables.z(at(j), at(a)),
                   job.basis_shell_data.rcoef(at(j), at(a)));
  coefficient_table(job, " Dealiasing Functions - Normalized coefficients", dealiasing_coefficients, shells);
}

void PRINTECP(const JobState& job) {
  constexpr std::string_view letters = "spdfghijk";
  // Maps an angular number to its letter, 0 being s and 3 being f; a number outside the string
  // gives '?' instead of an illegal index.
  auto letter = [&](int l) { return l >= 0 && l < static_cast<int>(letters.size()) ? letters[at(l)] : '?'; };
  out().list(" ");
  out().list(" Effective Core Potential ");
  out().list(" ");
  out().list(" Atom  Electrons represented by ECP");
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    out().format("(1X,A4,12X,I5)", label_of(job, a), job.ecp_atom_data.ecp_count_1(at(a)));
    int L = job.ecp_atom_data.ecp_count_2(at(a));
    // The value -1 marks an atom without potential terms, which prints its electron line only. A
    // value of 0 is valid and gives one projection.
    if (L == -1) continue;
    out().format("(10X,'    Maximum angular term     ',I5)", L);
    // Counts terms across all projections of the atom, because they are stored back to back. With
    // counts 2 and 3, projection 1 reads entries 1 and 2, and projection 2 reads 3 to 5; a reset
    // inside the loop would print the first entries again.
    int term = 0;
    // The first projection is named by the top letter alone, the others as differences from it: L
    // = 2 prints d, then s-d, then p-d.
    for (int p = 1; p <= L + 1 && p <= 16; ++p) {
      if (p == 1) {
        out().format(
            "(1X,A1,' Potential',6X,'1/r^n   Exponent  Coefficient',/,'                  -----   --------  "
            "-----------')",
            std::string(1, letter(L)));
      } else {
        std::string name{letter(p - 2), '-', letter(L)};
        out().format(
            "(1X,A3,' Potential',4X,'1/r^n   Exponent  Coefficient',/,'                  -----   --------  "
            "-----------')",
            name);
      }
      // Each atom has 16 slots whether used or not, so projection 3 of atom 2 is element 16 + 3 =
      // 19. A p of 17 would read the next atom's first slot, hence the cap in the loop.
      int terms = job.ecp_atom_data.ecp_term_counts(at(16 * (a - 1) + p));
      // The second test stops at 150 entries per atom, whatever the stored counts say.
      for (int t = 0; t < terms && term < 150; ++t, ++term)
        out().format("(1X,'                   ',I1,2F13.7)", job.carried.ecp_powers(at(term + 1), at(a)),
                     job.carried.ecp_exponents(at(term + 1), at(a)),
                     job.carried.ecp_coefficients(at(term + 1), at(a)));
    }
  }
}

void PRINTBL(const JobState& job) {
  const auto& b = job.basis_indices;
  const auto& s = job.shell_table;
  lines({" Gaussian Functions - Atom information", "      n        n  n                n   n  n     n  n",
         "      u  i  n  a  a     n  n   n   a   a  c  n  s  s",
         "      m  c  a  s  s  n  a  a   a   s   s  b  s  b  b",
         "      a  h  s  h  h  a  f  f   s   t   t  l  b  l  l",
         "atom  t  g  h  1  2  f  1  2   t   1   2  k  l  1  2",
         "---- -- -- -- -- -- -- -- --  --  --  -- -- -- -- --"});
  // The argument order has to follow the stacked heads above, which are plain text and not tied to
  // the values.
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    Index slot = at(a);
    out().format("(1X,A4,8I3,3I4,4I3)", label_of(job, a), job.atom_geometry.atomic_number(at(a)),
                 job.atom_geometry.electron_count(at(a)), b.nash(at(a)), b.nash1(at(a)), b.nash2(at(a)),
                 b.naf(slot), b.naf1(slot), b.naf2(slot), b.nast(slot), b.nast1(slot), b.nast2(slot),
                 job.basis_block_table.ncblk(at(a)), s.nsbl(at(a)), s.nsbl1(at(a)), s.nsbl2(at(a)));
  }
  lines({" Gaussian Functions - Superblock information", "                i    i  i          i",
         "        b  n    c    c  s          f", "        l  b    s    e  k  k  m    s",
         "        o  l    t    n  i  s  a    t", "        c  k    r    d  p  b  m    r",
         "atom    k  f    2    2  2  l  a    t", "----  --- --  ---  --- -- -- --  ---"});
  // These tables take the atom as first index and the superblock as second, the reverse of the
  // per-shell tables. At most 36 superblocks are listed for an atom.
  for (int a = 1; a <= job.sizes.natoms; ++a)
    for (int k = 1; k <= s.nsbl2(at(a)) && k <= 36; ++k)
      out().format("(1X,A4,I5,I3,2I5,3I3,I5)", label_of(job, a), k, s.nblkf(at(a), at(k)),
                   s.icstr2(at(a), at(k)), s.icend2(at(a), at(k)), s.iskip2(at(a), at(k)),
                   job.block_set_tables.ksbl(at(a), at(k)), s.mama(at(a), at(k)), s.ifstrt(at(a), at(k)));
}

}  // namespace torvex
