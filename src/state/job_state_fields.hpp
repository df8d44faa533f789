/*
 * Two function templates hand the members of a job, one group at a time, to a visitor that decides
 * what is done with them: a writer reads the values, a reader fills them in place. Each step
 * announces a label and then makes exactly one data call, so labels and data stay paired. The job
 * itself steers the walk, since natoms and nbf, restored near the start, size the later tables.
 * visit_job_state_main has to run first, because it restores natoms and also isymm, on which the
 * caller's choice to run visit_job_state_symmetry rests. Neither function returns a value, so a
 * visitor reports failure by its own means, such as an exception or state it keeps.
 */
#pragma once

#include "state/job_state.hpp"

namespace torvex {

// The one list of the job state file's fields, in file order. Saving, restoring, filling for tests
// and describing the layout all walk this list with their own visitor, so the writer and the reader
// cannot drift apart. `Job` is JobState or const JobState. A visitor provides:
//   entry(label)                     the next entry of the layout begins
//   record(items...)                 one record holding the items in order
//   nbf_record(nbf, table)           one record of the first nbf elements, none when nbf <= 0
//   per_atom(natoms, table)          one record per atom i of column i (150 values)
//   block_columns(natoms, table)     36 records, rows 1..natoms of each column, none when natoms <= 0
//   atom_matrix(natoms, table)       natoms records, rows 1..natoms of column j
// The counts are read from the job at the moment the entry is reached, so a reader sees the values
// it has just restored.

/// The main part: the entries 1 to 208 and the atom-pair matrix groups among them. A table of the
/// file's fields in order, read line by line like the layout page, not a procedure in stages.
template <class Job, class Visitor>
void visit_job_state_main(Job& job, Visitor& v) {  // NOLINT(readability-function-size)
  // Nothing in this walk is conditional, so the number of records depends on natoms and nbf alone:
  // 183 fixed records, 14 more when nbf is positive, 17 for each atom (ten per-atom tables and
  // seven atom-pair matrices) and 36 when natoms is positive. With natoms 3 and nbf 10 that gives
  // 183 + 14 + 51 + 36 = 284. Adding or dropping a record changes this sum and shifts what follows
  // against files written before the change.
  v.entry("1");
  v.record(job.io_units.log_unit);
  // The order of the arguments is the order of the values inside the record. Swapping two of them
  // changes writer and reader alike, so a save followed by a restore still agrees, yet a file
  // written before the swap would put each value in the other's member.
  v.entry("2");
  v.record(job.io_units.iout, job.io_units.iout2);
  // natoms has to be restored before the first table sized by it, which is entry 11. A per-atom
  // table placed above this entry would be read with whatever natoms held before the restore; were
  // that 0, no record would be consumed and the reader would be out of step from there on.
  v.entry("3");
  v.record(job.sizes.natoms, job.sizes.carried_3_2, job.sizes.density_count, job.sizes.carried_3_4,
           job.sizes.molecule_word5, job.sizes.derivative_flag, job.sizes.carried_3_7);
  // nbf plays the same part for the single records of nbf elements, the first of which is entry
  // 14. The other six values travel with it but do not size anything in this walk.
  v.entry("4");
  v.record(job.sizes.nbf, job.sizes.derivative_basis_1, job.sizes.derivative_basis_2,
           job.sizes.derivative_basis_3, job.sizes.derivative_basis_4, job.sizes.derivative_basis_5,
           job.sizes.carried_4_7);
  // The count has a record of its own ahead of the comments, but it does not shorten them: entry 6
  // passes the comments member whole, and the visitor is not given the count along with it.
  v.entry("5");
  v.record(job.input_records.comment_count);
  v.entry("6");
  v.record(job.input_records.job_name, job.input_records.texts, job.input_records.comments);
  v.entry("7");
  v.record(job.keyword_table.carried_7_1, job.keyword_table.keyword_flags);
  v.entry("8");
  v.record(job.keyword_table.keyword_slots, job.keyword_table.key_count, job.keyword_table.key_lookups,
           job.keyword_table.key_probes, job.keyword_table.keyword_keys);
  v.entry("9");
  v.record(job.carried.reported_9_1, job.carried.reported_9_2);
  // A member name ending in two numbers gives the entry and the place within its record:
  // carried_10_3 is the third item of entry 10, and carried_4_7 the seventh of entry 4. An item
  // inserted in the middle of a record would make the names after it untrue, besides changing the
  // layout.
  v.entry("10");
  v.record(job.carried.carried_10_1, job.carried.carried_10_2, job.carried.carried_10_3,
           job.carried.carried_10_4);
  // The next three tables are stored whole, one after the other, not atom by atom. With natoms 2
  // the records are z of atom 1, z of atom 2, coef of atom 1, coef of atom 2, then l of atoms 1
  // and 2, six records of 150 values each.
  v.entry("11");
  v.per_atom(job.sizes.natoms, job.contraction_tables.z);
  v.entry("12");
  v.per_atom(job.sizes.natoms, job.contraction_tables.coef);
  v.entry("13");
  v.per_atom(job.sizes.natoms, job.contraction_tables.l);
  // With nbf at 0 the label is still announced but no record follows, so a visitor must not assume
  // that a label means at least one record. The same holds for the per-atom and matrix entries
  // when natoms is 0.
  v.entry("14");
  v.nbf_record(job.sizes.nbf, job.carried.gvb_function_weights);
  v.entry("15");
  v.record(job.carried.gvb_weight_switch);
  v.entry("16");
  v.per_atom(job.sizes.natoms, job.carried.ishl);
  v.entry("17");
  v.per_atom(job.sizes.natoms, job.shell_derivative_maps.jcont);
  v.entry("18");
  v.per_atom(job.sizes.natoms, job.basis_shell_data.nfsh);
  v.entry("19");
  v.record(job.basis_names.basis_set_name, job.basis_names.atom_basis_set_name);
  // rcoef sits in the same struct as nfsh of entry 18, but the fixed record of basis names lies
  // between them in the file. File order decides here, not the grouping of the structs, so
  // bringing the two together would make the reader take the names record for table data.
  v.entry("20");
  v.per_atom(job.sizes.natoms, job.basis_shell_data.rcoef);
  v.entry("21");
  v.record(job.basis_primitives.kind_list_1, job.basis_primitives.kind_list_2, job.basis_primitives.atom_kind,
           job.basis_primitives.atom_kind_2, job.basis_primitives.kind_list_3,
           job.basis_primitives.kind_count);
  v.entry("22");
  v.record(job.grid_catalog.carried_22_1, job.grid_catalog.block_file_seal, job.grid_catalog.grid_block_count,
           job.grid_catalog.carried_22_4);
  v.entry("23");
  v.record(job.job_flags.reported_23_1, job.job_flags.reported_23_2, job.job_flags.solvation_run,
           job.job_flags.solvation_method, job.job_flags.frozen_core, job.job_flags.grid_type_override,
           job.job_flags.dft);
  v.entry("24");
  v.record(job.symmetry_tables.linear_molecule, job.symmetry_tables.word2, job.symmetry_tables.word3);
  v.entry("25");
  v.record(job.carried.reported_25_1, job.carried.reported_25_2, job.carried.reported_25_3,
           job.carried.carried_25_4);
  v.entry("26");
  v.record(job.carried.tested_26_1, job.carried.tested_26_2, job.carried.carried_26_3,
           job.carried.carried_26_4);
  v.entry("27");
  v.record(job.carried.carried_27_1, job.carried.carried_27_2, job.carried.carried_27_3,
           job.carried.carried_27_4, job.carried.carried_27_5);
  v.entry("28");
  v.record(job.carried.gradient_terms);
  v.entry("29");
  v.record(job.carried.carried_29_1, job.carried.carried_29_2, job.carried.carried_29_3,
           job.carried.carried_29_4, job.carried.carried_29_5);
  v.entry("30");
  v.record(job.carried.carried_30_1, job.carried.work_file_seals);
  v.entry("31");
  v.record(job.carried.carried_31_1, job.carried.carried_31_2, job.carried.carried_31_3,
           job.carried.carried_31_4);
  v.entry("32");
  v.record(job.carried.carried_32_1, job.carried.carried_32_2);
  v.entry("33");
  v.record(job.carried.carried_33_1, job.carried.reported_33);
  v.entry("34");
  v.record(job.flags.vorna_state_flag);
  v.entry("35");
  v.record(job.carried.store_eigen_matrix);
  // Only the six words of timing_totals are stored here. Its two remaining stored members, time_1
  // and time_2, come in entry 67, after the first five atom-pair matrices.
  v.entry("36");
  v.record(job.timing_totals.word1, job.timing_totals.word2, job.timing_totals.word3, job.timing_totals.word4,
           job.timing_totals.word5, job.timing_totals.word6);
  v.entry("37");
  v.record(job.orbital_counts.core, job.orbital_counts.open_shell, job.orbital_counts.gvb,
           job.orbital_counts.occupied, job.orbital_counts.virtual_count, job.orbital_counts.total,
           job.orbital_counts.kept_orbitals);
  v.entry("38");
  v.record(job.ham_shell_counts.electron_count, job.ham_shell_counts.alpha_count,
           job.ham_shell_counts.beta_count, job.ham_shell_counts.averaged_orbitals);
  v.entry("39");
  v.record(job.hamiltonian_switches.hamiltonian_kind, job.hamiltonian_switches.word2,
           job.hamiltonian_switches.iurohf);
  v.entry("40");
  v.record(job.gvb_counts.molecular_charge, job.gvb_counts.reported_2, job.gvb_counts.npairs,
           job.gvb_counts.reported_4);
  v.entry("41");
  v.record(job.scf_energies.term1, job.scf_energies.term2, job.scf_energies.term3, job.scf_energies.term4,
           job.scf_energies.term5, job.scf_energies.term6);
  v.entry("42");
  v.record(job.carried.carried_42_1, job.carried.carried_42_2, job.carried.carried_42_3,
           job.carried.carried_42_4, job.carried.carried_42_5, job.carried.carried_42_6,
           job.carried.carried_42_7, job.carried.carried_42_8);
  v.entry("43");
  v.record(job.carried.carried_43_1, job.carried.carried_43_2, job.carried.carried_43_3,
           job.carried.carried_43_4);
  v.entry("44");
  v.record(job.carried.carried_44_1, job.carried.carried_44_2);
  v.entry("45");
  v.nbf_record(job.sizes.nbf, job.orbital_energies.values);
  v.entry("46");
  v.nbf_record(job.sizes.nbf, job.carried.carried_46_1);
  // The shape is turned round against the per-atom tables: the number of records is fixed and
  // their length follows natoms. With natoms 4 this entry gives 36 records of 4 values, where a
  // per-atom table gives 4 records of 150.
  v.entry("47");
  v.block_columns(job.sizes.natoms, job.block_set_tables.ksbl);
  // Back to a single record of nbf elements, although the table belongs to the same struct as
  // ksbl. The two need separate entries because one is sized by natoms and the other by nbf.
  v.entry("48");
  v.nbf_record(job.sizes.nbf, job.block_set_tables.function_superblock);
  // Members of two structs share one record here. Splitting the call in two, one for each struct,
  // would look harmless but would produce two records where the file has one.
  v.entry("49");
  v.record(job.angular_tables.cart_norm, job.angular_tables.cart_exponents,
           job.shell_size_tables.component_count, job.shell_size_tables.component_offset);
  v.entry("50");
  v.record(job.orbital_symmetry_tables.carried_50_1);
  v.entry("51");
  v.record(job.orbital_symmetry_tables.carried_51_1, job.orbital_symmetry_tables.carried_51_2,
           job.orbital_symmetry_tables.carried_51_3);
  v.entry("52");
  v.record(job.basis_indices.naf, job.basis_indices.naf1, job.basis_indices.naf2);
  v.entry("53");
  v.record(job.basis_indices.nash, job.basis_indices.nash1, job.basis_indices.nash2);
  v.entry("54");
  v.record(job.basis_indices.nast, job.basis_indices.nast1, job.basis_indices.nast2);
  v.entry("55");
  v.record(job.derivative_counts.max_atom_functions, job.derivative_counts.max_deriv_functions);
  v.entry("56");
  v.record(job.input_records.carried_56_1);
  // The constants are stored and restored like any other data, so after a restore the job works
  // with the file's values of pi and the rest, not with those it was set up with. For that reason
  // these members have to stay assignable.
  v.entry("57");
  v.record(job.math_constants.norm_l_table, job.math_constants.cart_norm_d, job.math_constants.pi,
           job.math_constants.nai_prefactor, job.math_constants.sqrt_pi, job.math_constants.boys_far_factor,
           job.math_constants.norm_const);
  v.entry("58");
  v.record(job.carried.carried_58_1);
  v.entry("59");
  v.record(job.carried.carried_59_1, job.carried.carried_59_2, job.carried.carried_59_3,
           job.carried.carried_59_4, job.carried.cart_norm_f1_squared, job.carried.cart_norm_f2_squared);
  v.entry("60");
  v.record(job.atom_geometry.xyz, job.atom_geometry.charge, job.atom_geometry.electron_count,
           job.atom_geometry.atomic_number);
  v.entry("61");
  v.record(job.carried.carried_61_1, job.carried.carried_61_2, job.carried.carried_61_3);
  v.entry("62");
  v.record(job.carried.zmat2_coordinates, job.carried.zmat3_coordinates, job.carried.natom2,
           job.carried.natom3);
  v.entry("63");
  v.record(job.atom_table.table);
  v.entry("64");
  v.record(job.carried.carried_64_1, job.carried.carried_64_2, job.carried.carried_64_3,
           job.carried.carried_64_4);
  // Three option tables from three structs form one record, in the order real, integer, print
  // levels. A visitor therefore has to accept items of different types within one call.
  v.entry("65");
  v.record(job.real_options.values, job.int_options.values, job.print_levels.values);
  v.entry("66");
  v.record(job.orbital_symmetry_tables.d_component_count, job.orbital_symmetry_tables.carried_66_2,
           job.orbital_symmetry_tables.carried_66_3, job.orbital_symmetry_tables.carried_66_4);
  // The five matrices are stored in full, not as triangles, even where a table might be symmetric.
  // With natoms 3 each gives 3 records of 3 values, so the group takes 15 records and 45 values.
  v.entry("M1");
  v.atom_matrix(job.sizes.natoms, job.atom_pair_table.atom_distances);
  v.entry("M2");
  v.atom_matrix(job.sizes.natoms, job.atom_pair_table.atom_pair_r2);
  v.entry("M3");
  v.atom_matrix(job.sizes.natoms, job.atom_pair_table.pair_matrix_3);
  v.entry("M4");
  v.atom_matrix(job.sizes.natoms, job.atom_pair_table.pair_matrix_4);
  v.entry("M5");
  v.atom_matrix(job.sizes.natoms, job.atom_pair_table.pair_matrix_5);
  // This is the first fixed record after 5 times natoms matrix records. The reader arrives at it
  // correctly only if the natoms it restored in entry 3 is the one the writer used for the
  // matrices.
  v.entry("67");
  v.record(job.timing_totals.time_1, job.timing_totals.time_2);
  v.entry("68");
  v.record(job.keycut_settings.values);
  // Conversion factors are stored next to a switch here, so a restore replaces them as well. The
  // members of solvation_state are spread over this entry and entries 111 and 112; a new member of
  // that struct is not saved until it is named in one of the calls.
  v.entry("69");
  v.record(job.solvation_state.angstrom_per_bohr, job.solvation_state.boltzmann_constant,
           job.solvation_state.delphcrg_charge_scale, job.solvation_state.carried_69_4,
           job.solvation_state.cavity_flag);
  v.entry("70");
  v.record(job.carried.carried_70_1, job.carried.carried_70_2, job.carried.carried_70_3,
           job.carried.carried_70_4, job.carried.carried_70_5, job.carried.carried_70_6);
  v.entry("71");
  v.record(job.zmatrix_state.dafcon_table, job.zmatrix_state.carried_71_2, job.zmatrix_state.dafcon_switch);
  v.entry("72");
  v.record(job.zmatrix_state.carried_72_1, job.zmatrix_state.carried_72_2);
  v.entry("73");
  v.record(job.zmatrix_state.carried_73_1, job.zmatrix_state.carried_73_2);
  v.entry("74");
  v.record(job.zmatrix_state.carried_74_1, job.zmatrix_state.carried_74_2, job.zmatrix_state.carried_74_3);
  v.entry("75");
  v.record(job.zmatrix_state.carried_75_1);
  v.entry("76");
  v.record(job.zmatrix_state.carried_76_1, job.zmatrix_state.carried_76_2);
  v.entry("77");
  v.record(job.fragment_data.carried_77_1);
  // A single matrix stands between fixed records, and its label falls outside the run of numbers:
  // M6 comes after 77 and is followed by 78. A visitor that turned labels into integers would fail
  // on it.
  v.entry("M6");
  v.atom_matrix(job.sizes.natoms, job.fragment_data.forced_near_pairs);
  v.entry("78");
  v.record(job.gradient_saved.first, job.gradient_saved.second);
  v.entry("79");
  v.record(job.zmatrix_state.carried_79_1, job.zmatrix_state.carried_79_2);
  v.entry("80");
  v.record(job.zmatrix_state.carried_80_1, job.zmatrix_state.carried_80_2, job.zmatrix_state.carried_80_3);
  v.entry("81");
  v.record(job.shell_coupling.f, job.shell_coupling.a, job.shell_coupling.b);
  v.entry("82");
  v.record(job.orbital_occupations.occupations);
  v.entry("83");
  v.record(job.gvb_pairs.pair_coefficients, job.gvb_pairs.pair_orbital_count, job.gvb_pairs.pair_orbitals);
  // The ten items are the part of gvb_shell_tables whose size does not follow nbf. The two maps
  // orbital_shell and orbital_hamiltonian are kept out of this record and follow in entries 85 and
  // 86, where they can be cut to nbf elements.
  v.entry("84");
  v.record(job.gvb_shell_tables.nshells, job.gvb_shell_tables.shell_of_orbital,
           job.gvb_shell_tables.shell_orbital_count, job.gvb_shell_tables.hamiltonian_orbital_count,
           job.gvb_shell_tables.first_core_shell, job.gvb_shell_tables.first_open_shell,
           job.gvb_shell_tables.first_pair_shell, job.gvb_shell_tables.first_core_hamiltonian,
           job.gvb_shell_tables.first_open_hamiltonian, job.gvb_shell_tables.first_pair_hamiltonian);
  // Only the first nbf elements reach the file. With nbf 7, a restore sets elements 1 to 7 and
  // leaves the rest of the array as it was, so code that reads beyond nbf after a restore sees old
  // contents.
  v.entry("85");
  v.nbf_record(job.sizes.nbf, job.gvb_shell_tables.orbital_shell);
  v.entry("86");
  v.nbf_record(job.sizes.nbf, job.gvb_shell_tables.orbital_hamiltonian);
  v.entry("87");
  v.record(job.carried.carried_87_1, job.cart_component_index.cart_component_index);
  v.entry("88");
  v.record(job.geometry_extras.atom_masses, job.geometry_extras.atom_radii,
           job.geometry_extras.covalent_radii);
  // iurohf_input is a separate member from hamiltonian_switches.iurohf, which entry 39 stores.
  // Both are restored, each from its own record, and nothing in this walk makes them agree.
  v.entry("89");
  v.record(job.scf_sizes.carried_89_1, job.scf_sizes.carried_89_2, job.scf_sizes.convergence_method,
           job.scf_sizes.carried_89_4, job.scf_sizes.carried_89_5, job.scf_sizes.iurohf_input);
  v.entry("90");
  v.record(job.scf_iteration_state.level_shift, job.scf_iteration_state.density_averaging);
  v.entry("91");
  v.record(job.zmatrix_state.carried_91_1, job.zmatrix_state.diis_restart_switch,
           job.zmatrix_state.carried_91_3);
  v.entry("92");
  v.record(job.zmatrix_state.iacura, job.zmatrix_state.carried_92_2, job.zmatrix_state.carried_92_3,
           job.zmatrix_state.carried_92_4);
  v.entry("93");
  v.record(job.diis_settings.start_threshold, job.diis_settings.max_vectors,
           job.diis_settings.averaging_period, job.diis_settings.averaging_start,
           job.diis_settings.averaging_off);
  v.entry("94");
  v.record(job.jk_mode.noauto, job.jk_mode.nocor, job.jk_mode.noupdat, job.jk_mode.fully_analytic);
  v.entry("95");
  v.record(job.zmatrix_state.moauto);
  v.entry("96");
  v.record(job.basis_block_table.ncblk, job.basis_block_table.block_first, job.basis_block_table.block_last,
           job.basis_block_table.block_l1);
  v.entry("97");
  v.record(job.shell_table.nsbl, job.shell_table.nsbl1, job.shell_table.nsbl2);
  v.entry("98");
  v.record(job.shell_table.nblkf, job.shell_table.ifstrt, job.shell_table.mama, job.shell_table.icstr2,
           job.shell_table.icend2, job.shell_table.iskip2);
  v.entry("99");
  v.record(job.rcut_table.rcut);
  // The last of the seven matrices in the main part. It follows the rcut record directly, because
  // both belong to rcut_table but only the flags are sized by natoms.
  v.entry("M7");
  v.atom_matrix(job.sizes.natoms, job.rcut_table.pair_skip_flags);
  v.entry("100");
  v.record(job.zmatrix_state.virtual_print_count);
  v.entry("101");
  v.record(job.strips.nstrip, job.strips.strip_map_1, job.strips.strip_map_2);
  // strip_columns is separated from the maps in entry 101 for the sake of its nbf length, and the
  // remaining counts of the same struct follow in entry 103. When nbf is 0, entries 101 and 103
  // are therefore adjacent records.
  v.entry("102");
  v.nbf_record(job.sizes.nbf, job.strips.strip_columns);
  v.entry("103");
  v.record(job.strips.mxstrip, job.strips.mtrip);
  v.entry("104");
  v.record(job.strips.numnxn, job.strips.nxnlook, job.strips.indnxn, job.strips.inxn);
  v.entry("105");
  v.record(job.nxn_directory.nxn_length, job.nxn_directory.count, job.nxn_directory.record_of);
  v.entry("106");
  v.record(job.grid_types.class_count, job.grid_types.carried_106_2, job.grid_types.grid_number);
  v.entry("107");
  v.record(job.jk_print_settings.jksep, job.jk_print_settings.krylov_dimension,
           job.jk_print_settings.exchange_layout, job.jk_print_settings.carried_107_4,
           job.jk_print_settings.block_typing);
  // Numbers in names such as word1 do not give the place in the record, unlike those in names such
  // as carried_108_6. word1 is the seventh item here, while the word1 of run_switches is the
  // second item of entry 153.
  v.entry("108");
  v.record(job.multipole_moments.carried_108_1, job.multipole_moments.carried_108_2,
           job.multipole_moments.carried_108_3, job.multipole_moments.carried_108_4,
           job.multipole_moments.carried_108_5, job.multipole_moments.carried_108_6,
           job.multipole_moments.word1, job.multipole_moments.moments_switch);
  v.entry("109");
  v.record(job.zmatrix_state.carried_109_1);
  // The count comes after the weights in the same record, so a reader that goes through the items
  // in order does not know it yet when it fills the array. The array has to be handled at its own
  // size.
  v.entry("110");
  v.record(job.energy_weights.weights, job.energy_weights.count);
  v.entry("111");
  v.record(job.solvation_state.solvation_energy, job.solvation_state.solvation_energy_flag,
           job.solvation_state.nogas, job.solvation_state.solvent_forces_added);
  // The threshold and the factor kcal_per_hartree are stored among the energies and are replaced
  // on a restore along with them.
  v.entry("112");
  v.record(job.solvation_state.poisson_energy, job.solvation_state.cavity_energy,
           job.solvation_state.solvation_energies, job.solvation_state.solvation_threshold,
           job.solvation_state.kcal_per_hartree, job.solvation_state.carried_112_6,
           job.solvation_state.carried_112_7, job.solvation_state.carried_112_8,
           job.solvation_state.carried_112_9);
  v.entry("113");
  v.record(job.ecp_switches.word1, job.ecp_switches.delphcrg_format, job.ecp_switches.solvation_iteration,
           job.ecp_switches.solvation_keep_flag);
  v.entry("114");
  v.record(job.zmatrix_state.reported_114_1, job.zmatrix_state.ipkat, job.zmatrix_state.ipkat_switch);
  v.entry("115");
  v.record(job.zmatrix_state.carried_115_1, job.zmatrix_state.carried_115_2);
  v.entry("116");
  v.record(job.cutoff_set_table.carried_116_1, job.cutoff_set_table.carried_116_2);
  v.entry("117");
  v.record(job.cutoff_set_table.carried_117_1, job.cutoff_set_table.carried_117_2);
  v.entry("118");
  v.record(job.grid_block_lists.list1, job.grid_block_lists.q_mode, job.grid_block_lists.q_file_seal);
  v.entry("119");
  v.record(job.carried.carried_119_1, job.carried.carried_119_2);
  // As in entry 110, the count closes the record. Cutting xyz and charge down to the charges in
  // use would need the count in an earlier record, and so a different file layout.
  v.entry("120");
  v.record(job.point_charges.xyz, job.point_charges.charge, job.point_charges.count);
  v.entry("121");
  v.record(job.cutoff_set_table.cutoff_sets, job.cutoff_set_table.level_table,
           job.cutoff_set_table.set_integers, job.cutoff_set_table.carried_121_4);
  v.entry("122");
  v.record(job.harmonic_tables.coefficients, job.harmonic_tables.components, job.harmonic_tables.term_counts);
  v.entry("123");
  v.record(job.cutoff_set_table.carried_123_1);
  v.entry("124");
  v.record(job.basis_label_tables.labels_1, job.basis_label_tables.labels_2);
  // The offsets travel in the same record as the store although they live in cutoff_set_table.
  // Entry 126 does the same with matzlm_offsets from zmatrix_state, so both stores and their
  // offsets are restored together or not at all.
  v.entry("125");
  v.record(job.basis_tables.matxlm_store, job.cutoff_set_table.matxlm_offsets);
  v.entry("126");
  v.record(job.basis_tables.matzlm_store_1, job.basis_tables.matzlm_store_2,
           job.zmatrix_state.matzlm_offsets);
  v.entry("127");
  v.record(job.zmatrix_state.carried_127_1, job.zmatrix_state.carried_127_2, job.zmatrix_state.carried_127_3);
  // function_type_code is the one table of function_atom_map cut to nbf elements. The level tables
  // of the same struct are fixed in size for this walk and have to wait for the next entry.
  v.entry("128");
  v.nbf_record(job.sizes.nbf, job.function_atom_map.function_type_code);
  v.entry("129");
  v.record(job.function_atom_map.atom_top_level, job.function_atom_map.basis_top_level,
           job.function_atom_map.extra_level_flag);
  v.entry("130");
  v.record(job.block_tables.block_function_offset);
  v.entry("131");
  v.nbf_record(job.sizes.nbf, job.orthogonalisation_state.overlap_eigenvalues);
  v.entry("132");
  v.record(job.orbital_sets.list1, job.orbital_sets.list2, job.orbital_sets.list3, job.orbital_sets.list4);
  v.entry("133");
  v.record(job.dipole_results.moments, job.dipole_results.moment_orders, job.dipole_results.word2,
           job.dipole_results.solvation_moments_switch);
  v.entry("134");
  v.record(job.zmatrix_state.carried_134_1, job.zmatrix_state.carried_134_2);
  v.entry("135");
  v.record(job.geometry_settings.reals, job.geometry_settings.integers);
  v.entry("136");
  v.record(job.zmatrix_state.carried_136_1, job.zmatrix_state.carried_136_2, job.zmatrix_state.carried_136_3,
           job.zmatrix_state.carried_136_4, job.zmatrix_state.carried_136_5, job.zmatrix_state.carried_136_6,
           job.zmatrix_state.carried_136_7);
  // All fourteen items make a single call and a single record; the breaks between source lines
  // mean nothing to the file. The first seven describe the scan by name, and from the eighth on
  // the names give the position in the record.
  v.entry("137");
  v.record(job.zmatrix_state.scan_values, job.zmatrix_state.scan_step, job.zmatrix_state.scan_zvar,
           job.zmatrix_state.scan_type, job.zmatrix_state.scan_kind, job.zmatrix_state.scan_npts,
           job.zmatrix_state.scan_index, job.zmatrix_state.reported_137_8, job.zmatrix_state.carried_137_9,
           job.zmatrix_state.carried_137_10, job.zmatrix_state.carried_137_11,
           job.zmatrix_state.carried_137_12, job.zmatrix_state.carried_137_13,
           job.zmatrix_state.carried_137_14);
  v.entry("138");
  v.record(job.zmatrix_state.carried_138_1, job.zmatrix_state.carried_138_2, job.zmatrix_state.carried_138_3,
           job.zmatrix_state.carried_138_4, job.zmatrix_state.carried_138_5, job.zmatrix_state.carried_138_6,
           job.zmatrix_state.carried_138_7, job.zmatrix_state.carried_138_8, job.zmatrix_state.carried_138_9,
           job.zmatrix_state.carried_138_10, job.zmatrix_state.carried_138_11,
           job.zmatrix_state.carried_138_12, job.zmatrix_state.carried_138_13);
  v.entry("139");
  v.record(job.zmatrix_state.ncoord, job.zmatrix_state.carried_139_2, job.zmatrix_state.carried_139_3,
           job.zmatrix_state.carried_139_4, job.zmatrix_state.carried_139_5, job.zmatrix_state.carried_139_6,
           job.zmatrix_state.geom_units);
  v.entry("140");
  v.record(job.zmatrix_state.coord_atoms, job.zmatrix_state.coord_type, job.zmatrix_state.zmat_mark_hash,
           job.zmatrix_state.coord_mark_star, job.zmatrix_state.coord_link, job.zmatrix_state.carried_140_6,
           job.zmatrix_state.carried_140_7);
  v.entry("141");
  v.record(job.zmatrix_state.carried_141_1, job.zmatrix_state.carried_141_2, job.zmatrix_state.carried_141_3,
           job.zmatrix_state.carried_141_4, job.zmatrix_state.carried_141_5, job.zmatrix_state.carried_141_6);
  v.entry("142");
  v.record(job.zmatrix_state.zmat_refs, job.zmatrix_state.line_mark_star, job.zmatrix_state.line_mark_hash,
           job.zmatrix_state.zmat_varref, job.zmatrix_state.iztyp, job.zmatrix_state.carried_142_6,
           job.zmatrix_state.carried_142_7, job.zmatrix_state.nzvar, job.zmatrix_state.zmat_orient);
  v.entry("143");
  v.record(job.zmatrix_state.zvar_names, job.zmatrix_state.zvar_class);
  v.entry("144");
  v.record(job.atom_charges_spins.mulliken_charges, job.atom_charges_spins.carried_144_2,
           job.atom_charges_spins.formal_charge, job.atom_charges_spins.multiplicity);
  v.entry("145");
  v.record(job.zmatrix_state.carried_145_1, job.zmatrix_state.carried_145_2, job.zmatrix_state.carried_145_3);
  v.entry("146");
  v.record(job.zmatrix_state.esp_values);
  // This value is a direct member of the job, not of one of its groups. It still has to be named
  // here, since nothing is saved or restored just by being part of the job.
  v.entry("147");
  v.record(job.zero_integrals_mode);
  v.entry("148");
  v.record(job.integral_flags.page_width, job.integral_flags.carried_148_2, job.integral_flags.carried_148_3,
           job.integral_flags.batch_group_length, job.integral_flags.olke_memory_words);
  v.entry("149");
  v.record(job.jk_density_switches.jk_density_switch_1, job.jk_density_switches.disk_mode_limit);
  // The stored members of flags are scattered over entries 34, 150, 187 and 192, each in a record
  // of its own. Merging them into one call would remove three records and move the records between
  // them.
  v.entry("150");
  v.record(job.flags.symmetry_dropped);
  v.entry("151");
  v.record(job.function_index_lists.set_pointers, job.function_index_lists.function_list,
           job.function_index_lists.list_position, job.function_index_lists.component_list);
  v.entry("152");
  v.record(job.zmatrix_state.fit_set_count);
  v.entry("153");
  v.record(job.run_switches.lmp2_run_flag, job.run_switches.word1, job.run_switches.step_count,
           job.run_switches.word3, job.run_switches.word4, job.run_switches.restore_localised_orbitals,
           job.run_switches.word6, job.run_switches.word7);
  v.entry("154");
  v.record(job.zmatrix_state.carried_154_1, job.zmatrix_state.carried_154_2, job.zmatrix_state.carried_154_3,
           job.zmatrix_state.carried_154_4, job.zmatrix_state.rotational_symmetry_number);
  v.entry("155");
  v.record(job.zmatrix_state.carried_155_1, job.zmatrix_state.carried_155_2);
  v.entry("156");
  v.record(job.zmatrix_state.hess_vectors_1, job.zmatrix_state.hess_vectors_2,
           job.zmatrix_state.hess_vectors_3);
  // The line count precedes the lines, but entry 158 hands over the whole lines member whatever
  // the count is. A job with a count of 0 still has both records.
  v.entry("157");
  v.record(job.handoff.line_count);
  v.entry("158");
  v.record(job.handoff.lines);
  v.entry("159");
  v.record(job.zmatrix_state.element_symbols, job.zmatrix_state.lowercase_symbols);
  v.entry("160");
  v.record(job.zmatrix_state.element_radius_class, job.zmatrix_state.carried_160_2);
  v.entry("161");
  v.record(job.zmatrix_state.minus_separators);
  v.entry("162");
  v.record(job.atom_labels.symbol, job.atom_labels.label3, job.atom_labels.label4);
  v.entry("163");
  v.record(job.zmatrix_state.carried_163_1);
  // isymm belongs to the main part because it decides whether the symmetry tail exists. A reader
  // can test it only after this entry has been restored, and a value of 0 or less means that no
  // tail follows the main part.
  v.entry("164");
  v.record(job.symmetry_control.isymm, job.symmetry_control.igrdsym, job.symmetry_control.ngrdop,
           job.symmetry_control.nfoldop);
  v.entry("165");
  v.record(job.point_group_tables.point_group_name, job.point_group_tables.operation_names,
           job.point_group_tables.symmetry_type_name);
  v.entry("166");
  v.record(job.basis_label_tables.nsymop, job.basis_label_tables.operation_codes_1,
           job.basis_label_tables.operation_codes_2, job.basis_label_tables.operation_codes_3);
  v.entry("167");
  v.record(job.orbital_symmetry_tables.nsybf);
  // isosy and imosy are stored as two separate records of nbf elements, not as pairs. With nbf 5
  // the file holds five values of isosy and then, in the next record, five of imosy.
  v.entry("168");
  v.nbf_record(job.sizes.nbf, job.orbital_symmetry_tables.isosy);
  v.entry("169");
  v.nbf_record(job.sizes.nbf, job.orbital_symmetry_tables.imosy);
  v.entry("170");
  v.record(job.point_group_tables.nsytyp, job.point_group_tables.nsyimg, job.point_group_tables.nsyirr);
  v.entry("171");
  v.record(job.zmatrix_state.symmetry_reference_point);
  v.entry("172");
  // nfbtru is stored before the two tables that follow, yet it does not limit them: dcn_factor and
  // ifbtru are both cut to nbf elements.
  v.record(job.zmatrix_state.component_shell_rank);
  v.entry("173");
  v.record(job.orbital_symmetry_tables.nfbtru, job.orbital_symmetry_tables.carried_173_2);
  v.entry("174");
  v.nbf_record(job.sizes.nbf, job.orbital_symmetry_tables.dcn_factor);
  v.entry("175");
  v.nbf_record(job.sizes.nbf, job.orbital_symmetry_tables.ifbtru);
  // The same pattern as in entry 173: natmco has its own fixed record, and latmco after it is
  // sized by nbf alone.
  v.entry("176");
  v.record(job.orbital_symmetry_tables.natmco);
  v.entry("177");
  v.nbf_record(job.sizes.nbf, job.orbital_symmetry_tables.latmco);
  // The switch does not guard the entries after it. The counts of entry 179 and the per-atom
  // tables of entries 180 to 182 are walked whatever its value, so a reader must not skip them
  // when it is off.
  v.entry("178");
  v.record(job.ecp_switches.ecp_switch);
  v.entry("179");
  v.record(job.ecp_atom_data.ecp_count_1, job.ecp_atom_data.ecp_count_2, job.ecp_atom_data.ecp_term_counts);
  // Three more tables of 150 values per atom, again each complete before the next begins. With
  // natoms 3 they add 9 records, and none when natoms is 0.
  v.entry("180");
  v.per_atom(job.sizes.natoms, job.carried.ecp_exponents);
  v.entry("181");
  v.per_atom(job.sizes.natoms, job.carried.ecp_coefficients);
  v.entry("182");
  v.per_atom(job.sizes.natoms, job.carried.ecp_powers);
  v.entry("183");
  v.record(job.zmatrix_state.carried_183_1, job.zmatrix_state.carried_183_2, job.zmatrix_state.carried_183_3);
  v.entry("184");
  v.record(job.zmatrix_state.reported_184_1, job.zmatrix_state.carried_184_2, job.zmatrix_state.carried_184_3,
           job.zmatrix_state.carried_184_4, job.zmatrix_state.carried_184_5, job.zmatrix_state.carried_184_6);
  v.entry("185");
  v.record(job.zmatrix_state.carried_185_1, job.zmatrix_state.carried_185_2);
  v.entry("186");
  v.record(job.fock_counts.jk_label_base, job.fock_counts.diis_label_base, job.fock_counts.jk_sum_record_base,
           job.fock_counts.carried_186_4);
  v.entry("187");
  v.record(job.flags.jk_result_label_base);
  v.entry("188");
  v.record(job.hf_saved_state.orbital_energies, job.hf_saved_state.energy_1, job.hf_saved_state.energy_2,
           job.hf_saved_state.energy_3, job.hf_saved_state.energy_4);
  // density_count here is hf_saved_state's own member, not the one in sizes that entry 3 restores.
  // The two can differ, so neither may stand in for the other.
  v.entry("189");
  v.record(job.hf_saved_state.count_1, job.hf_saved_state.count_2, job.hf_saved_state.count_3,
           job.hf_saved_state.count_4, job.hf_saved_state.count_5, job.hf_saved_state.count_6,
           job.hf_saved_state.count_7, job.hf_saved_state.density_count);
  // lmp2_sizes has its own grid_type_override beside the one job_flags stores in entry 23. Each is
  // restored independently of the other.
  v.entry("190");
  v.record(job.lmp2_sizes.projected_virtual_count, job.lmp2_sizes.pair_record_length,
           job.lmp2_sizes.max_domain_size, job.lmp2_sizes.carried_190_4, job.lmp2_sizes.grid_type_override,
           job.lmp2_sizes.carried_190_6);
  v.entry("191");
  v.record(job.lmp2_virtual_sets.virt_atom, job.lmp2_virtual_sets.virt_count,
           job.lmp2_virtual_sets.virt_members, job.lmp2_virtual_sets.carried_191_4,
           job.lmp2_virtual_sets.carried_191_5);
  v.entry("192");
  v.record(job.flags.carried_192_1);
  v.entry("193");
  v.record(job.lmp2_controls.occupied_offset, job.lmp2_controls.pair_file_seal_low,
           job.lmp2_controls.pair_file_seal_high, job.lmp2_controls.atom_list_switch);
  v.entry("194");
  v.record(job.zmatrix_state.carried_194_1, job.zmatrix_state.atom_basis_marks,
           job.zmatrix_state.carried_194_3, job.zmatrix_state.carried_194_4);
  v.entry("195");
  v.record(job.zmatrix_state.lmp2_list_count, job.zmatrix_state.lmp2_list_atoms,
           job.zmatrix_state.carried_195_3, job.zmatrix_state.lmp2_list_lengths);
  v.entry("196");
  v.record(job.lmp2_orbital_map.record_base);
  // Counts, lists and pairs share one record, and the counts do not trim the lists. That keeps the
  // record the same size for any number of pairs, so its size depends neither on natoms nor on
  // nbf.
  v.entry("197");
  v.record(job.lmp2_pair_domains.correlated_count, job.lmp2_pair_domains.atom_list_count,
           job.lmp2_pair_domains.atom_list_lengths, job.lmp2_pair_domains.atom_lists,
           job.lmp2_pair_domains.atom_pairs, job.lmp2_pair_domains.atom_pair_count,
           job.lmp2_pair_domains.carried_197_7, job.lmp2_pair_domains.corr_orbitals,
           job.lmp2_pair_domains.carried_197_9);
  v.entry("198");
  v.record(job.zmatrix_state.carried_198_1);
  v.entry("199");
  v.record(job.zmatrix_state.carried_199_1);
  v.entry("200");
  v.record(job.zmatrix_state.carried_200_1, job.zmatrix_state.carried_200_2);
  v.entry("201");
  v.record(job.zmatrix_state.carried_201_1);
  v.entry("202");
  v.record(job.zmatrix_state.carried_202_1, job.zmatrix_state.carried_202_2);
  v.entry("203");
  v.record(job.zmatrix_state.carried_203_1, job.zmatrix_state.carried_203_2, job.zmatrix_state.carried_203_3,
           job.zmatrix_state.carried_203_4);
  v.entry("204");
  v.record(job.zmatrix_state.deriv_shell_count, job.zmatrix_state.deriv_shell_tables,
           job.zmatrix_state.shell_norb, job.zmatrix_state.shell_first, job.zmatrix_state.shell_nham,
           job.zmatrix_state.ham_shell, job.zmatrix_state.position_ham);
  v.entry("205");
  v.record(job.zmatrix_state.carried_205_1);
  v.entry("206");
  v.record(job.zmatrix_state.step_counter);
  v.entry("207");
  v.record(job.zmatrix_state.lmp2_pair_count, job.zmatrix_state.lmp2_pairs, job.zmatrix_state.carried_207_3);
  // The last entry of the main part. When isymm is positive, the record that follows it is the
  // first of the tail, so a record added after this one shifts the whole tail.
  v.entry("208");
  v.record(job.zmatrix_state.carried_208_1, job.zmatrix_state.carried_208_2, job.zmatrix_state.carried_208_3,
           job.zmatrix_state.carried_208_4);
}

/// The symmetry tail, present when symmetry_control.isymm > 0.
template <class Job, class Visitor>
void visit_job_state_symmetry(Job& job, Visitor& v) {
  // The tail has 14 fixed records and three matrices of natoms records each, so natoms 3 gives 14
  // + 9 = 23. nbf plays no part. Since natoms is not stored again here, a reader that starts with
  // the tail alone would size the matrices from a value it has not restored.
  v.entry("S1");
  v.record(job.symmetry_group_tables.axis_theta, job.symmetry_group_tables.axis_phi,
           job.symmetry_group_tables.operation_axes);
  v.entry("S2");
  v.record(job.symmetry_group_tables.g_rotation_ao, job.symmetry_group_tables.g_rotation_sh);
  v.entry("S3");
  v.record(job.symmetry_group_tables.f_rotation_ao, job.symmetry_group_tables.f_rotation_sh);
  v.entry("S4");
  v.record(job.symmetry_group_tables.d_rotation_sh);
  // linear_molecule, word2 and word3 of symmetry_tables were already stored in entry 24. This
  // record adds the operation matrix and iopmap, which exist in the file only along with the tail.
  v.entry("S5");
  v.record(job.symmetry_tables.operation_matrix, job.symmetry_tables.iopmap);
  // The rotation tables are not grouped by function type: the sh table for d came in S4, and the
  // ao table comes only here, together with inverse_operation. For g and f both tables share one
  // record.
  v.entry("S6");
  v.record(job.symmetry_group_tables.d_rotation_ao, job.symmetry_group_tables.inverse_operation);
  v.entry("S7");
  v.record(job.point_group_tables.atom_symmetry_array);
  // Two full atom-pair matrices, complete one after the other: with natoms 2 the records are
  // columns 1 and 2 of isympr, then columns 1 and 2 of iopspr. Swapping the entries would exchange
  // the tables for files already written.
  v.entry("SM1");
  v.atom_matrix(job.sizes.natoms, job.point_group_tables.isympr);
  v.entry("SM2");
  v.atom_matrix(job.sizes.natoms, job.point_group_tables.iopspr);
  v.entry("S8");
  v.record(job.symmetry_group_tables.operation_order, job.symmetry_group_tables.operation_sort_key);
  v.entry("S9");
  v.record(job.symmetry_state.irrep_count, job.symmetry_state.irrep_dimension,
           job.symmetry_state.degenerate_irreps);
  v.entry("S10");
  v.record(job.symmetry_group_tables.cubic_axes, job.symmetry_group_tables.cubic_group);
  v.entry("S11");
  v.record(job.symmetry_group_tables.isubgr, job.symmetry_group_tables.complement_operations);
  // The subgroup sizes and counts follow the lists of S11 that they accompany, so a reader has to
  // take in those lists at full size before it has the counts.
  v.entry("S12");
  v.record(job.symmetry_group_tables.subgroup_count, job.symmetry_group_tables.subgroup_size,
           job.symmetry_group_tables.complement_count);
  v.entry("S13");
  v.record(job.symmetry_group_tables.atom_subgroup);
  // pair_subgroup needs an entry apart from atom_subgroup because it is stored by columns of
  // natoms rows, while atom_subgroup is handed over whole in one record.
  v.entry("SM3");
  v.atom_matrix(job.sizes.natoms, job.symmetry_group_tables.pair_subgroup);
  // character_table is the last item of the tail and the third part of symmetry_tables to be
  // stored, after entries 24 and S5. A restored symmetry_tables is therefore complete only when
  // both functions have run.
  v.entry("S14");
  v.record(job.symmetry_tables.character_table);
}

}  // namespace torvex
