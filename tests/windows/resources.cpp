// resources FILE: prints what Explorer's Properties read from an .exe, one
// line each (ProductName, ProductVersion, FileVersion, FileDescription,
// and the fixed part's file version as four numbers), then its manifest.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

// Reads two separate resources from the file: the version block, copied into a buffer, and the
// manifest, found by mapping the file. Lacking the first does not stop the search for the second.
// Missing parts are reported on standard output with status 0; a wrong argument count gives 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: resources FILE\n", stderr);
        return 2;
    }
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(argv[1], &ignored);
    if (size == 0) {
        std::puts("no version information");
    } else {
        std::vector<char> info(size);
        GetFileVersionInfoA(argv[1], 0, size, info.data());
        for (const char* key : {"ProductName", "ProductVersion", "FileVersion", "FileDescription"}) {
            // 0409 is US English and 04b0 is code page 1200, Unicode; strings stored only under
            // another pair print as (none).
            std::string path = std::string("\\StringFileInfo\\040904b0\\") + key;
            char* value = nullptr;
            UINT length = 0;
            bool found = VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length);
            std::printf("%s=%s\n", key, found ? value : "(none)");
        }
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        // Each 32-bit half packs two numbers: 0x00010002 prints as 1.2.
        if (VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && fixed)
            std::printf("fixed=%d.%d.%d.%d\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                        HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    }
    // Mapped as data, so none of the file's code runs.
    HMODULE file = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    // Type 24 is RT_MANIFEST.
    HRSRC manifest = file ? FindResourceA(file, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)) : nullptr;
    if (!manifest) {
        std::puts("no manifest");
        return 0;
    }
    const char* text = static_cast<const char*>(LockResource(LoadResource(file, manifest)));
    // Resource data carries no promised NUL, so its size sets the length.
    std::fwrite(text, 1, SizeofResource(file, manifest), stdout);
    return 0;
}
