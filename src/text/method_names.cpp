#include "text/method_names.hpp"

#include <algorithm>
#include <array>

#include "runtime/fatal.hpp"
#include "text/characters.hpp"

namespace torvex {

namespace {

/// The named functionals of the codes -1 .. -5.
constexpr std::array<std::string_view, 5> named_functionals = {
    "Customized Functional", "G92/BHandH", "G92/BHandHLYP", "G92/Becke3P86", "G92/Becke3LYP"};

/// The ingredients of the digits 1 .. 9 of the first four places of a positive code, from the
/// units up; a blank entry stands for a digit that names nothing.
constexpr std::array<std::array<std::string_view, 9>, 4> ingredients = {{
    {"Slater", "", "", "", "", "", "", "", "Xalpha"},          // local exchange
    {"Becke88", "", "", "PW-GGAIIX", "", "", "", "", ""},      // gradient-corrected exchange
    {"VWN", "VWN5", "PZ81", "PW91", "", "", "", "", ""},       // local correlation
    {"Perdew86", "LYP", "", "PW-GGAIIC", "", "", "", "", ""},  // gradient-corrected correlation
}};

/// The hybrid schemes of the ten-thousands digit 1 and 2.
constexpr std::array<std::string_view, 2> hybrid_schemes = {"Half_and_Half", "Becke_3_Parameter"};

/// Entry k (1-based) of a table, blank outside it.
template <std::size_t N>
std::string_view entry(const std::array<std::string_view, N>& table, int k) {
  return k >= 1 && k <= static_cast<int>(N) ? table[static_cast<std::size_t>(k - 1)] : std::string_view{};
}

/// The named functional of a negative code, blank for codes below -5.
std::string_view named_functional(int code) {
  return code >= -static_cast<int>(named_functionals.size()) ? entry(named_functionals, -code)
                                                             : std::string_view{};
}

/// "R" or "RO", then "GVB", or else `closed_ending`.
std::string hartree_fock_keyword(int gvb, int open, std::string_view closed_ending) {
  std::string keyword = open == 0 ? "R" : "RO";
  keyword += gvb > 0 ? std::string_view("GVB") : closed_ending;
  return keyword;
}

std::string_view short_keyword(int code) {
  switch (code) {
    case 101:
      return "SVWN";
    case 1311:
      return "BP";
    case 2011:
      return "BLYP";
    case 22111:
      return "B3LYP";
    case 21411:
      return "B3P86";
    case 24411:
      return "B3GGA2";
    default:
      return "DFT";
  }
}

/// The keyword of SCFMETH and SPARMETH; `hf_ending` ends closed- and open-shell Hartree-Fock.
std::string method_keyword(int code, int gvb, int open, std::string_view hf_ending) {
  if (code < 0) return std::string(named_functional(code));
  if (code == 0) return hartree_fock_keyword(gvb, open, hf_ending);
  return std::string(short_keyword(code));
}

/// The length of `text` that ADDSTRG and CHGSTRG write: one character for a text of one (even a
/// blank), none for an empty text, else up to its last non-blank.
std::size_t written_length(std::string_view text) {
  if (text.size() <= 1) return text.size();
  return static_cast<std::size_t>(LNBLNK(text));
}

std::string_view as_text(std::span<const char> buffer) {
  return {buffer.data(), buffer.size()};
}

}  // namespace

std::string SCFMETH(std::size_t width, int code, int gvb, int open) {
  return padded(method_keyword(code, gvb, open, "HF"), width);
}

std::string SPARMETH(std::size_t width, int code, int gvb, int open, int lmp2, int /*lmp2type*/) {
  return padded("T:" + method_keyword(code, gvb, open, lmp2 > 0 ? "LMP2" : "HF"), width);
}

void ADDSTRG(std::span<char> buffer, std::string_view text) {
  const int end = CLEN1(as_text(buffer), static_cast<int>(buffer.size()));
  const std::size_t length = written_length(text);
  const std::size_t last = static_cast<std::size_t>(end) + length;
  if (last > buffer.size()) fatal(" Error in addstrg ", static_cast<int>(last));
  std::copy_n(text.begin(), length, buffer.begin() + end);
}

void CHGSTRG(int position, std::span<char> buffer, std::string_view text) {
  if (position <= 0) fatal(" Error in chgstrg ", position);
  const std::size_t length = written_length(text);
  const std::size_t last = static_cast<std::size_t>(position) + length;
  if (last > buffer.size()) fatal(" Error in chgstrg ", static_cast<int>(last));
  std::copy_n(text.begin(), length, buffer.begin() + position);
}

std::string DFTNAM(std::size_t width, int code, int gvb, int open) {
  std::string name(width, ' ');
  std::span<char> buffer(name);
  auto append = [&](std::string_view text) { ADDSTRG(buffer, text); };
  if (code < 0) {
    append(named_functional(code));
    return name;
  }
  if (code == 0) {
    append(gvb > 0 ? "GVB" : open > 0 ? "ROHF" : "HF");
    return name;
  }

  const int hybrid = code / 10000;
  if (open > 0) append("RO");
  append("DFT=");
  if (hybrid > 0) {
    append(entry(hybrid_schemes, hybrid));
    append("/");
  }
  if (hybrid > 0 || code % 10 == 0) {
    append("HF");
    append("+");
  }
  for (int place = 0, rest = code; place < 4; ++place, rest /= 10) {
    const int digit = rest % 10;
    if (digit > 0) {
      append(ingredients[static_cast<std::size_t>(place)][static_cast<std::size_t>(digit - 1)]);
      append("+");
    }
  }
  // The list ends in a "+": blank it out.
  CHGSTRG(CLEN(name, static_cast<int>(width)) - 1, buffer, " ");
  switch (code) {
    case 22111:
      append(" (B3LYP)");
      break;
    case 21411:
      append(" (B3P86)");
      break;
    case 24411:
      append(" (B3GGA-II)");
      break;
    case 2011:
      append(" (BLYP)");
      break;
    default:
      break;
  }
  return name;
}

int FINDPLUS(const JobState& job) {
  auto has_plus = [](const FixedText<16>& name) { return name.view().find('+') != std::string_view::npos; };
  int flag = has_plus(job.basis_names.basis_set_name) ? 1 : 0;
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    const auto atom = static_cast<std::size_t>(a);
    if (job.atom_table.table(atom, 1) != 0 && has_plus(job.basis_names.atom_basis_set_name[atom - 1]))
      flag = 1;
  }
  if (job.int_options[IntOption::ignore_diffuse_marks] != 0) flag = 0;
  return flag;
}

}  // namespace torvex
