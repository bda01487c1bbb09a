#pragma once

#include <juce_core/juce_core.h>

/**
    A file opened for appending only, for the lines of a record that something else may add to
    as well (another copy of the program under another login, a person's editor).

    Every write lands at the file's end as it is at that moment, whatever was added since the
    file was opened, so nothing already in the file is ever written over. A write that goes out
    only in part (a full disk) is taken back, but only while nothing else has been added after
    it: then the file is as it was, and otherwise it is left alone.

    The file is made when it is missing; a link at its place is not followed. The file is
    closed when this object goes.
*/
class AppendOnlyFile
{
public:
    explicit AppendOnlyFile (const juce::File& file);
    ~AppendOnlyFile();

    bool isOpen() const;

    /** Adds the bytes at the end in one write. Returns whether all of them were written. */
    bool appendWhole (const void* data, size_t numBytes);

private:
   #if JUCE_WINDOWS
    void takeBack (juce::int64 sizeBefore, juce::int64 numWritten);

    void* handle = nullptr;
   #else
    int handle = -1;
   #endif

    JUCE_DECLARE_NON_COPYABLE (AppendOnlyFile)
};
