// Another program that moves the pointer by itself, as a game re-centring it or a dialog's
// snap-to-button does: SetCursorPos to the two numbers it is given.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    return SetCursorPos(std::atoi(argv[1]), std::atoi(argv[2])) ? 0 : 1;
}
