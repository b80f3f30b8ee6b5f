// zwregion: dump, convert, from-json and check of region.clt files; see regioncommands.h.
#include <iostream>

#include "regioncommands.h"

int main(int argc, char** argv) {
    return RunZwregion(argc, argv, std::cout, std::cerr);
}
