// A program for the process tests: waits until it is ended.
#include <windows.h>
int main() {
    Sleep(INFINITE);
    return 0;
}
