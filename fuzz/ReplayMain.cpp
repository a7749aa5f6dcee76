// Runs a fuzz target without libFuzzer: every file of the corpus folders
// given, then a fixed number of mutations of them (byte flips, cuts,
// insertions, duplicated runs) from a fixed seed, so that a run repeats.
// `--crashers DIR` adds the inputs that once broke the target (a folder
// that does not exist yet holds none); under the sanitizers each of them
// must end in a clean failure or a clean success.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fs = std::filesystem;

int main(int argc, char **argv)
{
    long mutations = 0;
    std::vector<std::vector<uint8_t>> inputs;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--mutations" && i + 1 < argc) {
            mutations = std::strtol(argv[++i], nullptr, 10);
            continue;
        }
        bool optional = false;
        if (a == "--crashers" && i + 1 < argc) {
            a = argv[++i];
            optional = true;
        }
        std::vector<fs::path> files;
        if (optional && !fs::exists(a)) continue;
        if (!fs::exists(a)) {
            std::fprintf(stderr, "no such file or folder: %s\n", a.c_str());
            return 2;
        }
        if (fs::is_directory(a)) {
            for (const auto &e : fs::directory_iterator(a))
                if (e.is_regular_file()) files.push_back(e.path());
        } else {
            files.push_back(a);
        }
        std::sort(files.begin(), files.end());
        for (const auto &f : files) {
            std::ifstream in(f, std::ios::binary);
            inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    inputs.push_back({});
    for (const auto &in : inputs) LLVMFuzzerTestOneInput(in.data(), in.size());

    std::mt19937 rng(12345);
    for (long m = 0; m < mutations; ++m) {
        std::vector<uint8_t> d = inputs[rng() % inputs.size()];
        int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 5) {
            case 0:
                if (!d.empty()) d[rng() % d.size()] ^= uint8_t(1u << (rng() % 8));
                break;
            case 1:
                if (!d.empty()) d[rng() % d.size()] = uint8_t(rng());
                break;
            case 2:
                if (!d.empty()) d.resize(rng() % d.size());
                break;
            case 3: {
                size_t at = d.empty() ? 0 : rng() % (d.size() + 1);
                d.insert(d.begin() + long(at), uint8_t(rng()));
                break;
            }
            default:
                if (d.size() > 4) {
                    // Interesting values where sizes and counts usually live.
                    static const uint32_t v[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF};
                    uint32_t x = v[rng() % (sizeof v / sizeof v[0])];
                    size_t at = rng() % (d.size() - 3);
                    std::memcpy(&d[at], &x, 4);
                }
                break;
            }
        }
        LLVMFuzzerTestOneInput(d.data(), d.size());
    }
    std::printf("replayed %zu inputs and %ld mutations\n", inputs.size(), mutations);
    return 0;
}
