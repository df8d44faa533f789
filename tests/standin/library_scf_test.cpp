#include "library_scf_cases.hpp"

namespace torvex::standin {
namespace {

INSTANTIATE_TEST_SUITE_P(Light, LibraryScfCases, ::testing::Values("water", "water_in_charges", "methane"));

}  // namespace
}  // namespace torvex::standin
