#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "state/job_state.hpp"

namespace torvex {

// The first-derivative basis. For a primitive of angular momentum l, exponent a and coefficient c,
// the derivative with respect to its atom's coordinate is a primitive of l+1 with coefficient 2a c
// and one of l-1 with coefficient -c; the power l_x of the Cartesian component is applied when the
// integrals are assembled. The derivative blocks follow each atom's basis blocks in the shell
// tables (blocks nsbl+1..nsbl1, slots nash+1..nash1, functions nast1+1..nast1(next atom), numbered
// after the nbf basis functions), so every integral code that runs over nsbl1 blocks computes the
// derivative-basis integrals with its ordinary code.

/// What the builders read besides the tables.
struct DerivativeBasisOptions {
  int sp_split_option = 0;  // 2: the derivative of an sp block is a p, an s and a d block
  /// The basis prints of the print library (PRINTBF1: primitive shells, PRINTBL: atoms and blocks),
  /// run at print level 8 (FAKEDER: the block print at level 9); empty ones are skipped.
  std::function<void(const JobState&)> print_shells;
  std::function<void(const JobState&)> print_blocks;
};

/// DERIV1: builds the derivative set of every atom from its basis blocks: s -> p; p -> s, d;
/// sp -> sp, d (or p, s, d when split); l -> l-1, l+1. Sets nsbl1, nsbl2, nash1, nash2, naf1, nast1,
/// the derivative sizes and the printed coefficients.
void DERIV1(JobState& job, const DerivativeBasisOptions& options);

/// The derivative kernels assemble the derivatives of s, p, sp and d shells: the set of an f shell
/// holds a g block that none of them takes (the first-derivative assembly stops on it with " bad
/// block in gassem ", and only after the terms before it have run). A derivative program calls this
/// before any work: a basis shell beyond d ends the run (status 1) with one line naming the program,
/// the shell and its atom.
void require_derivative_shells(const JobState& job, std::string_view program);

/// FAKEDER: the same frame, but each block becomes a copy of itself (an sp block an s and a p block).
void FAKEDER(JobState& job, const DerivativeBasisOptions& options = {});

/// Where the next block of an atom's derivative set goes: the blocks so far, and the functions and
/// primitive shells before it.
struct BlockCursor {
  int blocks = 0;
  int functions = 0;
  int primitives = 0;
};

/// BLKSET: appends block cursor.blocks + 1 of type ntype, made from block ib, to atom iat (1-based),
/// and moves the cursor past it; returns the new block's number. iskip reserves the p part of an sp
/// block.
int BLKSET(JobState& job, int iat, int ib, BlockCursor& cursor, int ntype, int iskip);

/// Fill the primitive shells of the new block k of atom iat from block ib, reading the source from
/// ioff slots after its first shell: UPSET l+1 (2a c), DOWNSET l-1 (-c), SAMESET a copy, YOYOSET an
/// sp block whose s part is the l-1 derivative of the p part and whose p part the l+1 derivative of
/// the s part.
void UPSET(JobState& job, int iat, int ib, int k, int ioff);
void DOWNSET(JobState& job, int iat, int ib, int k, int ioff);
void SAMESET(JobState& job, int iat, int ib, int k, int ioff);
void YOYOSET(JobState& job, int iat, int ib, int k, int ioff);

/// SETCOEF: the printed coefficients of the derivative shells (slots nash+1..nash1 of every atom),
/// coef = rcoef sqrt(norm_const norm_l(m)) 2^(l + 3/4) / a^(l/2 + 3/4), m = l + 1.
void SETCOEF(JobState& job, std::span<const double> norm_l_table);

}  // namespace torvex
