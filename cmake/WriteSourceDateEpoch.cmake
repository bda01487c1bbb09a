# Writes SOURCE_DATE_EPOCH, as this build sees it, into the file STAMP, but only when that changes,
# so that what depends on the stamp is built again only then.
#
#   cmake -D STAMP=<file> -P WriteSourceDateEpoch.cmake

set(content "$ENV{SOURCE_DATE_EPOCH}\n")
set(previous "")
if(EXISTS "${STAMP}")
    file(READ "${STAMP}" previous)
endif()
if(NOT content STREQUAL previous)
    file(WRITE "${STAMP}" "${content}")
endif()
