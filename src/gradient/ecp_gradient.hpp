#pragma once

#include "gradient/gradient_array.hpp"
#include "integrals/ecp/ecp_tables.hpp"
#include "integrals/ecp/shell_pair.hpp"
#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// ECPK2: the ECP integrals between the derivative set of atom iat and the basis of atom jat over
/// centre ic (all 0-based; `terms` from SETVEFF of ic), both parts. M (rows: the derivative
/// functions of iat; columns: all basis functions) receives them as they are; the centre's
/// gradient g(ic, .) receives their contraction with iat's density rows B, negated (the operator
/// centre moves against both basis centres). A derivative block without a kernel stops the run
/// with " bad block in ork2 ".
void ECPK2(const JobState& job, const EcpTables& tables, const EcpCentreTerms& terms, int ic, int iat,
           int jat, MatrixView M, ConstMatrixView B, Gradient& g);

}  // namespace torvex
