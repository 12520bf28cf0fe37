# Helpers for the editions' executables.

# bb_version_resource(TARGET DESCRIPTION): gives a Windows executable a
# version resource (type 16, identifier 1, US English) with the project's
# version, the product name, DESCRIPTION as the file description and the
# executable's own file name, as Explorer shows them in its properties.
function(bb_version_resource target description)
  set(bb_version_numbers "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(bb_file_description "${description}")
  set(bb_internal_name "${target}")
  set(bb_original_filename "${target}${CMAKE_EXECUTABLE_SUFFIX}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/editions/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# bb_console_edition(TARGET DESCRIPTION): what the console editions share at
# link time. On Windows: the console subsystem, 1 MiB of stack reserved and
# committed, and the version resource.
function(bb_console_edition target description)
  if(WIN32)
    target_link_options(${target} PRIVATE -mconsole "SHELL:-Xlinker --stack -Xlinker 1048576,1048576")
    bb_version_resource(${target} "${description}")
  endif()
endfunction()
