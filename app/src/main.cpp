#include <cstdio>
#include <cstdlib>

int main() {
    std::puts("quorvane");
    return EXIT_SUCCESS;
}
