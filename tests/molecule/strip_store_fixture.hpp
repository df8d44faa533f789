#pragma once

// The fixture lives in tests/support; this name stays for the tests that still include it.
#include "support/strip_store_job.hpp"
