# The Linux package's manual page of branchbench_repeat, generated from its
# --help by help2man, and its bash completion, from the same --help
# (completion.cmake). Both land in the package's folder beside the tool:
#   man -l branchbench_repeat.1      source branchbench_repeat.bash
set(bb_manual ${CMAKE_BINARY_DIR}/packaging/branchbench_repeat.1)
set(bb_completion ${CMAKE_BINARY_DIR}/packaging/branchbench_repeat.bash)
find_program(BB_HELP2MAN help2man)

add_custom_command(OUTPUT ${bb_completion}
  COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:branchbench_repeat>
          -DTEMPLATE=${CMAKE_CURRENT_LIST_DIR}/branchbench_repeat.bash.in -DOUTPUT=${bb_completion}
          -P ${CMAKE_CURRENT_LIST_DIR}/completion.cmake
  DEPENDS branchbench_repeat ${CMAKE_CURRENT_LIST_DIR}/branchbench_repeat.bash.in
          ${CMAKE_CURRENT_LIST_DIR}/completion.cmake
  VERBATIM)
set(bb_manual_files ${bb_completion})
if(BB_HELP2MAN)
  # The version given, so that the page holds no commit or build date.
  add_custom_command(OUTPUT ${bb_manual}
    COMMAND ${BB_HELP2MAN} --no-info --version-string=${PROJECT_VERSION}
            "--name=time a branchbench edition's drawing many times; compare runs and builds"
            --output=${bb_manual} $<TARGET_FILE:branchbench_repeat>
    DEPENDS branchbench_repeat
    VERBATIM)
  list(APPEND bb_manual_files ${bb_manual})
else()
  message(STATUS "help2man not found: the Linux package goes without branchbench_repeat's manual page")
endif()
add_custom_target(bb_repeat_manual ALL DEPENDS ${bb_manual_files})
install(FILES ${bb_manual_files} DESTINATION .)
