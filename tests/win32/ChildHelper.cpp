// A process for the tests to watch: it runs until its standard input ends,
// so the test decides when it goes.
#include <windows.h>

int main() {
    HANDLE hInput = ::GetStdHandle(STD_INPUT_HANDLE);
    char buffer[64];
    DWORD dwRead = 0;
    while (::ReadFile(hInput, buffer, sizeof(buffer), &dwRead, nullptr) && dwRead > 0) {
    }
    return 0;
}
