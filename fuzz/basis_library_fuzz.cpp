// The basis-set library: any library file gives an atom's basis or ends the run with status 1.
// The first byte picks the request (set and element); the rest is the library.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_input.hpp"
#include "records/units.hpp"
#include "text/basis_library.hpp"

namespace {

// Elements are two characters wide, blank-padded when the symbol has one letter: "h " beside "ag".
struct Request {
  std::string_view name, element;
};
// The first input byte indexes this table, so reordering or resizing it changes which request a
// stored input makes.
constexpr std::array<Request, 8> requests{{{"sto-3g", "h "},
                                           {"sto-3g", "o "},
                                           {"6-31g**", "o "},
                                           {"6-31++g**", "h "},
                                           {"cc-pvdz", "c "},
                                           {"lanl2dz", "ag"},
                                           {"lanl2dz", "h "},
                                           {"d95v", "o "}}};
// Entry l is (l + 1)(l + 2) / 2, the number of Cartesian functions of angular momentum l: 6 for l
// = 2, 10 for l = 3.
constexpr std::int32_t cartesian_components[] = {1, 3, 6, 10, 15, 21, 28, 36, 45};

// A bad value aborts instead of throwing, so run_reader cannot take it for a clean end with status
// 1.
void require_finite(const std::vector<double>& values, const char* what) {
  for (double v : values) torvex::fuzz::require_finite(v, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace torvex;
  // An empty input has no byte to pick a request; a single byte passes and gives an empty library.
  if (size < 1) return 0;
  fuzz::enter_scratch_folder();
  fuzz::write_input("basis.lib", data + 1, size - 1);
  // The remainder keeps every byte value in range: byte 13 gives 13 % 8 = 5, silver in lanl2dz.
  const Request& wanted = requests[data[0] % requests.size()];
  BasisRequest request;
  request.atom = 1;
  request.name = std::string(wanted.name);
  request.element = std::string(wanted.element);
  request.components_per_type = cartesian_components;
  fuzz::run_reader([&] {
    // The relative name resolves in the scratch folder, so the folder change and the write must
    // come first.
    open_unit(11, {.file = "basis.lib", .status = FileStatus::old});
    BasisLibraryReader reader;
    const LibraryBasis basis = reader.READBS(request);
    require_finite(basis.exponents, "an exponent");
    require_finite(basis.coefficients, "a contraction coefficient");
    require_finite(basis.ecp_exponents, "a potential exponent");
    require_finite(basis.ecp_coefficients, "a potential coefficient");
  });
  return 0;
}
