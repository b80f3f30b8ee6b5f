// zwregion: dump, convert, from-json and check of region.clt files; see regioncommands.h.
#include <iostream>

#include "regioncommands.h"
#include "toolcli.h"

int main(int argc, char** argv) {
    StartStandardOutput();
    const int code = RunZwregion(argc, argv, std::cout, std::cerr);
    return FinishStandardOutput("zwregion") ? code : kToolExitOutput;
}
