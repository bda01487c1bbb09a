#include "AppendOnlyFile.h"

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

#if JUCE_WINDOWS

namespace
{
    bool sizeOf (HANDLE file, juce::int64& size)
    {
        LARGE_INTEGER value {};

        if (! GetFileSizeEx (file, &value))
            return false;

        size = value.QuadPart;
        return true;
    }
}

AppendOnlyFile::AppendOnlyFile (const juce::File& file)
{
    // FILE_APPEND_DATA without FILE_WRITE_DATA: Windows puts every write at the end.
    const auto opened = CreateFileW (file.getFullPathName().toWideCharPointer(),
                                     FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (opened != INVALID_HANDLE_VALUE)
        handle = opened;
}

AppendOnlyFile::~AppendOnlyFile()
{
    if (handle != nullptr)
        CloseHandle (handle);
}

bool AppendOnlyFile::isOpen() const
{
    return handle != nullptr;
}

bool AppendOnlyFile::appendWhole (const void* data, size_t numBytes)
{
    juce::int64 sizeBefore = 0;

    if (handle == nullptr || numBytes > MAXDWORD || ! sizeOf (handle, sizeBefore))
        return false;

    DWORD written = 0;

    if (WriteFile (handle, data, (DWORD) numBytes, &written, nullptr) && written == numBytes)
        return true;

    if (written > 0)
        takeBack (sizeBefore, written);

    return false;
}

void AppendOnlyFile::takeBack (juce::int64 sizeBefore, juce::int64 numWritten)
{
    // This handle may only append; cutting the file needs a second one on the same file.
    const auto cutter = ReOpenFile (handle, GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);

    if (cutter == INVALID_HANDLE_VALUE)
        return;

    juce::int64 sizeAfter = 0;

    if (sizeOf (cutter, sizeAfter) && sizeAfter == sizeBefore + numWritten)
    {
        FILE_END_OF_FILE_INFO end {};
        end.EndOfFile.QuadPart = sizeBefore;
        SetFileInformationByHandle (cutter, FileEndOfFileInfo, &end, sizeof (end));
    }

    CloseHandle (cutter);
}

#else

AppendOnlyFile::AppendOnlyFile (const juce::File& file)
{
    // Non-blocking only so that a pipe at the file's place cannot hold the caller; such a
    // place is not written to.
    handle = open (file.getFullPathName().toRawUTF8(),
                   O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);

    struct stat info {};

    if (handle >= 0 && (fstat (handle, &info) != 0 || ! S_ISREG (info.st_mode)))
    {
        close (handle);
        handle = -1;
    }
}

AppendOnlyFile::~AppendOnlyFile()
{
    if (handle >= 0)
        close (handle);
}

bool AppendOnlyFile::isOpen() const
{
    return handle >= 0;
}

bool AppendOnlyFile::appendWhole (const void* data, size_t numBytes)
{
    struct stat before {};

    if (handle < 0 || fstat (handle, &before) != 0)
        return false;

    ssize_t written;

    do
    {
        written = write (handle, data, numBytes);
    }
    while (written < 0 && errno == EINTR);

    if (written == (ssize_t) numBytes)
        return true;

    // Only our own cut line is taken away: when the file has grown by anything else since,
    // cutting it back would take that too.
    struct stat after {};

    if (written > 0 && fstat (handle, &after) == 0 && after.st_size == before.st_size + written)
        juce::ignoreUnused (ftruncate (handle, before.st_size));

    return false;
}

#endif
