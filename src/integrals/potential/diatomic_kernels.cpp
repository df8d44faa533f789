#include "integrals/potential/diatomic_kernels.hpp"

#include "integrals/potential/potential_errors.hpp"

namespace torvex::bond_frame {

void SSNXT(const BondPairInputs& in, double* aux_s, double* cp_z, int norders) {
  switch (norders) {
    case 2:
      return boys_level<2>(in, aux_s, cp_z);
    case 3:
      return boys_level<3>(in, aux_s, cp_z);
    case 4:
      return boys_level<4>(in, aux_s, cp_z);
    case 5:
      return boys_level<5>(in, aux_s, cp_z);
    case 6:
      return boys_level<6>(in, aux_s, cp_z);
    default:
      return;
  }
}

void SSINT(const BondPairInputs& in, double* out) {
  for (int i = 0; i < in.np; ++i) out[i] = 0.0;
  alignas(64) double value[batch_points];
  alignas(64) double cz[batch_points];
  for (int k = 0; k < in.pairs.count; ++k) {
    boys_pair<1>(in, k, value, cz);
    int start = 0;
    for (int r = 0; r < in.runs.count[k]; ++r) {
      const int end = in.runs.ends[k][r];
      for (int i = start; i < end; ++i) out[i] += value[i];
      start = end;
    }
  }
}

long bond_frame_work_columns(int ta, int tb, long ncon) {
  if (ta == 1 && tb == 1) return 0;
  return KernelLayout(ta, tb).columns(ncon);
}

namespace {

using Kernel = void (*)(const BondPairInputs&, double*, double*, bool);

/// The kernel family by the block types on the recursion centre A and on B.
struct KernelEntry {
  const char* name;
  int ta, tb;
  Kernel kernel;
};

void contracted_ss(const BondPairInputs& in, double*, double* out, bool) {
  SSINT(in, out);
}

void contracted_fd(const BondPairInputs& in, double* work, double* out, bool a_is_first) {
  // Contracted (f|d) pairs were never coded in this frame: the molecular frame serves them.
  if (in.pairs.count > 1)
    fatal_lines(" Hmm. Contracted diatomic frame f|d nuclear", " attraction integrals: No can do.",
                " Try molecular frame or fix naidf code.");
  bond_frame_block<10, 6>(in, work, out, a_is_first);
}

// Each entry is a wrapper and its kernel under one name: ZPSINT with PSINT, ZPPINT with PPINT,
// ZDSINT with DSINT, ZDPINT with DPINT, ZDDINT with DDINT, ZFSINT with FSINT, ZFPINT with FPINT,
// ZFDINT with FDINT.
constexpr KernelEntry kernels[] = {
    {"SSINT", 1, 1, &contracted_ss},
    {"ZPSINT", 3, 1, &bond_frame_block<3, 1>},
    {"ZPSINT", 4, 1, &bond_frame_block<4, 1>},
    {"ZPPINT", 3, 3, &bond_frame_block<3, 3>},
    {"ZPPINT", 3, 4, &bond_frame_block<3, 4>},
    {"ZPPINT", 4, 3, &bond_frame_block<4, 3>},
    {"ZPPINT", 4, 4, &bond_frame_block<4, 4>},
    {"ZDSINT", 6, 1, &bond_frame_block<6, 1>},
    {"ZDPINT", 6, 3, &bond_frame_block<6, 3>},
    {"ZDPINT", 6, 4, &bond_frame_block<6, 4>},
    {"ZDDINT", 6, 6, &bond_frame_block<6, 6>},
    {"ZFSINT", 10, 1, &bond_frame_block<10, 1>},
    {"ZFPINT", 10, 3, &bond_frame_block<10, 3>},
    {"ZFPINT", 10, 4, &bond_frame_block<10, 4>},
    {"ZFDINT", 10, 6, &contracted_fd},
};

}  // namespace

void bond_frame_integrals(int ni, int nj, bool a_is_first, const BondPairInputs& in, double* work,
                          double* block) {
  const int ta = a_is_first ? ni : nj, tb = a_is_first ? nj : ni;
  for (const KernelEntry& e : kernels) {
    if (e.ta == ta && e.tb == tb) {
      e.kernel(in, work, block, a_is_first);
      return;
    }
  }
  GIVEUP();
  out().list(" naidf: bad block pair: mi,mj: ", ni, nj);
  SPLAT();
}

}  // namespace torvex::bond_frame
