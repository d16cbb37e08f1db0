#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    std::printf("Fernhollow: Rozazuded %s\n", FH_VERSION);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: fernhollow [--rom PATH] [--data FOLDER] [--volume 0-100] [--set KEY=VALUE]...\n");
            return 0;
        }
    }
    std::printf("usage: fernhollow [--rom PATH] [--data FOLDER] [--volume 0-100] [--set KEY=VALUE]...\n");
    return 0;
}
