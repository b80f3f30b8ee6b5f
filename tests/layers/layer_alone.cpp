// Linked with every object of one engine layer and nothing above it (tests/layers/layers.cmake):
// the program exists only to be linked.
int main() {
    return 0;
}
