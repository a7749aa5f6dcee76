// Built once per module by lg_add_module: writes the description of the
// module's settings declaration (LG_SETTINGS_DECLARATION_NAME, from the
// header LG_SETTINGS_HEADER) to the file named on the command line; the
// build puts it into the module's resource file as 'phSD' 0.
#include <cstdio>
#include <string>

#include LG_SETTINGS_HEADER

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    const std::string text = lgsettings::Describe(LG_SETTINGS_DECLARATION_NAME);
    std::FILE *f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
