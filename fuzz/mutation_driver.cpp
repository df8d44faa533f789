// A small mutation fuzzer for compilers without libFuzzer. It takes the same command line as the
// targets' libFuzzer form (-max_total_time=S, -runs=N, -seed=N, folders of seeds, or files to run
// once) and calls LLVMFuzzerTestOneInput with seeds changed by byte flips, insertions, deletions,
// truncations and splices. Before each run the input is written to crash-<pid> in the starting
// folder, so that the input of a crash, a sanitizer report or a hang (an input that runs for more
// than 20 seconds ends the process) stays behind; a clean end removes it.

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

constexpr unsigned hang_seconds = 20;

/// Text that readers of numbers and words treat specially.
constexpr std::string_view tokens[] = {"0",  "-1", "99999", "2147483648", "1e308",
                                       "-0", " ",  "\n",    "*",          "NaN"};

class Mutator {
 public:
  explicit Mutator(unsigned seed) : random_(seed) {}

  Bytes mutate(const Bytes& seed, const std::vector<Bytes>& pool) {
    Bytes b = seed;
    const int changes = 1 + pick(4);
    for (int k = 0; k < changes; ++k) change(b, pool);
    return b;
  }

 private:
  int pick(std::size_t n) { return n == 0 ? 0 : static_cast<int>(random_() % n); }

  void change(Bytes& b, const std::vector<Bytes>& pool) {
    const std::size_t at = b.empty() ? 0 : static_cast<std::size_t>(pick(b.size()));
    switch (pick(7)) {
      case 0:
        if (!b.empty()) b[at] ^= static_cast<std::uint8_t>(1u << pick(8));
        break;
      case 1:
        if (!b.empty()) b[at] = static_cast<std::uint8_t>(random_());
        break;
      case 2:
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(random_()));
        break;
      case 3:
        if (!b.empty()) b.erase(b.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      case 4:
        b.resize(at);
        break;
      case 5: {
        const std::string_view t = tokens[pick(std::size(tokens))];
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), t.begin(), t.end());
        break;
      }
      default: {
        const Bytes& other = pool[static_cast<std::size_t>(pick(pool.size()))];
        if (other.empty()) break;
        const std::size_t from = static_cast<std::size_t>(pick(other.size()));
        const std::size_t length =
            1 + static_cast<std::size_t>(pick(std::min<std::size_t>(64, other.size() - from)));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at),
                 other.begin() + static_cast<std::ptrdiff_t>(from),
                 other.begin() + static_cast<std::ptrdiff_t>(from + length));
      }
    }
  }

  std::mt19937 random_;
};

bool option(std::string_view arg, std::string_view name, long& value) {
  if (arg.substr(0, name.size()) != name) return false;
  value = std::stol(std::string(arg.substr(name.size())));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long seconds = 60, runs = -1, seed = 1;
  std::vector<Bytes> pool;
  std::vector<fs::path> once;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (option(arg, "-max_total_time=", seconds) || option(arg, "-runs=", runs) ||
        option(arg, "-seed=", seed))
      continue;
    if (arg.starts_with("-")) continue;  // the libFuzzer options this driver has no use for
    if (fs::is_directory(arg)) {
      for (const auto& entry : fs::directory_iterator(arg))
        if (entry.is_regular_file()) pool.push_back(read_bytes(entry.path()));
    } else {
      once.emplace_back(arg);
    }
  }
  if (!once.empty()) {
    for (const fs::path& file : once) {
      const Bytes input = read_bytes(file);
      LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    return 0;
  }
  if (pool.empty()) pool.emplace_back();

  const fs::path crash = fs::absolute("crash-" + std::to_string(::getpid()));
  Mutator mutator(static_cast<unsigned>(seed));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  long done = 0;
  const auto run = [&](const Bytes& input) {
    write_bytes(crash, input);
    ::alarm(hang_seconds);
    LLVMFuzzerTestOneInput(input.data(), input.size());
    ::alarm(0);
    ++done;
  };
  for (const Bytes& s : pool) run(s);  // every seed once as it stands
  while ((runs < 0 || done < runs) && std::chrono::steady_clock::now() < end)
    run(mutator.mutate(pool[static_cast<std::size_t>(done) % pool.size()], pool));
  fs::remove(crash);
  std::printf("mutation driver: %ld inputs, no fault\n", done);
  return 0;
}
