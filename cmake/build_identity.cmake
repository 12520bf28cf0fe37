# Writes the build's identity (commit, whether the tree had changes, build
# date) as a header, run at every build by tools/common/CMakeLists.txt:
#   cmake -DSOURCE_DIR=... -DOUTPUT=... [-DBINARY_DIR=...] [-DGIT=...] -P build_identity.cmake
# The header is rewritten only when the identity changes (a new commit, an
# edit), so nothing is rebuilt otherwise; its date is when that identity was
# first built, or SOURCE_DATE_EPOCH when set. No path goes into the header.

cmake_minimum_required(VERSION 3.25)

set(commit "unknown")
set(modified "unknown")
# What the changes are, so that a further edit is a new identity.
set(changes "")

if(GIT AND EXISTS "${GIT}")
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
    OUTPUT_VARIABLE top RESULT_VARIABLE top_failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # A tarball unpacked inside another checkout is not that checkout.
  if(NOT top_failed)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
  endif()
  if(NOT top_failed AND top STREQUAL source)
    # A build folder inside the checkout that git does not ignore is no
    # change of the sources: its files change at every build.
    set(paths .)
    if(BINARY_DIR)
      file(REAL_PATH "${BINARY_DIR}" binary)
      file(RELATIVE_PATH inside "${source}" "${binary}")
      if(NOT inside STREQUAL "" AND NOT inside MATCHES "^\\.\\.(/|$)")
        list(APPEND paths ":(exclude)${inside}")
      endif()
    endif()
    execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --verify HEAD
      OUTPUT_VARIABLE head RESULT_VARIABLE head_failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # --no-optional-locks: a build does not write the checkout's index.
    execute_process(COMMAND "${GIT}" --no-optional-locks -C "${SOURCE_DIR}" status --porcelain -- ${paths}
      OUTPUT_VARIABLE status RESULT_VARIABLE status_failed ERROR_QUIET)
    if(NOT head_failed AND head MATCHES "^[0-9a-f]+$")
      set(commit "${head}")
    endif()
    if(NOT status_failed AND NOT head_failed)
      if(status STREQUAL "")
        set(modified "no")
      else()
        set(modified "yes")
        execute_process(COMMAND "${GIT}" --no-optional-locks -C "${SOURCE_DIR}" diff HEAD -- ${paths}
          OUTPUT_VARIABLE diff ERROR_QUIET)
        execute_process(COMMAND "${GIT}" --no-optional-locks -C "${SOURCE_DIR}" ls-files --others --exclude-standard -- ${paths}
          OUTPUT_VARIABLE untracked ERROR_QUIET)
        string(SHA256 changes "${status}${diff}${untracked}")
        string(REPLACE "\n" ";" untracked "${untracked}")
        foreach(name IN LISTS untracked)
          if(NOT name STREQUAL "" AND NOT IS_DIRECTORY "${SOURCE_DIR}/${name}" AND EXISTS "${SOURCE_DIR}/${name}")
            file(SHA256 "${SOURCE_DIR}/${name}" sum)
            string(SHA256 changes "${changes}${name}${sum}")
          endif()
        endforeach()
      endif()
    endif()
  endif()
endif()

string(SHA256 key "${commit} ${modified} ${changes}")
set(previous "")
if(EXISTS "${OUTPUT}")
  file(STRINGS "${OUTPUT}" previous REGEX "^// identity [0-9a-f]+$")
endif()
if(previous STREQUAL "// identity ${key}")
  return()
endif()

# string(TIMESTAMP) takes SOURCE_DATE_EPOCH when it is set.
string(TIMESTAMP now "%Y-%m-%dT%H:%M:%SZ" UTC)
file(WRITE "${OUTPUT}.new"
"// Written by cmake/build_identity.cmake at build time; not a source file.
// identity ${key}
#pragma once
#define BB_BUILD_COMMIT \"${commit}\"
#define BB_BUILD_TREE_MODIFIED \"${modified}\"
#define BB_BUILD_UTC \"${now}\"
")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
