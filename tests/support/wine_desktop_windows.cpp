// Holds the desktop of a Wine session from its first test program to its last.
//
// Wine starts the desktop's process for the first program that asks for a window, and that
// process keeps the program's standard output and error open. While any program uses the
// desktop it stays up, so under a test run that keeps a program going at all times the first
// windowed test's output never reaches its end, and CTest waits for it until its time limit
// although the program itself ended long before. Started by the session with no test's output,
// this program is always that first one. It says "ready" once the desktop is up, then waits
// until the session's server ends it.
#include <cstdio>

#include <windows.h>

int main() {
    if (GetDesktopWindow() == nullptr) {
        std::fputs("wine-desktop: no desktop window\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
}
