# Whether the tests run 32-bit x86 programs (the i386 build's, pe_run, the
# 32-bit wine's loader) natively or under qemu-i386. Some x86-64 kernels run
# them (IA32 emulation), others cannot enter 32-bit mode at all; a probe
# decides: a tiny static 32-bit program is built and run. BB_I386_RUNNER=qemu
# forces qemu-i386 where they would run natively, so that both ways stay
# tested on one machine; native skips the probe.
#
#   bb_i386_runs_natively(OUT)   OUT: TRUE or FALSE, said once in the log
include_guard(GLOBAL)

set(BB_I386_RUNNER auto CACHE STRING "How the tests run 32-bit x86 programs: auto (a probe decides), native or qemu")
set_property(CACHE BB_I386_RUNNER PROPERTY STRINGS auto native qemu)

function(bb_i386_probe out)
  set(dir ${CMAKE_BINARY_DIR}/CMakeFiles/bb_i386_probe)
  file(MAKE_DIRECTORY ${dir})
  # Exits 0 only as a 32-bit program: a compiler that quietly built 64-bit
  # code cannot pass.
  file(WRITE ${dir}/probe.c "int main(void) { return sizeof(void *) == 4 ? 0 : 1; }\n")
  find_program(BB_I386_PROBE_CC NAMES gcc cc)
  set(${out} FALSE PARENT_SCOPE)
  if(NOT BB_I386_PROBE_CC)
    set(BB_I386_PROBE_WHY "no host C compiler to build the probe" PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND ${BB_I386_PROBE_CC} -m32 -static -o ${dir}/probe ${dir}/probe.c
                  RESULT_VARIABLE built OUTPUT_QUIET ERROR_QUIET)
  if(NOT built EQUAL 0)
    set(BB_I386_PROBE_WHY "${BB_I386_PROBE_CC} -m32 -static cannot build the probe" PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND ${dir}/probe RESULT_VARIABLE ran TIMEOUT 30 OUTPUT_QUIET ERROR_QUIET)
  if(ran EQUAL 0)
    set(${out} TRUE PARENT_SCOPE)
    set(BB_I386_PROBE_WHY "a static 32-bit probe ran" PARENT_SCOPE)
  else()
    set(BB_I386_PROBE_WHY "a static 32-bit probe did not run (${ran})" PARENT_SCOPE)
  endif()
endfunction()

function(bb_i386_runs_natively out)
  if(BB_I386_RUNNER STREQUAL "qemu")
    set(native FALSE)
    set(why "BB_I386_RUNNER=qemu")
  elseif(BB_I386_RUNNER STREQUAL "native")
    set(native TRUE)
    set(why "BB_I386_RUNNER=native")
  elseif(BB_I386_RUNNER STREQUAL "auto")
    bb_i386_probe(native)
    set(why ${BB_I386_PROBE_WHY})
  else()
    message(FATAL_ERROR "BB_I386_RUNNER is '${BB_I386_RUNNER}': auto, native or qemu")
  endif()
  get_property(told GLOBAL PROPERTY BB_I386_TOLD)
  if(NOT told)
    set_property(GLOBAL PROPERTY BB_I386_TOLD TRUE)
    if(native)
      message(STATUS "32-bit programs run natively, without qemu-i386 (${why})")
    else()
      message(STATUS "32-bit programs run under qemu-i386 (${why})")
    endif()
  endif()
  set(${out} ${native} PARENT_SCOPE)
endfunction()
