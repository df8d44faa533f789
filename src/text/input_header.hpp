#pragma once

#include "state/job_state.hpp"

namespace torvex {

/// Reads the header of the job's input file (unit 12, rewound when open): the keyword lines JOB:,
/// DIR: (executables, scratch, output), EXEC:, SCRATCH:, OUTPUT:, WAVEFNFILE: or GUESSFILE:, and
/// GRIDFILE:, DAFFILE:, CUTOFFFILE:, LEWISFILE:, ATOMIGFILE:, BASISFILE:, GPTSFILE:, each taken only
/// while its item still holds its default, and up to 20 free comment lines before the first line
/// that holds a "$" or "&". Lines of 500 characters, split into words of up to 256 characters.
/// Fills job.input_records and prints the job summary on the output. An input file without a
/// single word is fatal (" The input file is empty!").
void RDIN(JobState& job);

}  // namespace torvex
