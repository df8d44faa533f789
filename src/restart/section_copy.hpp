#pragma once

#include <string_view>

#include "state/job_state.hpp"

namespace torvex {

// Copies of the job's input file (unit 12, 132-character lines; sections open with $name or
// &name and end at the next $ or &) into the restart input on `unit_number`. Every copy rewinds
// unit 12 before it searches.

/// The name=value pairs of a section, lower-cased, one output line per input line, without
/// esolv0, itrvec, iqst, idoabe and ipkat (the writer gives those itself) and without a name that
/// has no value on its line. A missing section writes nothing; one without its end ends the run.
void KEYCOPY(int unit_number, std::string_view section);

/// The section whose whole name is `name` (followed by a blank, a tab, $, & or the line end),
/// verbatim from its marker on, with `term` in place of its marker and terminator. A missing
/// section, or one without its end, ends the run.
void COPYSEC(int unit_number, std::string_view name, std::string_view term);

/// The section `name` (its word after the first $ or & of a line, compared whole) under the
/// heading term + newname, the rest of its header line kept. Fails as COPYSEC.
void COPYSECTION(int unit_number, std::string_view name, std::string_view term, std::string_view newname);

/// The words of the &coord or &connect section cut to four characters, twenty a line in fields of
/// five; a word before a lone "#" that is an atom's input label becomes its current label. A
/// missing section writes nothing; one without its end is reported and left open.
void COPYCOORD(const JobState& job, int unit_number, std::string_view name, std::string_view term);

/// The &atomic section with the atom column of its data rows brought to the current labels, and
/// the atom basis list before its end. A missing section ends the run.
void COPYATOMIC(const JobState& job, int unit_number, std::string_view name, std::string_view term);

/// An atom reference of the input: a number 1..natoms, or an atom's input label (4 characters).
struct AtomReference {
  int atom = 0;    // the atom named by a label
  int number = 0;  // the number, when the word is one
};
/// Resolves `word`; a number out of range or a label of no atom ends the run.
AtomReference ORIGAT(const JobState& job, std::string_view word);

/// Every line of unit `source` (rewound first when open) to `unit_number`, each up to its last
/// non-blank.
void INSERTF(int unit_number, int source);

}  // namespace torvex
