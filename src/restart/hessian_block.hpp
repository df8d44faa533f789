#pragma once

#include "numerics/matrix_view.hpp"
#include "restart/orientation_fit.hpp"
#include "state/job_state.hpp"

namespace torvex {

// The Hessian section of the restart input. Row and column 3 (a - 1) + c of the Cartesian Hessian
// belong to atom a, direction c (hartree/bohr^2).

/// Reads the Hessian file of the second-derivative program (unit 89: record 1 the dimension m,
/// record 2 the m x m matrix by columns) into the leading m x m part of H and returns m; H is
/// zeroed first. A read failure (an empty or missing file included) or m larger than H ends the
/// run.
int RDHESS(MatrixView H);

/// H := B H B^T, B block-diagonal with one 3 x 3 block U per atom (U = R for mode 0, R^T
/// otherwise): the Hessian in the frame that R turns the geometry to. T is n x n scratch. At print
/// level above 4 (print level 192) U is printed.
void HESSROT(int mode, const Rotation& R, MatrixView H, MatrixView T, int print_level);

/// The lower triangle of H(1..m, 1..m) in blocks of five columns, (I4,5(1P,E14.6)). A failed write
/// ends the run (WRERROR, "outhess").
void OUTHESS(int unit_number, ConstMatrixView H, int m);

/// The first s/2 columns of H(1..m, ..), then four lists of three values per atom: the second
/// saved gradient and the three Hessian vectors of the job, five values a line. A failed write
/// ends the run (WRERROR, "outhesc").
void OUTHESC(const JobState& job, int unit_number, ConstMatrixView H, int m, int s);

}  // namespace torvex
