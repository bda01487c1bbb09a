#include "AppendOnlyFile.h"

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <cstring>
 #include <fcntl.h>
 #include <sys/resource.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

std::function<void (AppendOnlyFile::Step)> AppendOnlyFile::onStepForTests;

namespace
{
    void step (AppendOnlyFile::Step s)
    {
        if (AppendOnlyFile::onStepForTests != nullptr)
            AppendOnlyFile::onStepForTests (s);
    }

    /** What a part of a line is overwritten with: nothing a line could say, and a line break. */
    juce::MemoryBlock blankLineOfSize (size_t numBytes)
    {
        juce::MemoryBlock blank (numBytes);
        blank.fillWith (' ');

        if (numBytes >= 2)
            blank[numBytes - 2] = '\r';

        if (numBytes >= 1)
            blank[numBytes - 1] = '\n';

        return blank;
    }
}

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

    juce::String lastError()
    {
        return "Windows error " + juce::String ((int) GetLastError());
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
    else
        error = lastError();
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
    {
        error = handle == nullptr ? error : lastError();
        return false;
    }

    step (Step::roomMade);

    DWORD written = 0;

    if (WriteFile (handle, data, (DWORD) numBytes, &written, nullptr) && written == numBytes)
        return true;

    error = lastError();

    if (written > 0)
    {
        step (Step::cut);
        takeBack (sizeBefore, written);
    }

    return false;
}

void AppendOnlyFile::takeBack (juce::int64 sizeBefore, juce::int64 numWritten)
{
    // This handle may only append; writing over the part needs a second one on the same file.
    const auto writer = ReOpenFile (handle, GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);

    if (writer == INVALID_HANDLE_VALUE)
        return;

    // Only while the part is the last thing in the file is it known to be ours.
    juce::int64 sizeAfter = 0;

    if (sizeOf (writer, sizeAfter) && sizeAfter == sizeBefore + numWritten)
    {
        const auto blank = blankLineOfSize ((size_t) numWritten);

        OVERLAPPED at {};
        at.Offset = (DWORD) (sizeBefore & 0xffffffff);
        at.OffsetHigh = (DWORD) (sizeBefore >> 32);

        DWORD overwritten = 0;
        WriteFile (writer, blank.getData(), (DWORD) blank.getSize(), &overwritten, &at);
    }

    CloseHandle (writer);
}

#else

namespace
{
    juce::String describe (int errorNumber)
    {
        return std::strerror (errorNumber);
    }
}

AppendOnlyFile::AppendOnlyFile (const juce::File& file)
{
    // The folder is opened and checked first: a link at its place may lead into another user's.
    const auto folder = open (file.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (folder < 0)
    {
        error = describe (errno);
        return;
    }

    struct stat info {};

    if (fstat (folder, &info) != 0 || info.st_uid != geteuid())
    {
        error = "its folder is not the user's own";
        close (folder);
        return;
    }

    // Non-blocking only so that a pipe at the file's place cannot hold the caller; such a
    // place is not written to.
    handle = openat (folder, file.getFileName().toRawUTF8(),
                     O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);

    if (handle < 0)
        error = describe (errno);

    close (folder);

    // A second name would let a line land in whatever file it also names.
    if (handle >= 0 && (fstat (handle, &info) != 0 || ! S_ISREG (info.st_mode)
                         || info.st_nlink != 1 || info.st_uid != geteuid()))
    {
        error = "it is not a plain file of the user's with one name";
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
    if (handle < 0 || ! makeRoomFor (numBytes))
        return false;

    step (Step::roomMade);

    ssize_t written;

    do
    {
        written = write (handle, data, numBytes);
    }
    while (written < 0 && errno == EINTR);

    if (written == (ssize_t) numBytes)
        return true;

    if (written < 0)
    {
        error = describe (errno);
        return false;
    }

    error = "only " + juce::String ((juce::int64) written) + " of " + juce::String ((juce::int64) numBytes) + " bytes fitted";

    if (written > 0)
    {
        step (Step::cut);
        blankOut ((size_t) written);
    }

    return false;
}

bool AppendOnlyFile::makeRoomFor (size_t numBytes)
{
    struct stat info {};
    rlimit limit {};

    if (fstat (handle, &info) != 0 || getrlimit (RLIMIT_FSIZE, &limit) != 0)
    {
        error = describe (errno);
        return false;
    }

    const auto end = (juce::uint64) info.st_size + numBytes;

    if (limit.rlim_cur != RLIM_INFINITY && end > (juce::uint64) limit.rlim_cur)
    {
        error = describe (EFBIG);
        return false;
    }

   #if JUCE_LINUX
    // Blocks taken now cannot be missing once the bytes come. File systems that cannot
    // reserve them are written to all the same.
    if (fallocate (handle, FALLOC_FL_KEEP_SIZE, info.st_size, (off_t) numBytes) != 0
         && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
    {
        error = describe (errno);
        return false;
    }
   #endif

    return true;
}

void AppendOnlyFile::blankOut (size_t numWritten)
{
    // The write left the file position at the end of what it wrote, wherever the end was then.
    const auto end = lseek (handle, 0, SEEK_CUR);
    const auto flags = fcntl (handle, F_GETFL);

    if (end < (off_t) numWritten || flags < 0 || fcntl (handle, F_SETFL, flags & ~O_APPEND) != 0)
        return;

    const auto blank = blankLineOfSize (numWritten);
    juce::ignoreUnused (pwrite (handle, blank.getData(), blank.getSize(), end - (off_t) numWritten));

    fcntl (handle, F_SETFL, flags);
}

#endif
