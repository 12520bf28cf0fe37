# branchbench_gui: runs of it with redirected input and output, under wine
# through cmd, and in tmux.
if(TARGET branchbench_gui)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    # The executable's headers, manifest and stores are checked with the
    # other programs' in tests/machine_code.
    if(BB_CAN_RUN_PROGRAMS)
      # The companion tool draws the windowed figure and compares its totals.
      if(TARGET branchbench_figure)
        add_test(NAME e2e_gui_figure_tool COMMAND branchbench_figure --edition gui)
        bb_wine_environment(e2e_gui_figure_tool)
      endif()
      if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
        if(BRANCHBENCH_WINE)
          add_test(NAME e2e_gui_wine
            COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/gui_edition.py
                    wine $<TARGET_FILE:branchbench_gui> ${BRANCHBENCH_WINE})
          set_tests_properties(e2e_gui_wine PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
          bb_wine_environment(e2e_gui_wine)
          find_program(BB_TMUX tmux)
          if(BB_TMUX)
            add_test(NAME e2e_gui_wine_tmux
              COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/gui_edition.py
                      tmux $<TARGET_FILE:branchbench_gui> ${BRANCHBENCH_WINE})
            set_tests_properties(e2e_gui_wine_tmux PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
            bb_wine_environment(e2e_gui_wine_tmux)
          endif()
        endif()
      else()
        add_test(NAME e2e_gui_redirect
          COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/gui_edition.py
                  redirect $<TARGET_FILE:branchbench_gui> ${CMAKE_CROSSCOMPILING_EMULATOR})
        set_tests_properties(e2e_gui_redirect PROPERTIES TIMEOUT 300)
        # Not in a sanitizer build: its shadow memory needs more address
        # space than the limit this run sets.
        if(NOT CMAKE_CROSSCOMPILING AND NOT BB_SANITIZED)
          add_test(NAME e2e_gui_no_grid
            COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/gui_edition.py
                    no-grid $<TARGET_FILE:branchbench_gui>)
          set_tests_properties(e2e_gui_no_grid PROPERTIES TIMEOUT 300)
        endif()
        find_program(BB_TMUX tmux)
        if(BB_TMUX AND NOT CMAKE_CROSSCOMPILING)
          add_test(NAME e2e_gui_tmux
            COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/gui_edition.py
                    tmux $<TARGET_FILE:branchbench_gui>)
          set_tests_properties(e2e_gui_tmux PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
        endif()
      endif()
    endif()
  endif()
endif()
