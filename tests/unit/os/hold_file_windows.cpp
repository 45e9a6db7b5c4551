// Holds a file open the way a running game holds its files: for reading, letting others read
// it too but neither write, rename nor remove it. Creates "<file>.held" once the file is open
// and then waits until it is ended.
#include <string>

#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2)
        return 2;
    const HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    const std::wstring marker = std::wstring(argv[1]) + L".held";
    const HANDLE held = ::CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ::CloseHandle(held);
    ::Sleep(INFINITE);
    return 0;
}
