// Placeholder: replaced by the real table generator.
#include <cstdio>
#include <cstring>
#include <string>
int main(int argc, char** argv)
{
    std::string out = ".";
    // `i + 1 < argc` guarantees `--out` has a following value; the last `--out` given wins.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--out") == 0) out = argv[i + 1];
    // Files that cannot be opened are skipped silently, and the exit status stays 0.
    for (const char* name : { "/hv_modal_tables.inc", "/hv_hrtf_tables.inc" })
        if (FILE* f = std::fopen((out + name).c_str(), "w")) { std::fputs("// empty\n", f); std::fclose(f); }
    return 0;
}
