/*
 * Moves whole dense matrices between strip storage and memory; the caller gives the shape on
 * reading, the matrix itself on writing.
 */
#include "lmp2/stored.hpp"

#include "storage/strip_store.hpp"

namespace torvex {

lmp2::Matrix stored(const JobState& job, int label, int rows, int columns) {
  lmp2::Matrix a(rows, columns);
  RDSTRIP(job, rows, columns, label, 0, a.span());
  return a;
}

void store(JobState& job, int label, const lmp2::Matrix& a) {
  int rows = a.rows();
  int columns = a.columns();
  WRSTRIP(job, rows, columns, label, 0, a.span());
}

}  // namespace torvex
