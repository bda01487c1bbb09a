#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/**
    A file opened for appending only, for the lines of a record that something else may add to
    as well (another copy of the program under another login, a person's editor).

    Every write lands at the file's end as it is at that moment, whatever was added since the
    file was opened, so nothing already in the file is ever written over. On Linux room for the
    bytes is made before they are written, so that a full disk or the process's file size limit
    leaves them out whole. Should a write still go out only in part (the file grown meanwhile),
    the part is overwritten with spaces and a line break: never cut away, which could take
    another program's line that came after it, and never left, which would glue that line to it.
    On Windows, which does not say where an appended write landed, the part is overwritten only
    while nothing else has been added after it.

    The file is made when it is missing. On Linux it is opened only if it is a plain file of the
    user's with no other name, in a folder of the user's; a link at the file's place is never
    followed. The file is closed when this object goes.
*/
class AppendOnlyFile
{
public:
    explicit AppendOnlyFile (const juce::File& file);
    ~AppendOnlyFile();

    bool isOpen() const;

    /** Adds the bytes at the end in one write. Returns whether all of them were written. */
    bool appendWhole (const void* data, size_t numBytes);

    /** Why the file could not be opened, or why the last append failed. */
    juce::String getError() const   { return error; }

    /** The moments at which another program's write can come between two steps of an append. */
    enum class Step
    {
        roomMade,       // room for the bytes is made, nothing written yet
        cut             // only part of the bytes went out, nothing done about it yet
    };

    /** For tests only: called at each step, so that another program's write can be made to come there. */
    static std::function<void (Step)> onStepForTests;

private:
   #if JUCE_WINDOWS
    void takeBack (juce::int64 sizeBefore, juce::int64 numWritten);

    void* handle = nullptr;
   #else
    bool makeRoomFor (size_t numBytes);
    void blankOut (size_t numWritten);

    int handle = -1;
   #endif

    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (AppendOnlyFile)
};
