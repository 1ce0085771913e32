# The build's identity: the version, the source revision and the build date,
# written into build_info.cpp at every build (the file changes only when one
# of them does, so nothing is recompiled for nothing).
#
# Run as a script: cmake -DSOURCE_DIR=... -DOUTPUT=... -DVERSION=...
#                        [-DREVISION=...] -P build_info.cmake
# A REVISION given (the cache variable LUMBRA_SOURCE_REVISION) wins; otherwise
# git describes the checkout; a tree without git history says so.

if(NOT REVISION)
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(
            COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} describe --always --dirty --abbrev=12
            OUTPUT_VARIABLE REVISION
            OUTPUT_STRIP_TRAILING_WHITESPACE
            ERROR_QUIET
            RESULT_VARIABLE git_status)
        if(NOT git_status EQUAL 0)
            set(REVISION "")
        endif()
    endif()
endif()
if(NOT REVISION)
    set(REVISION "unknown (not a git checkout)")
endif()

# SOURCE_DATE_EPOCH, when set, fixes the date (reproducible packages);
# string(TIMESTAMP) honours it. The date reads as the C compiler's __DATE__
# without its padding: "Dec 8 2026".
string(TIMESTAMP build_month "%b" UTC)
string(TIMESTAMP build_day "%d" UTC)
string(TIMESTAMP build_year "%Y" UTC)
string(TIMESTAMP BUILD_ISO_DATE "%Y-%m-%d" UTC)
math(EXPR build_day "${build_day}")
set(BUILD_DATE "${build_month} ${build_day} ${build_year}")

string(REPLACE "\\" "\\\\" REVISION "${REVISION}")
string(REPLACE "\"" "\\\"" REVISION "${REVISION}")
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT [[
// Written by cmake/build_info.cmake at every build; do not edit.
#include "platform/build_info.h"

namespace lumbra {

const char* BuildVersion() { return "@VERSION@"; }
const char* BuildRevision() { return "@REVISION@"; }
const char* BuildDate() { return "@BUILD_DATE@"; }
const char* BuildIsoDate() { return "@BUILD_ISO_DATE@"; }

}  // namespace lumbra
]] @ONLY)
