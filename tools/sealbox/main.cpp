#include <cstdio>

int main(int argc, char** argv) {
    std::fprintf(stderr, "sealbox: nothing here yet\n");
    return 2;
}
