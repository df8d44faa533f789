/*
 * Writes the state of a job as a formatted input file made of sections that open with "&name" and
 * close with "&". ZINOUT supplies an nbf x nbf work array to INOUT, which opens or rewinds the
 * unit and runs the stages of one RestartFile in a fixed order. Some sections are formed from the
 * job's data, others are copied from the input. The geometry stage has to precede the orbitals and
 * the Hessian, since it stores the rotation applied to both. A failed write that goes through the
 * checked path ends the file early, and the job continues.
 */
#include "restart/restart_writer.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "basis/true_basis.hpp"
#include "print/matrix_print.hpp"
#include "records/number_edit.hpp"
#include "records/units.hpp"
#include "restart/generated_blocks.hpp"
#include "restart/hessian_block.hpp"
#include "restart/internal_coordinates.hpp"
#include "restart/section_copy.hpp"
#include "restart/zmatrix_block.hpp"
#include "restart/zvariable_block.hpp"
#include "runtime/fatal.hpp"
#include "runtime/work_array.hpp"
#include "storage/strip_store.hpp"
#include "text/characters.hpp"

namespace torvex {

namespace {

constexpr std::string_view term = "&";

/// Thrown after a failed write with an error branch has been reported: the file keeps what it has.
struct WritingStopped {};

/// The stages of the file share the job, the unit and the request.
class RestartFile {
 public:
  // Keeps references only, so the job, the scratch storage and the request must outlive the
  // object.
  RestartFile(JobState& job, std::span<double> scratch, const RestartRequest& request)
      : job_(job), scratch_(scratch), request_(request), file_(unit(restart_unit)) {}

  void header_and_keywords();
  void geometries();
  void optional_sections();
  void initial_guess();
  void hessian();
  void comparison_and_files();

 private:
  bool has(InputSection section) const {
    return job_.keyword_table.keyword_flags(static_cast<std::size_t>(section)) > 0;
  }
  /// A write with an error branch: a failure is reported (" Error writing to unit" ... " in subr
  /// inout") and ends the writing of the file, not the run.
  template <class... T>
  void write(std::string_view edit, const T&... items) {
    // Only writes made through this function can raise WritingStopped; the stages that call
    // file_.format or file_.list directly bypass it.
    const IoStatus status = file_.try_format(edit, items...);
    if (status.ok()) return;
    WRFAIL2(restart_unit, "inout", status.code);
    throw WritingStopped{};
  }
  // The text goes through an A edit as data, so characters in it are not read as edit descriptors.
  void line(std::string_view text) { write("(A)", text); }
  std::string label(int atom) const { return std::string(job_.atom_labels.symbol[to_size(atom - 1)].view()); }
  // A number outside 1..natoms gives four blanks, which keeps the index inside the symbol table;
  // label() has no such check and needs a valid atom.
  std::string atom_label(int atom) const {
    return atom >= 1 && atom <= job_.sizes.natoms ? label(atom) : std::string(4, ' ');
  }
  void atom_rows(std::string_view title, const FixedTable<double, 200, 3>& values);
  void lmp2_block();

  JobState& job_;
  std::span<double> scratch_;
  const RestartRequest& request_;
  Unit& file_;
  // Set by geometries() from OUTZMAT and read by initial_guess() and hessian(); until then it is
  // the identity.
  Rotation zmat_rotation_ = identity_rotation;
};

std::string integer_text(int value, int width) {
  std::string field;
  edit::put_integer(field, value, width, 0, false);
  return field;
}

std::string fixed_text(double value, int width, int decimals) {
  std::string field;
  edit::put_fixed(field, value, width, decimals, 0);
  return field;
}

std::string trimmed(std::string_view text) {
  return std::string(text.substr(0, static_cast<std::size_t>(LNBLNK(text))));
}

void RestartFile::header_and_keywords() {
  const InputRecords& records = job_.input_records;
  // Only the first three characters decide: "OFF" leaves the title line out.
  if (records[InputText::switch_word].view().substr(0, 3) != "OFF")
    line("DELPHI: " + trimmed(records[InputText::switch_word].view()) + " " +
         trimmed(records[InputText::further_1].view()) + " " + trimmed(records[InputText::further_2].view()));
  // At most 20 comment records are written, whatever the count says; a count of 0 writes none.
  for (int k = 1; k <= std::min(records.comment_count, 20); ++k)
    line(trimmed(records.comments[to_size(k - 1)].view()));
  file_.list(" ");

  // The section stays open from here to the closing line below, so the keywords taken from the
  // job's state follow those KEYCOPY writes.
  line("&gen ");
  KEYCOPY(restart_unit, "gen");
  const auto& settings = job_.geometry_settings.integers;
  const int iqst = settings(static_cast<std::size_t>(GeometrySetting::iqst));
  const int itrvec = settings(static_cast<std::size_t>(GeometrySetting::itrvec));
  if (iqst != 0) line("iqst=" + integer_text(iqst, 1));
  if (itrvec != 0) line("itrvec=" + integer_text(itrvec, 3));
  const ZmatrixState& z = job_.zmatrix_state;
  if (z.ipkat_switch != 0) {
    // The narrowest field that holds the value; a negative one takes three columns.
    const int width = z.ipkat >= 0 && z.ipkat < 10 ? 1 : z.ipkat >= 0 && z.ipkat < 100 ? 2 : 3;
    // For example, 7 is written in one column, 42 in two, and 128 or -1 in three.
    line("ipkat=" + integer_text(z.ipkat, width));
  }
  const SolvationState& solvation = job_.solvation_state;
  // The energy is written only if its flag is non-zero and both the solvation run and a method are
  // on. nogas=1 is added only where the job itself has nogas at 0.
  if (solvation.solvation_energy_flag != 0.0 && job_.job_flags.solvation_run > 0 &&
      job_.job_flags.solvation_method > 0) {
    line("esolv0=" + fixed_text(solvation.solvation_energy, 18, 11));
    if (solvation.nogas == 0) line("nogas=1");
  }
  if (job_.flags.symmetry_dropped > 0) line("idoabe=" + integer_text(job_.flags.symmetry_dropped, 1));
  if (request_.level >= 1) line("energy=" + fixed_text(job_.scf_energies.term5, 18, 11));
  line(term);
  if (has(InputSection::echo)) line("&echo &");
}

// The table has 200 rows, so natoms must not exceed 200. E23.15 keeps 15 significant digits of
// each component.
void RestartFile::atom_rows(std::string_view title, const FixedTable<double, 200, 3>& values) {
  line(title);
  for (int a = 1; a <= job_.sizes.natoms; ++a)
    write("(A,3(1X,E23.15,1X))", label(a), values(to_size(a), 1), values(to_size(a), 2),
          values(to_size(a), 3));
  line(term);
}

void RestartFile::geometries() {
  const ZmatrixState& z = job_.zmatrix_state;
  // The plain header serves only the orientation pair (3, 1); for any other pair OUTZHDR writes
  // the header line, so nothing else may open the section.
  if (z.zmat_orient(1) == 3 && z.zmat_orient(2) == 1)
    line("&zmat");
  else
    OUTZHDR(job_, restart_unit);
  // The call both writes the rows and returns the rotation, which must be kept: orbitals and
  // Hessian have to be turned by the same one to match the geometry in the file.
  zmat_rotation_ = OUTZMAT(job_, 0, restart_unit);
  line(term);
  if (z.nzvar > 0) {
    line("&zvar");
    OUTZVAR(job_, 0, request_.iter <= 0 ? 1 : 0, restart_unit);
    line(term);
  }

  const auto& settings = job_.geometry_settings.integers;
  // Either setting is enough: itrvec equal to -5, or a positive iqst.
  const bool path_job = settings(static_cast<std::size_t>(GeometrySetting::itrvec)) == -5 ||
                        settings(static_cast<std::size_t>(GeometrySetting::iqst)) > 0;
  const bool third = has(InputSection::zmat3) || has(InputSection::zvar3);
  const bool second = has(InputSection::zmat2) || has(InputSection::zvar2);
  struct Move {
    InputSection section;
    std::string_view from;
    std::string_view to;
  };
  // The shift needs an empty third place. If a third geometry is given, or the job is not a path
  // job, the second and third are copied under their own names by the other branch; with neither
  // given, that branch copies nothing.
  if (path_job && !third && second) {
    // The given geometries move down one place: the input's first becomes the second.
    for (const Move& m :
         {Move{InputSection::zmat, "zmat", "zmat2"}, Move{InputSection::zvar, "zvar", "zvar2"},
          Move{InputSection::zmat2, "zmat2", "zmat3"}, Move{InputSection::zvar2, "zvar2", "zvar3"}})
      if (has(m.section)) COPYSECTION(restart_unit, m.from, term, m.to);
  } else {
    for (const Move& m :
         {Move{InputSection::zmat2, "zmat2", "zmat2"}, Move{InputSection::zvar2, "zvar2", "zvar2"},
          Move{InputSection::zmat3, "zmat3", "zmat3"}, Move{InputSection::zvar3, "zvar3", "zvar3"}})
      if (has(m.section)) COPYSECTION(restart_unit, m.from, term, m.to);
  }

  // The request level adds data in steps: 1 gives the coordinates here and the energy in &gen, 2
  // also the gradient, and 4 the Hessian even when iter is positive.
  if (request_.level >= 1) {
    FixedTable<double, 200, 3> xyz;
    xyz.values = job_.atom_geometry.xyz.values;
    atom_rows("&geo", xyz);
  }
  if (request_.level >= 2) atom_rows("&grad", job_.gradient_saved.first);
}

void RestartFile::lmp2_block() {
  const ZmatrixState& z = job_.zmatrix_state;
  // The clamps bound the loops to 20 lists, 5000 pairs and 50 atoms per list, and turn a negative
  // count into an empty loop.
  const int lists = std::clamp(z.lmp2_list_count, 0, 20);
  const int pairs = std::clamp(z.lmp2_pair_count, 0, 5000);
  // Pairs alone open the section, even with the list switch off, and the lists are then written
  // too; without pairs both the switch and at least one list are needed.
  if (!(pairs > 0 || (job_.lmp2_controls.atom_list_switch > 0 && lists > 0))) return;
  line("&lmp2");
  // The first two labels fill columns 1 to 12 and a third starts at column 15, so pairs and lists
  // share one layout.
  constexpr std::string_view edit = "(A6,A6,2X,50A6)";
  auto members = [&](int p) {
    std::vector<int> atoms;
    const int length = std::clamp(z.lmp2_list_lengths(to_size(p)), 0, 50);
    for (int k = 1; k <= length; ++k) atoms.push_back(z.lmp2_list_atoms(to_size(k), to_size(p)));
    return atoms;
  };
  for (int p = 1; p <= lists; ++p) {
    std::vector<std::string> labels;
    for (int atom : members(p)) labels.push_back(atom_label(atom));
    write(edit, labels);
  }
  // A pair whose two atoms are in one list is given by that list already.
  auto in_a_list = [&](int a, int b) {
    for (int p = 1; p <= lists; ++p) {
      const std::vector<int> atoms = members(p);
      if (std::find(atoms.begin(), atoms.end(), a) != atoms.end() &&
          std::find(atoms.begin(), atoms.end(), b) != atoms.end())
        return true;
    }
    return false;
  };
  for (int k = 1; k <= pairs; ++k) {
    const int a = z.lmp2_pairs(to_size(k), 1), b = z.lmp2_pairs(to_size(k), 2);
    // With a list of atoms 1, 2 and 3, the pair (1, 3) is skipped while (1, 4) is written.
    if (in_a_list(a, b)) continue;
    write(edit, atom_label(a), atom_label(b));
  }
  line(term);
}

void RestartFile::optional_sections() {
  if (has(InputSection::coord)) COPYCOORD(job_, restart_unit, "coord", term);
  if (has(InputSection::connect)) COPYCOORD(job_, restart_unit, "connect", term);
  if (has(InputSection::tvec)) COPYSEC(restart_unit, "tvec", term);

  const int entries = std::min(job_.gvb_counts.reported_4, 500);
  if (entries > 0) {
    line("&gvb");
    const OrbitalSets& sets = job_.orbital_sets;
    const auto& c = job_.gvb_pairs.pair_coefficients;
    // Both coefficients of an entry lie in one flat table, the second 500 places after the first:
    // entry 3 uses elements 3 and 503.
    for (int i = 1; i <= entries; ++i) {
      const std::size_t e = to_size(i);
      write("(I3,A6,A6,I3,2F16.12)", sets.list3(e), atom_label(sets.list1(e)), atom_label(sets.list2(e)),
            sets.list4(e), c(e), c(e + 500));
    }
    line(term);
  }
  lmp2_block();

  for (auto [section, name] :
       {std::pair{InputSection::plot, "plot"}, std::pair{InputSection::insight, "insight"},
        std::pair{InputSection::efields, "efields"}, std::pair{InputSection::path, "path"},
        std::pair{InputSection::ham, "ham"}})
    if (has(section)) COPYSEC(restart_unit, name, term);

  if (has(InputSection::pointch)) {
    line("&pointch");
    const int units = job_.zmatrix_state.geom_units;
    // The factor applies to the positions only, never to the charge; unit codes 0 and 2 leave them
    // as they are.
    const double s = units == 0 || units == 2 ? 1.0 : job_.solvation_state.angstrom_per_bohr;
    const std::vector<Point> positions = point_charge_positions(job_);
    for (std::size_t k = 0; k < positions.size(); ++k)
      write("(4E24.16)", job_.point_charges.charge(k + 1), positions[k][0] * s, positions[k][1] * s,
            positions[k][2] * s);
    line(term);
  }
  // A section given in the input takes precedence; PKATOMIC forms one from the job only when there
  // is none and the flag is 1.
  if (has(InputSection::atomic)) {
    COPYATOMIC(job_, restart_unit, "atomic ", term);
  } else if (job_.zmatrix_state.reported_114_1 == 1) {
    line("&atomic");
    PKATOMIC(job_, restart_unit);
    line(term);
  }
  // PRTMATA is handed the header and the terminator, so no separate lines are written around it.
  if (job_.zmatrix_state.dafcon_switch != 0)
    PRTMATA(job_.zmatrix_state.dafcon_table, job_.sizes.natoms, job_.atom_labels.symbol, restart_unit,
            "&dafcon", term);
  for (auto [section, name] :
       {std::pair{InputSection::nbo, "nbo"}, std::pair{InputSection::core, "core"},
        std::pair{InputSection::choose, "choose"}, std::pair{InputSection::del, "del"},
        std::pair{InputSection::delh, "delh"}, std::pair{InputSection::nrtstr, "nrtstr"}})
    if (has(section)) COPYSEC(restart_unit, name, term);
}

void RestartFile::initial_guess() {
  const OrbitalCounts& counts = job_.orbital_counts;
  const int available = std::min(counts.total, counts.kept_orbitals);
  const int occupied = counts.occupied;
  const int virtuals = job_.zmatrix_state.virtual_print_count;
  // With 10 occupied and 50 available orbitals, a count of 5 gives 15, 60 is cut to 50, -1 gives
  // all 50, and 0 gives the 10 occupied.
  const int n = virtuals >= 1    ? std::min(available, occupied + virtuals)
                : virtuals == -1 ? available
                                 : occupied;
  // A negative iguess suppresses the whole block, header included.
  if (n <= 0 || request_.iguess < 0) return;
  const int nbf = job_.sizes.nbf;
  file_.format("(A,A)", "&guess  basgss=", job_.basis_names.basis_set_name.view());
  RDSTRIP(job_, nbf, n, 6, 0, scratch_);
  // A view of scratch, not a copy: the storage must hold nbf x n values, and the calls below work
  // on the same columns that are printed.
  const MatrixView orbitals(scratch_.data(), static_cast<std::size_t>(nbf), static_cast<std::size_t>(n));
  // Turns the orbitals into the orientation of the geometry already written. It comes before
  // MATDCN because it is set up for all nbf functions.
  ORBSROT(orbitals, basis_block_types(job_), zmat_rotation_, basis_shell_components(job_));
  const auto& tables = job_.orbital_symmetry_tables;
  int rows = nbf;
  if (tables.nfbtru > 0) {
    const TrueBasisMap map{
        std::span<const std::int32_t>(tables.ifbtru.values.data(), static_cast<std::size_t>(nbf)),
        std::span<const double>(tables.dcn_factor.values.data(), static_cast<std::size_t>(nbf)),
        tables.nfbtru};
    MATDCN(map, orbitals);
    // From here only the first nfbtru entries of a column are printed, though the columns remain
    // nbf apart.
    rows = tables.nfbtru;
  }
  const int irreps = job_.point_group_tables.nsytyp;
  for (int i = 1; i <= n; ++i) {
    const std::size_t k = to_size(i);
    const int symmetry = tables.imosy(k);
    // The range test keeps the name lookup inside the table; an orbital without a valid type, or a
    // job with fewer than two types, gets a line without symmetry.
    if (irreps >= 2 && symmetry >= 1 && symmetry <= irreps)
      file_.format("(I5,A,F12.6,A,F9.6,A,A)", i, " Orbital Energy ", job_.orbital_energies.values(k),
                   " Occupation ", job_.orbital_occupations.occupations(k), " Symmetry ",
                   job_.point_group_tables.symmetry_type_name[to_size(symmetry - 1)].view());
    else
      file_.format("(I5,A,F12.6,A,F9.6,A,A)", i, " Orbital Energy ", job_.orbital_energies.values(k),
                   " Occupation ", job_.orbital_occupations.occupations(k));
    PRTLNG(rows, orbitals.column(k - 1), 1, restart_unit);
  }
  file_.format("(A)", term);  // the block's writes have no error branch
}

void RestartFile::hessian() {
  if (!(request_.iter <= 0 || request_.level >= 4)) return;
  const auto n = 3 * static_cast<std::size_t>(job_.sizes.natoms);
  WorkArray<double> stored("outhess ", static_cast<std::int64_t>(n * n));
  const MatrixView H(stored.data(), n, n);
  const int m = RDHESS(H);
  // Without a stored Hessian no header is written, so no empty section is left behind.
  if (m <= 0) return;
  const int steps = job_.run_switches.step_count;
  // A step count of 0 or 1 gives k = 0 and the plain "&hess" section; a count of 4 gives k = 3,
  // written after the header in seven columns.
  const int k = std::max(steps - 1, 0);
  if (k < 1) {
    WorkArray<double> rotated("temphess", static_cast<std::int64_t>(n * n));
    // Brings the Hessian into the orientation of the written geometry; only this branch applies
    // the rotation.
    HESSROT(0, zmat_rotation_, H, MatrixView(rotated.data(), n, n),
            job_.print_levels[PrintLevel::hessian_rotation]);
    line("&hess");
    OUTHESS(restart_unit, H, m);
  } else {
    file_.format("(A,I7)", "&hess", k);
    OUTHESC(job_, restart_unit, H, m, steps);
  }
  line(term);
}

void RestartFile::comparison_and_files() {
  // Shares scratch with initial_guess(), whose orbitals have already been written by this point.
  if (job_.carried.store_eigen_matrix == 1 && request_.iguess == 1) INSAVOJK(job_, restart_unit, scratch_);

  struct FileEntry {
    InputText text;
    std::string_view label;
    int source;
  };
  constexpr std::array<FileEntry, 7> entries{{{InputText::grid_file, "GRIDFILE: ", 10},
                                              {InputText::daf_file, "DAFFILE: ", 9},
                                              {InputText::cutoff_file, "CUTOFFFILE: ", 13},
                                              {InputText::lewis_file, "LEWISFILE: ", 15},
                                              {InputText::atomic_guess_file, "ATOMIGFILE: ", 14},
                                              {InputText::basis_file, "BASISFILE: ", 11},
                                              {InputText::grid_points_file, "GPTSFILE: ", 17}}};
  // Each text has three cases: "none" writes nothing, "user input" writes the bare label followed
  // by what INSERTF adds, and anything else is taken as a name and put after the label. The tests
  // look at the start of the text, so trailing blanks do not matter.
  for (const FileEntry& entry : entries) {
    const std::string_view value = job_.input_records[entry.text].view();
    if (value.starts_with("none")) continue;
    if (value.starts_with("user input")) {
      line(entry.label);
      INSERTF(restart_unit, entry.source);
    } else {
      line(std::string(entry.label) + trimmed(value));
    }
  }
  if (request_.iter > 0) line("END_OF_INPUT");
}

}  // namespace

// Only the last two digits of a negative iter are kept: -7 gives iter07.in, and -123 gives
// iter23.in, the same name as -23.
std::string restart_file_name(int iter) {
  if (iter == 0) return "restart.in";
  if (iter > 0) return "step.in";
  const int digits = (-iter) % 100;
  return "iter" + std::string(1, static_cast<char>('0' + digits / 10)) +
         std::string(1, static_cast<char>('0' + digits % 10)) + ".in";
}

// The work array has room for nbf orbitals of nbf functions, the most initial_guess() can place in
// it while n stays within nbf, and is released on return.
void ZINOUT(JobState& job, const RestartRequest& request) {
  const auto nbf = static_cast<std::int64_t>(job.sizes.nbf);
  WorkArray<double> scratch("tempinou", nbf * nbf);
  INOUT(job, scratch.span(), request);
}

void INOUT(JobState& job, std::span<double> scratch, const RestartRequest& request) {
  // Once steps have been counted, a file is written only when iforce asks for it.
  if (job.run_switches.step_count > 0 && request.iforce == 0) return;
  Unit& file = unit(restart_unit);
  // A unit that is already open is rewritten from its start under the name it has; the name is
  // formed from iter only when the unit is opened here.
  if (file.is_open()) {
    file.rewind();
  } else {
    OpenOptions options;
    options.file = restart_file_name(request.iter);
    options.form = FileForm::formatted;
    const IoStatus opened = try_open_unit(restart_unit, options);
    // A failed opening is reported and the function returns without running any stage.
    if (!opened.ok()) {
      OPFAIL2(options.file, "inout", opened.code);
      return;
    }
  }
  // Rewound before the stages start, so that reading from it begins at the first record; a closed
  // unit is left closed.
  Unit& input = unit(12);
  if (input.is_open()) input.rewind();

  RestartFile restart(job, scratch, request);
  // Only WritingStopped is caught; any other exception goes on to the caller.
  try {
    restart.header_and_keywords();
    restart.geometries();
    restart.optional_sections();
    restart.initial_guess();
    restart.hessian();
    restart.comparison_and_files();
  } catch (const WritingStopped&) {
    // Reported by the write that failed; the job goes on without the rest of the file.
  }
}

}  // namespace torvex
