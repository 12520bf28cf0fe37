# branchbench_hires and branchbench_ticks as a user runs them: output to a
# pipe and a file, in a pseudo-terminal, and natively in tmux.
if(BB_CAN_RUN_PROGRAMS)
  find_package(Python3 COMPONENTS Interpreter)
  find_program(BB_TMUX tmux)
  # wine for the Windows build, qemu-i386 for the 32-bit one, nothing natively.
  set(e2e_runner ${CMAKE_CROSSCOMPILING_EMULATOR})
  set(e2e_modes redirect pty)
  if(BB_TMUX AND NOT CMAKE_CROSSCOMPILING)
    list(APPEND e2e_modes tmux)
  endif()
  foreach(edition hires ticks)
    if(NOT TARGET branchbench_${edition} OR NOT Python3_Interpreter_FOUND)
      continue()
    endif()
    if(CMAKE_SYSTEM_NAME STREQUAL "Windows" AND NOT e2e_runner)
      continue()
    endif()
    foreach(mode ${e2e_modes})
      add_test(NAME e2e_${edition}_${mode}
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/console_editions.py
                ${mode} ${edition} $<TARGET_FILE:branchbench_${edition}> ${e2e_runner})
      set_tests_properties(e2e_${edition}_${mode} PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
      bb_wine_environment(e2e_${edition}_${mode})
    endforeach()
  endforeach()
endif()
