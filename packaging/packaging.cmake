# What a user downloads: the editions, a read-me, the licence when the project
# has one, and SHA256SUMS for the executables, flat in one folder named after
# the package. CPack packs it: a zip for Windows, where the repeat tool comes
# along, and a .tar.gz for Linux, with the figure tool and the repeat tool.
#
#   cpack --preset win32     ->  build/win32/branchbench-<version>-win32.zip
#   cpack --preset native    ->  build/native/branchbench-<version>-linux-x86_64.tar.gz

set(BB_PACKAGE_PROGRAMS branchbench_hires branchbench_ticks branchbench_gui)
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(BB_PACKAGE_SYSTEM win32)
  else()
    set(BB_PACKAGE_SYSTEM win64)
  endif()
  set(BB_PACKAGE_GENERATOR ZIP)
  set(BB_PACKAGE_SUFFIX .zip)
  set(bb_readme readme_windows.txt.in)
  # Notepad users get CR LF.
  set(bb_readme_newlines CRLF)
  list(APPEND BB_PACKAGE_PROGRAMS branchbench_repeat)
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" BB_PACKAGE_SYSTEM)
  set(BB_PACKAGE_GENERATOR TGZ)
  set(BB_PACKAGE_SUFFIX .tar.gz)
  set(bb_readme readme_linux.txt.in)
  set(bb_readme_newlines LF)
  list(APPEND BB_PACKAGE_PROGRAMS branchbench_figure branchbench_repeat)
endif()

install(TARGETS ${BB_PACKAGE_PROGRAMS} RUNTIME DESTINATION .)
# On Linux, branchbench_repeat's manual page and bash completion beside it.
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  include(${CMAKE_CURRENT_LIST_DIR}/manual.cmake)
endif()
# The Windows executables ship stripped: the toolchain's run-time objects
# bring debug sections with the build machine's paths, and the symbols serve
# only the checks, which read the build's own copies (tests/machine_code/pe_check.py
# --same-image proves the packed file loads the same bytes).
if(WIN32)
  set(CPACK_STRIP_FILES ON)
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/${bb_readme} ${CMAKE_BINARY_DIR}/packaging/README.txt
  @ONLY NEWLINE_STYLE ${bb_readme_newlines})
install(FILES ${CMAKE_BINARY_DIR}/packaging/README.txt DESTINATION .)

set(BB_PACKAGE_LICENCES "")
foreach(name LICENSE LICENSE.txt LICENSE.md COPYING COPYING.txt)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${name})
    install(FILES ${PROJECT_SOURCE_DIR}/${name} DESTINATION .)
    list(APPEND BB_PACKAGE_LICENCES ${name})
  endif()
endforeach()

# SHA256SUMS of the installed executables, in the form "sha256sum -c" reads:
# the files hashed are the ones that go into the package.
set(bb_checksummed "")
foreach(program ${BB_PACKAGE_PROGRAMS})
  list(APPEND bb_checksummed "$<TARGET_FILE_NAME:${program}>")
endforeach()
install(CODE "
  set(bb_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(bb_sums \"\")
  foreach(bb_name ${bb_checksummed})
    file(SHA256 \"\${bb_dir}/\${bb_name}\" bb_hash)
    string(APPEND bb_sums \"\${bb_hash}  \${bb_name}\\n\")
  endforeach()
  file(WRITE \"\${bb_dir}/SHA256SUMS\" \"\${bb_sums}\")
")

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME ${BB_PACKAGE_SYSTEM})
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${BB_PACKAGE_SYSTEM})
set(CPACK_GENERATOR ${BB_PACKAGE_GENERATOR})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_VERBATIM_VARIABLES ON)
set(BB_PACKAGE_FILE ${CMAKE_BINARY_DIR}/${CPACK_PACKAGE_FILE_NAME}${BB_PACKAGE_SUFFIX})
include(CPack)
